// Keeps a DSD-over-PCM (DoP, v1.1) output stream locked while no DSD data is available.
//
// A DoP sample is a 24-bit PCM word whose top byte is a marker that alternates 0x05, 0xFA from
// frame to frame (every channel of a frame carries the same marker) and whose lower 16 bits carry
// DSD bits. A DAC recognises DoP only while the alternation is unbroken; zeros, or a marker that
// repeats, make it drop out of DSD mode, mute or click. Every gap in direct output (busy, seeking,
// underrun, end of source, silent mode, drain on pause) is therefore filled with DSD idle frames
// (payload 0xAA 0xAA) whose markers continue the phase of the last frame sent.
//
// Samples are little-endian, either packed in 3 bytes (lo, mid, marker) or left-justified in a
// 32-bit container (0x00, lo, mid, marker), as the device takes S24_3LE or S32_LE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pcm/OvStreamDescription.h"

inline constexpr uint8_t kOvDoPMarkerEven = 0x05;
inline constexpr uint8_t kOvDoPMarkerOdd = 0xFA;
inline constexpr uint8_t kOvDoPIdlePayload = 0xAA;

// The marker that follows `marker` in a DoP stream; anything that is not a DoP marker is
// followed by 0x05 (a fresh start).
constexpr uint8_t OvDoPNextMarker(uint8_t marker) {
  return marker == kOvDoPMarkerEven ? kOvDoPMarkerOdd : kOvDoPMarkerEven;
}

// Writes idle frames of packed 24-bit DoP samples: `bytesPerChannel` / 3 frames of `channelCount`
// samples each (so `bytesPerChannel` × `channelCount` bytes), the first frame carrying
// `firstMarker`. Returns the marker the next frame must carry.
uint8_t OvDoPIdleFill(void* buffer, uint32_t bytesPerChannel, uint32_t channelCount,
                      uint8_t firstMarker = kOvDoPMarkerEven);

class OvDoPIdleFiller {
 public:
  enum class Container : uint8_t {
    Packed24,  // 3 bytes per sample (S24_3LE)
    Int32,     // 4 bytes per sample, the DoP word in the top 24 bits (S32_LE)
  };

  OvDoPIdleFiller(uint32_t channelCount, Container container);

  // A filler for a DoP output format: interleaved integer PCM, 24 bits per channel, packed in
  // 3 bytes or aligned high in 4. Nullopt for any other format.
  static std::optional<OvDoPIdleFiller> forOutputFormat(const OvStreamDescription& format);

  uint32_t channelCount() const { return channelCount_; }
  Container container() const { return container_; }
  uint32_t bytesPerSample() const { return container_ == Container::Int32 ? 4u : 3u; }
  uint32_t bytesPerFrame() const { return bytesPerSample() * channelCount_; }

  // The marker the next frame must carry.
  uint8_t nextMarker() const { return nextMarker_; }

  // Learns the phase from real DoP frames about to be sent (whole frames; a trailing partial
  // frame is ignored). The last frame's marker decides; a frame without a DoP marker leaves
  // the phase as it was.
  void noteFrames(std::span<const uint8_t> frames);

  // Real DoP frames about to be sent after whatever went before (idle frames of a gap included):
  // rewrites their markers so that they continue the phase instead of repeating a marker where
  // the gap had an odd length. A frame without a DoP marker is left as it is and keeps the phase.
  void continueFrames(std::span<uint8_t> frames);

  // Overwrites every whole frame of `frames` with idle frames continuing the phase.
  void fill(std::span<uint8_t> frames);

  // A period of which only the first `filledFrames` frames hold real data: learns the phase
  // from them and fills the rest with idle frames. `filledFrames` beyond the period is clamped.
  void completePeriod(std::span<uint8_t> period, size_t filledFrames);

  // Forgets the phase (a new stream starts at 0x05).
  void reset() { nextMarker_ = kOvDoPMarkerEven; }

 private:
  uint32_t channelCount_;
  Container container_;
  uint8_t nextMarker_ = kOvDoPMarkerEven;
};
