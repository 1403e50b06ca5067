/*
 * Appends bytes to the end of a vector and removes them from its front, moving the remainder down.
 */
#include "engine/net/OvOutputByteStream.h"

#include <algorithm>

void OvOutputByteStream::write(const void* bytes, size_t count) {
  if (count == 0 || !bytes) return;
  const auto* from = static_cast<const uint8_t*>(bytes);
  mStreamData.insert(mStreamData.end(), from, from + count);
}

void OvOutputByteStream::consume(size_t n) {
  // Keeps the end iterator inside the buffer.
  n = std::min(n, mStreamData.size());
  mStreamData.erase(mStreamData.begin(), mStreamData.begin() + std::ptrdiff_t(n));
}
