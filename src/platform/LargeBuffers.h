// Buffers of many megabytes (the preferences carry the last-played list) that are filled at
// once: each 4 KiB page touched costs a fault, and on a virtual machine a fault is slow enough
// that faulting in such a buffer costs more than filling it. Asking for huge pages where the
// kernel offers them on request takes the faults from thousands to a handful; elsewhere the
// advice is ignored and nothing changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Value.h"

namespace platform {

// Buffers from this size on are worth the advice.
inline constexpr size_t kLargeBufferBytes = size_t(4) << 20;

// Advises huge pages for the whole 2 MiB blocks inside [begin, begin + length): memory not yet
// touched, that the caller owns.
void adviseHugePages(void* begin, size_t length);

// `bytes` copied into a Data whose pages were advised before the copy touched them.
Data copyLargeData(const uint8_t* bytes, size_t length);

// An uninitialised byte buffer of `size`, from its own mapping with huge pages advised when it
// is large.
class LargeBuffer {
 public:
  explicit LargeBuffer(size_t size);
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace platform
