/*
 * One value, the marker the next frame must carry, links every call here. Real frames either teach
 * it, when they go out unchanged, or are rewritten to follow it, and idle frames then continue
 * from it. Calls must come in the order the bytes are sent, because each starts from the marker
 * the last one left. Nothing is locked, so one thread at a time may use a filler.
 */
#include "engine/output/OvDoPIdleFiller.h"

#include <algorithm>

// With 12 bytes per channel, 2 channels and 0x05 first, this writes 4 frames (24 bytes) marked 05,
// FA, 05, FA and returns 0x05.
uint8_t OvDoPIdleFill(void* buffer, uint32_t bytesPerChannel, uint32_t channelCount,
                      uint8_t firstMarker) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint8_t marker = firstMarker;
  if (!out || channelCount == 0) return marker;
  const uint32_t frames = bytesPerChannel / 3;
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channelCount; ++c) {
      *out++ = kOvDoPIdlePayload;
      *out++ = kOvDoPIdlePayload;
      *out++ = marker;
    }
    marker = OvDoPNextMarker(marker);
  }
  return marker;
}

// At least one channel is kept because the frame size is a divisor in the methods below.
OvDoPIdleFiller::OvDoPIdleFiller(uint32_t channelCount, Container container)
    : channelCount_(std::max<uint32_t>(channelCount, 1)), container_(container) {}

std::optional<OvDoPIdleFiller> OvDoPIdleFiller::forOutputFormat(const OvStreamDescription& format) {
  const uint32_t channels = format.mChannelsPerFrame;
  if (format.mFormatID != kOvAudioFormatLinearPCM || format.mBitsPerChannel != 24 || channels == 0 ||
      (format.mFormatFlags & (kOvAudioFormatFlagIsFloat | kOvAudioFormatFlagIsNonInterleaved |
                              kOvAudioFormatFlagIsBigEndian)) != 0 ||
      format.mBytesPerFrame % channels != 0)
    return std::nullopt;
  const uint32_t bytesPerSample = format.mBytesPerFrame / channels;
  if (bytesPerSample == 3) return OvDoPIdleFiller(channels, Container::Packed24);
  // Without the aligned-high flag the top byte of the container would not hold the marker.
  if (bytesPerSample == 4 && (format.mFormatFlags & kOvAudioFormatFlagIsAlignedHigh))
    return OvDoPIdleFiller(channels, Container::Int32);
  return std::nullopt;
}

void OvDoPIdleFiller::noteFrames(std::span<const uint8_t> frames) {
  const size_t frameBytes = bytesPerFrame();
  const size_t whole = frames.size() / frameBytes;
  // With no whole frame the index below would wrap. For 3 stereo Int32 frames it is 2 * 8 + 4 - 1
  // = 19.
  if (whole == 0) return;
  // The marker is the most significant byte of the first sample of the last frame.
  const uint8_t marker = frames[(whole - 1) * frameBytes + bytesPerSample() - 1];
  if (marker == kOvDoPMarkerEven || marker == kOvDoPMarkerOdd) nextMarker_ = OvDoPNextMarker(marker);
}

// If FA is due and frames arrive marked 05, FA, they leave as FA, 05 and FA is due again.
void OvDoPIdleFiller::continueFrames(std::span<uint8_t> frames) {
  const size_t frameBytes = bytesPerFrame();
  const size_t sampleBytes = bytesPerSample();
  const size_t whole = frames.size() / frameBytes;
  for (size_t f = 0; f < whole; ++f) {
    uint8_t* frame = frames.data() + f * frameBytes;
    const uint8_t marker = frame[sampleBytes - 1];
    if (marker != kOvDoPMarkerEven && marker != kOvDoPMarkerOdd) continue;
    for (uint32_t c = 0; c < channelCount_; ++c) frame[c * sampleBytes + sampleBytes - 1] = nextMarker_;
    nextMarker_ = OvDoPNextMarker(nextMarker_);
  }
}

void OvDoPIdleFiller::fill(std::span<uint8_t> frames) {
  const size_t frameBytes = bytesPerFrame();
  const size_t whole = frames.size() / frameBytes;
  if (container_ == Container::Packed24) {
    // Passing whole * 3 keeps a partial frame untouched: 20 stereo bytes give 3 frames, so 18
    // bytes are written.
    nextMarker_ = OvDoPIdleFill(frames.data(), static_cast<uint32_t>(whole * 3), channelCount_,
                                nextMarker_);
    return;
  }
  uint8_t* out = frames.data();
  for (size_t f = 0; f < whole; ++f) {
    for (uint32_t c = 0; c < channelCount_; ++c) {
      *out++ = 0x00;
      *out++ = kOvDoPIdlePayload;
      *out++ = kOvDoPIdlePayload;
      *out++ = nextMarker_;
    }
    nextMarker_ = OvDoPNextMarker(nextMarker_);
  }
}

// Noting comes before filling so that the idle frames follow the real ones. With no filled frames,
// the phase carries over from the previous period.
void OvDoPIdleFiller::completePeriod(std::span<uint8_t> period, size_t filledFrames) {
  const size_t frameBytes = bytesPerFrame();
  const size_t filledBytes = std::min(period.size(), filledFrames * frameBytes);
  noteFrames(period.first(filledBytes));
  fill(period.subspan(filledBytes));
}
