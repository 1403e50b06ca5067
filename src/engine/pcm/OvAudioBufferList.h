// Sample buffers as Core Audio's buffer lists carry them: a buffer count followed by, per
// buffer, a channel count, a byte size and a data pointer. One buffer per channel for
// non-interleaved data, one buffer for interleaved data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct OvAudioBuffer {
  uint32_t mNumberChannels = 0;
  uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};

struct OvAudioBufferList {
  uint32_t mNumberBuffers = 0;
  OvAudioBuffer mBuffers[];  // mNumberBuffers entries follow the count
};

struct OvAudioBufferListFree {
  void operator()(OvAudioBufferList* list) const noexcept { std::free(list); }
};
using OvAudioBufferListPtr = std::unique_ptr<OvAudioBufferList, OvAudioBufferListFree>;

// One zero-filled block holding the count and that many empty buffer entries (freed with
// free(), which the returned owner does); null when memory is exhausted.
OvAudioBufferListPtr OvAllocateAudioBufferList(uint32_t bufferCount);
