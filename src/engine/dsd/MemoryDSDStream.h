// A DSD stream over a byte range the caller owns and keeps alive (header probes, tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dsd/IDSDStream.h"

class MemoryDSDStream : public IDSDStream {
 public:
  MemoryDSDStream(const uint8_t* data, uint64_t length) : data_(data), length_(length) {}

  uint64_t read(void* destination, uint64_t count) override;
  uint64_t tell() override { return position_; }
  bool seek(uint64_t position) override;
  // Origin 0 → offset, 1 → position + offset, 2 → length − offset, any other → the position;
  // the result is kept within [0, length].
  bool seek(int64_t offset, int32_t origin) override;
  uint64_t getLastReadSize() override { return lastReadSize_; }
  bool isEOF() override { return position_ >= length_; }
  uint64_t getSize() override { return length_; }

 private:
  const uint8_t* data_;
  uint64_t length_;
  uint64_t position_ = 0;
  uint64_t lastReadSize_ = 0;
};
