// Output-rate choice and graph formats of OvAudioEngine.
#include <algorithm>

#include "engine/core/OvAudioEngine.h"
#include "engine/convert/IOvDSDAudioConverter.h"

namespace {

bool isListed(const OvRateList& rates, uint64_t rateHz) {
  return std::any_of(rates.begin(), rates.end(),
                     [rateHz](OvRateListEntry e) { return OvRateListEntryRate(e) == rateHz; });
}

}  // namespace

uint32_t OvAudioEngine::chooseOutputSampleRate(uint32_t inputRateHz, int mode, const OvRateList& rates,
                                               uint32_t maxRateHz) {
  if (inputRateHz >= kMinModeInputRateHz) {
    if (mode == OvUpSamplingModeHighest) {
      // The list is kept highest first; taking the maximum keeps the answer right for any order.
      uint32_t best = 0;
      for (OvRateListEntry e : rates) {
        uint32_t rate = OvRateListEntryRate(e);
        if (rate <= maxRateHz && rate > best) best = rate;
      }
      if (best != 0) return best;
    } else if (mode == OvUpSamplingModePowerOfTwo) {
      // 64-bit so doubling near the top of the uint32 range cannot wrap.
      uint64_t k = inputRateHz;
      uint64_t found = 0;
      do {
        if (k <= maxRateHz && isListed(rates, k)) found = k;
        k *= 2;
      } while (k <= maxRateHz);
      if (found != 0) return static_cast<uint32_t>(found);
    }
  }
  uint32_t k = inputRateHz;
  for (;;) {
    if (k <= maxRateHz && isListed(rates, k)) return k;
    if (k <= kFallbackFloorHz) return kFallbackRateHz;
    k /= 2;
  }
}

OvOutputFormats OvAudioEngine::computeOutputFormat(IOvAudioConverter* converter, OvDSDMode dsdMode,
                                                   int upSamplingMode, const OvRateList& rates,
                                                   uint32_t maxRateHz) {
  OvOutputFormats formats;
  tagOvAudioFormat source{};
  if (converter) converter->getInputFormat(&source);
  uint32_t inputRateHz = source.sampleRate;
  if (auto* dsd = dynamic_cast<IOvDSDAudioConverter*>(converter)) {
    // DoP carries at most two channels: the readers make no DoP frames for more, so such a
    // source sent as DoP would play as silence. It takes the PCM path instead.
    if (dsdMode == OvDSDModeDoP && source.channels >= 1 && source.channels <= 2) {
      const uint32_t dopRateHz = dsd->getDoPRate();
      OvMakeIntegerPCMDescription(&formats.graphInput, dopRateHz, 24, source.channels);
      formats.graphOutput = formats.graphInput;
      formats.engineOutput = formats.graphInput;
      if (dopRateHz <= maxRateHz && isListed(rates, dopRateHz)) {
        formats.dop = true;
        return formats;
      }
    }
    inputRateHz = dsd->getPCMRate();
  }
  const uint32_t outputRateHz = chooseOutputSampleRate(inputRateHz, upSamplingMode, rates, maxRateHz);
  OvMakeFloatPlanarDescription(&formats.graphInput, inputRateHz, source.channels);
  OvMakeFloatPlanarDescription(&formats.graphOutput, outputRateHz, 2);
  formats.engineOutput = formats.graphOutput;
  formats.dop = false;
  return formats;
}
