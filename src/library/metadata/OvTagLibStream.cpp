#include "library/metadata/OvTagLibStream.h"

#include <algorithm>
#include <limits>

namespace {

// TagLib asks for whole atoms and frames by the length their headers claim; a hostile header
// must not make it allocate more than the file could give.
constexpr unsigned long kMaxBlockBytes = 256ul << 20;

}  // namespace

TagLib::ByteVector OvTagLibStream::readBlock(unsigned long length) {
  const uint64_t size = reader_.getFileSize();
  const uint64_t position = reader_.tell();
  const uint64_t left = position < size ? size - position : 0;
  const unsigned long wanted = (unsigned long)std::min<uint64_t>({length, left, kMaxBlockBytes});
  if (wanted == 0) return TagLib::ByteVector();
  TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
  const uint64_t got = reader_.read(wanted, block.data());
  block.resize(static_cast<unsigned int>(std::min<uint64_t>(got, wanted)));
  return block;
}

void OvTagLibStream::seek(long offset, Position p) {
  int64_t base = 0;
  if (p == Current) base = int64_t(reader_.tell());
  else if (p == End) base = int64_t(reader_.getFileSize());
  const int64_t target = base + offset;
  // As with a file: a seek before the start fails and leaves the position.
  if (target >= 0) reader_.seek(target, 0);
}

long OvTagLibStream::tell() const {
  return long(std::min<uint64_t>(reader_.tell(), uint64_t(std::numeric_limits<long>::max())));
}

long OvTagLibStream::length() {
  return long(std::min<uint64_t>(reader_.getFileSize(), uint64_t(std::numeric_limits<long>::max())));
}
