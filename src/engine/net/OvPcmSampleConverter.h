// Converts interleaved packed integer PCM (8-bit unsigned, 16, 24 or 32-bit signed,
// little-endian) or interleaved 32-bit float into the engine's working format (float, one
// buffer per channel) at the same rate and channel count: sample / 2^(bits-1), exact up to 24
// bits; float is copied as it is. Partial frames of a packet wait for the next one.
#pragma once

#include <vector>

#include "engine/net/IOvSampleConverter.h"

class OvPcmSampleConverter : public IOvSampleConverter {
 public:
  static constexpr int32_t kUnsupportedLayout = -50;

  // Whether the two descriptions are a conversion this class makes.
  static bool canConvert(const OvStreamDescription& source, const OvStreamDescription& delivered);

  int32_t create(const OvStreamDescription& source, const OvStreamDescription& delivered) override;
  int32_t convert(const OvSampleInputFunction& input, uint32_t* frames, OvAudioBufferList* buffers) override;
  void setMagicCookie(const uint8_t*, size_t) override {}
  void getMagicCookie(std::vector<uint8_t>& cookie) override { cookie.clear(); }

 private:
  uint32_t channels_ = 0;
  uint32_t sampleBytes_ = 0;
  bool float_ = false;
  std::vector<uint8_t> leftover_;  // bytes not yet converted, fewer than a frame after each packet
};
