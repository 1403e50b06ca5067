// A growable byte buffer: bytes are appended at the write position, taken from the front
// (consume) or cut back (truncate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OvOutputByteStream {
 public:
  explicit OvOutputByteStream(size_t capacity = 1024) { mStreamData.reserve(capacity); }

  void write(const void* bytes, size_t count);
  void reset() { mStreamData.clear(); }
  // Drops the first n bytes (all of them when n exceeds the size).
  void consume(size_t n);
  void truncate(size_t n) {
    if (n < mStreamData.size()) mStreamData.resize(n);
  }
  size_t size() const { return mStreamData.size(); }
  const uint8_t* data() const { return mStreamData.data(); }
  uint8_t* data() { return mStreamData.data(); }

 private:
  std::vector<uint8_t> mStreamData;
};
