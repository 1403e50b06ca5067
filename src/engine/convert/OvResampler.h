// A sample converter used by the decoders: turns a run of input samples into the owner's
// output layout (and rate) inside an OvAudioBufferSet.
#pragma once

#include <cstdint>

#include "engine/convert/OvAudioBufferSet.h"

class OvResampler {
 public:
  OvResampler() = default;
  OvResampler(const OvResampler&) = delete;
  OvResampler& operator=(const OvResampler&) = delete;
  virtual ~OvResampler() = default;

  // Converts inputBytes bytes of input into the set; the count's unit is each class's.
  virtual uint32_t convert(const void* input, uint32_t inputBytes, OvAudioBufferSet* output) = 0;
};
