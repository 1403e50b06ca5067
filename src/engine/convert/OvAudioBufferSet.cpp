/*
 * Grows one float vector per output channel on demand; changing the count resets byteSize_, so
 * ensureSize must follow before samples are written.
 */
#include "engine/convert/OvAudioBufferSet.h"

void OvAudioBufferSet::resize(uint32_t count) {
  if (count == buffers_.size()) return;
  buffers_.assign(count, {});
  byteSize_ = 0;
}

void OvAudioBufferSet::ensureSize(size_t bytes) {
  if (bytes <= byteSize_) return;
  // Rounds up to whole floats, so a request for 5 bytes gives two floats and byteSize_ becomes 8.
  const size_t floats = (bytes + sizeof(float) - 1) / sizeof(float);
  for (auto& buffer : buffers_)
    if (buffer.size() < floats) buffer.resize(floats);
  byteSize_ = floats * sizeof(float);
}
