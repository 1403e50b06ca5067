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

}  // namespace dsdbytes
