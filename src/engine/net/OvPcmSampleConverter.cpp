/*
 * Pulls packets of interleaved PCM from an input function and spreads them as floats over one
 * buffer per channel. create() checks and stores the layout, and convert() then fills as many
 * frames as the output holds. Packets needn't end on a frame border or fit the output: the bytes
 * left over stay in leftover_ and are used first by the next round or call.
 */
#include "engine/net/OvPcmSampleConverter.h"

#include <algorithm>
#include <cstring>

bool OvPcmSampleConverter::canConvert(const OvStreamDescription& s, const OvStreamDescription& d) {
  // Frames must be tightly packed: 24-bit stereo needs 6 bytes per frame, so samples padded to 32
  // bits (8 bytes) are refused.
  const uint32_t bits = s.mBitsPerChannel;
  const bool interleavedLittle = s.mFormatID == kOvAudioFormatLinearPCM &&
                                 !(s.mFormatFlags & kOvAudioFormatFlagIsBigEndian) &&
                                 !(s.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) && s.mChannelsPerFrame > 0 &&
                                 s.mBytesPerFrame == s.mChannelsPerFrame * bits / 8;
  const bool integerSource = !(s.mFormatFlags & kOvAudioFormatFlagIsFloat) &&
                             (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floatSource = (s.mFormatFlags & kOvAudioFormatFlagIsFloat) && bits == 32;
  const bool floatPlanar = d.mFormatID == kOvAudioFormatLinearPCM && (d.mFormatFlags & kOvAudioFormatFlagIsFloat) &&
                           (d.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved) && d.mBitsPerChannel == 32 &&
                           d.mBytesPerFrame == sizeof(float);
  return interleavedLittle && (integerSource || floatSource) && floatPlanar &&
         d.mChannelsPerFrame == s.mChannelsPerFrame && d.mSampleRate == s.mSampleRate;
}

int32_t OvPcmSampleConverter::create(const OvStreamDescription& source, const OvStreamDescription& delivered) {
  if (!canConvert(source, delivered)) return kUnsupportedLayout;
  channels_ = source.mChannelsPerFrame;
  sampleBytes_ = source.mBitsPerChannel / 8;
  float_ = (source.mFormatFlags & kOvAudioFormatFlagIsFloat) != 0;
  leftover_.clear();
  return 0;
}

namespace {

float sampleAt(const uint8_t* p, uint32_t bytes, bool isFloat) {
  if (isFloat) {
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  switch (bytes) {
    case 1:
      // Unsigned with its middle at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
      return float(int32_t(p[0]) - 128) / 128.0f;
    case 2:
      return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    case 3:
      // The three bytes fill the top of a 32-bit word, so that the shift back down extends the
      // sign: FF FF FF becomes -1, not 16777215.
      return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
    default:
      // A double holds each 32-bit value exactly, so rounding happens only in the final step to
      // float.
      return float(double(int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)) /
                   2147483648.0);
  }
}

}  // namespace

int32_t OvPcmSampleConverter::convert(const OvSampleInputFunction& input, uint32_t* frames, OvAudioBufferList* buffers) {
  if (!frames || !buffers || channels_ == 0 || buffers->mNumberBuffers < channels_) return kUnsupportedLayout;
  const uint32_t frameBytes = channels_ * sampleBytes_;
  uint32_t capacity = *frames;
  // On entry mDataByteSize is the room in each buffer; the smallest one limits the frames. On
  // return it holds the bytes written.
  for (uint32_t c = 0; c < channels_; ++c) capacity = std::min<uint32_t>(capacity, buffers->mBuffers[c].mDataByteSize / 4);
  uint32_t filled = 0;
  int32_t status = 0;
  // Converts whole frames only, up to the room left, and returns the bytes used; the caller keeps
  // the rest.
  auto take = [&](const uint8_t* bytes, size_t size) -> size_t {
    const size_t n = std::min<size_t>(size / frameBytes, capacity - filled);
    for (size_t f = 0; f < n; ++f)
      for (uint32_t c = 0; c < channels_; ++c)
        static_cast<float*>(buffers->mBuffers[c].mData)[filled + f] =
            sampleAt(bytes + f * frameBytes + c * sampleBytes_, sampleBytes_, float_);
    filled += uint32_t(n);
    return n * frameBytes;
  };
  // Whole frames can wait here when the last call's output filled up in the middle of a packet.
  if (leftover_.size() >= frameBytes) leftover_.erase(leftover_.begin(), leftover_.begin() + std::ptrdiff_t(take(leftover_.data(), leftover_.size())));
  while (filled < capacity) {
    OvSampleInput request;
    request.packets = 1;
    status = input(request);
    if (status != 0 || request.bytes == 0 || !request.data) break;
    const uint8_t* data = request.data;
    size_t size = request.bytes;
    if (!leftover_.empty()) {
      // Complete the partial frame first.
      const size_t need = frameBytes - leftover_.size();
      // The loop runs only while there is room, so leftover_ is shorter than a frame here and
      // `need` can't wrap. For 16-bit stereo with 3 bytes waiting, 1 is needed.
      const size_t n = std::min(need, size);
      leftover_.insert(leftover_.end(), data, data + n);
      data += n;
      size -= n;
      if (leftover_.size() < frameBytes) continue;
      take(leftover_.data(), frameBytes);
      leftover_.clear();
      if (filled == capacity) {
        leftover_.assign(data, data + size);
        break;
      }
    }
    const size_t used = take(data, size);
    // Keeps a partial frame and, when the output is full, any whole frames that didn't fit.
    leftover_.insert(leftover_.end(), data + used, data + size);
  }
  *frames = filled;
  for (uint32_t c = 0; c < buffers->mNumberBuffers; ++c) buffers->mBuffers[c].mDataByteSize = filled * 4;
  // A status from the input is reported only when no frame was produced; otherwise the frames are
  // delivered first.
  return filled > 0 ? 0 : status;
}
