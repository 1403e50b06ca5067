/*
 * Passes interleaved PCM through unchanged. create accepts only a source and a delivered layout
 * that match byte for byte, and convert fills the caller's first buffer from the bytes the last
 * call left over before it pulls more from the input function.
 */
#include "engine/net/OvDirectSampleConverter.h"

#include <algorithm>
#include <cstring>

int32_t OvDirectSampleConverter::create(const OvStreamDescription& source, const OvStreamDescription& delivered) {
  if (std::memcmp(&source, &delivered, sizeof source) != 0 || delivered.mBytesPerFrame == 0 ||
      (delivered.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved))
    return kUnsupportedLayout;
  delivered_ = delivered;
  leftover_.clear();
  return 0;
}

int32_t OvDirectSampleConverter::convert(const OvSampleInputFunction& input, uint32_t* frames,
                                         OvAudioBufferList* buffers) {
  if (!frames || !buffers || buffers->mNumberBuffers < 1 || delivered_.mBytesPerFrame == 0) return kUnsupportedLayout;
  const uint32_t frameBytes = delivered_.mBytesPerFrame;
  // Cut down to whole frames: 100 frames of 4 bytes asked for with a 390-byte buffer give min(400,
  // 390) / 4 * 4 = 388 bytes.
  const uint32_t capacity = std::min(*frames * frameBytes, buffers->mBuffers[0].mDataByteSize) / frameBytes * frameBytes;
  auto* out = static_cast<uint8_t*>(buffers->mBuffers[0].mData);
  uint32_t filled = std::min<uint32_t>(capacity, uint32_t(leftover_.size()));
  if (filled > 0) std::memcpy(out, leftover_.data(), filled);
  leftover_.erase(leftover_.begin(), leftover_.begin() + filled);
  int32_t status = 0;
  while (filled < capacity) {
    OvSampleInput request;
    request.packets = std::max<uint32_t>(1, (capacity - filled) / std::max<uint32_t>(delivered_.mBytesPerPacket, 1));
    status = input(request);
    if (status != 0 || request.bytes == 0 || !request.data) break;
    const uint32_t n = std::min(request.bytes, capacity - filled);
    std::memcpy(out + filled, request.data, n);
    filled += n;
    // Bytes remain here only when the output is full, so the loop then ends; leftover_ was emptied
    // before the loop could start, which keeps the order.
    leftover_.insert(leftover_.end(), request.data + n, request.data + request.bytes);
  }
  *frames = filled / frameBytes;
  buffers->mBuffers[0].mDataByteSize = *frames * frameBytes;
  // A status that stopped the input is reported only when nothing was filled.
  return filled > 0 ? 0 : status;
}
