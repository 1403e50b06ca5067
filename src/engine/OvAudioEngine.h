// The engine core behind the player facade: sources, output-rate choice, render path, background
// thread and transport. Reached by the application only through the flat OvAudioEngine_* interface.
#pragma once

#include <cstdint>

#include "engine/OvAudioPlayerTypes.h"

class OvAudioEngine {
 public:
  // Rates below this go straight to the fallback rule.
  static constexpr uint32_t kMinModeInputRateHz = 11025;
  // The fallback halves the rate until it is listed, answering this once the rate is this low.
  static constexpr uint32_t kFallbackFloorHz = 22049;
  static constexpr uint32_t kFallbackRateHz = 44100;
  static constexpr uint32_t kDefaultMaxOutputRateHz = 768000;

  // Output rate for a source at inputRateHz under the up-sampling mode, the rate list and the maximum.
  static uint32_t chooseOutputSampleRate(uint32_t inputRateHz, int mode, const OvRateList& rates,
                                         uint32_t maxRateHz);
};
