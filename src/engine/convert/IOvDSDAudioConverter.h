// The extension a DSD converter offers beside IOvAudioConverter: its DoP and PCM rates and
// the rendering and quality modes. The engine finds it by dynamic_cast and treats
// getDSDMode() == OvDSDModeDoP as "this source renders as DoP".
#pragma once

#include <cstdint>

#include "engine/pcm/OvAudioFormat.h"

class IOvDSDAudioConverter {
 public:
  IOvDSDAudioConverter() = default;
  IOvDSDAudioConverter(const IOvDSDAudioConverter&) = delete;
  IOvDSDAudioConverter& operator=(const IOvDSDAudioConverter&) = delete;
  virtual ~IOvDSDAudioConverter() = default;

  // DSD rate / 16: the PCM frame rate of DoP output.
  virtual uint32_t getDoPRate() = 0;
  // The rate of DSD-to-PCM output (352800).
  virtual uint32_t getPCMRate() = 0;
  virtual OvDSDMode getDSDMode() = 0;
  // Rebuilds the decoding pipeline for the mode.
  virtual void setDSDMode(OvDSDMode mode) = 0;
  virtual OvDSDQualityMode getDSDQualityMode() = 0;
  // Applies at once to the decimators and resamplers.
  virtual void setDSDQualityMode(OvDSDQualityMode mode) = 0;
};
