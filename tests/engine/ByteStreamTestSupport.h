// An in-memory byte stream that counts the calls made to it, for reader and byte-stream tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/io/OvByteStream.h"

// Serves reads from a byte vector in memory through one position, which read advances and seek
// sets; tests can inspect or change the public fields between calls.
class MemoryByteStream : public OvByteStream {
 public:
  explicit MemoryByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::vector<uint8_t> bytes_;
  uint64_t position = 0;
  int reads = 0;
  int seeks = 0;
  int closes = 0;
  bool failSeeks = false;
  bool closed = false;

  void close() override {
    ++closes;
    closed = true;
  }
  uint64_t read(uint64_t count, void* buffer) override {
    ++reads;
    // Also keeps the subtraction below from wrapping when a seek has gone past the end.
    if (closed || position >= bytes_.size()) return 0;
    const uint64_t n = std::min<uint64_t>(count, bytes_.size() - position);
    std::memcpy(buffer, bytes_.data() + position, n);
    position += n;
    return n;
  }
  uint64_t write(uint64_t, const void*) override { return 0; }
  uint64_t tell() override { return position; }
  uint64_t seek(int64_t offset, int32_t origin) override {
    ++seeks;
    // A refused seek is still counted and leaves the position alone.
    if (failSeeks || origin != kOvFileSeekSet || offset < 0) return kOvFileFailed;
    position = uint64_t(offset);
    return 0;
  }
  uint64_t fileSize() override { return bytes_.size(); }
};

// Byte i of a test file.
inline uint8_t testByte(uint64_t i) { return uint8_t((i * 131 + (i >> 9)) & 0xFF); }

// Data shifted by 512 bytes never matches: 512 * 131 is a multiple of 256, so byte 0 is 0 but byte
// 512 is 1.
inline std::vector<uint8_t> testBytes(uint64_t size) {
  std::vector<uint8_t> v(size);
  for (uint64_t i = 0; i < size; ++i) v[i] = testByte(i);
  return v;
}
