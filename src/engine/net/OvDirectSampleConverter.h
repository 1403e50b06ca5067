// The sample converter for a stream whose parsed layout already is the one delivered: whole
// packets are copied to the output (interleaved, one buffer), and what does not fit is kept
// for the next call. It has no magic cookie.
#pragma once

#include "engine/net/IOvSampleConverter.h"

class OvDirectSampleConverter : public IOvSampleConverter {
 public:
  // A status of create when the layout is not interleaved PCM with a frame size.
  static constexpr int32_t kUnsupportedLayout = -50;

  int32_t create(const OvStreamDescription& source, const OvStreamDescription& delivered) override;
  int32_t convert(const OvSampleInputFunction& input, uint32_t* frames, OvAudioBufferList* buffers) override;
  void setMagicCookie(const uint8_t*, size_t) override {}
  void getMagicCookie(std::vector<uint8_t>& cookie) override { cookie.clear(); }

 private:
  OvStreamDescription delivered_;
  std::vector<uint8_t> leftover_;
};
