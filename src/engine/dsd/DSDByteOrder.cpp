/*
 * Reads a requested amount from a DSD stream in two ways: readExactly() grows a vector piece by
 * piece and gives up at the first short piece, while readFully() fills a caller's buffer and keeps
 * asking after partial reads.
 */
#include "engine/dsd/DSDByteOrder.h"

#include <algorithm>

namespace dsdbytes {

bool readExactly(IDSDStream& stream, uint64_t count, std::vector<uint8_t>& out) {
  constexpr uint64_t kPieceBytes = uint64_t(1) << 20;
  while (count > 0) {
    const uint64_t piece = std::min(count, kPieceBytes);
    const size_t start = out.size();
    out.resize(start + size_t(piece));
    const uint64_t got = stream.read(out.data() + start, piece);
    if (got != piece) {
      out.resize(start + size_t(got));
      return false;
    }
    count -= piece;
  }
  return true;
}

uint64_t readFully(IDSDStream& stream, void* destination, uint64_t count) {
  constexpr int kEmptyReadsAllowed = 3;
  auto* out = static_cast<uint8_t*>(destination);
  uint64_t got = 0;
  int emptyReads = 0;
  while (got < count) {
    const uint64_t n = stream.read(out + got, count - got);
    got += n;
    // Progress restarts the count, so only three empty reads in a row, or one at the end of the
    // stream, stop the loop early.
    if (n > 0)
      emptyReads = 0;
    else if (stream.isEOF() || ++emptyReads >= kEmptyReadsAllowed)
      break;
  }
  return got;
}

}  // namespace dsdbytes
