/*
 * Serves reads by copying from the caller's byte range at a position that both seeks clamp to it,
 * so a read at or past the end comes back short, or as 0, instead of failing.
 */
#include "engine/dsd/MemoryDSDStream.h"

#include <algorithm>
#include <cstring>

uint64_t MemoryDSDStream::read(void* destination, uint64_t count) {
  const uint64_t n = std::min(count, length_ - std::min(position_, length_));
  if (n) std::memcpy(destination, data_ + position_, size_t(n));
  position_ += n;
  lastReadSize_ = n;
  return n;
}

bool MemoryDSDStream::seek(uint64_t position) {
  position_ = std::min(position, length_);
  return true;
}

bool MemoryDSDStream::seek(int64_t offset, int32_t origin) {
  // Computed in the signed 128-bit range so that no offset can wrap.
  __int128 target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = __int128(position_) + offset; break;
    // A positive offset goes back from the end: 10 in a range of 100 lands on 90.
    case 2: target = __int128(length_) - offset; break;
    default: return true;
  }
  position_ = uint64_t(std::clamp<__int128>(target, 0, length_));
  return true;
}
