// Brings one channel of float samples down by an integer ratio (the DSD decimator's output,
// k × 352800 Hz, to 352800 Hz; k × 384000 Hz to 384000 Hz for the 48 kHz family) with a
// linear-phase low-pass resampler (libsoxr). Two converters are built once, one per quality,
// and the quality flag picks the one that takes the next call; each keeps its own filter
// history, so switching hands the stream to a converter that has not seen what came before.
//
// Both pass 0 to 0.98 of the output band (a 2 % transition band ending at the output's
// Nyquist frequency, where the stopband begins), with a flat passband (rolloff ≤ 0.01 dB).
// Settings and the figures measured by OvFloat32ResamplerTest (ratios 2, 4 and 8; worst alias of
// tones spread over the stopband, gain of tones from 20 Hz to 0.98 of Nyquist):
//   normal quality: precision 20 bits → stopband 141.7 / 138.4 / 138.4 dB (goal 136.45 dB);
//                   libsoxr computes up to 20 bits in single precision, twice as fast as at 21
//   high quality:   precision 28 bits → stopband 183.5 / 183.4 / 194.8 dB (goal 180.15 dB)
//   passband gain within ±0.00001 dB in both.
// Both are linear phase: every passband tone comes out with the same group delay.
//
// libsoxr filters in blocks, so its output comes in bursts. Each call hands out an even share
// instead: in total, input / ratio samples minus a fixed hold-back of kHoldBackSamples (more than
// the filter ever holds), so once filled every call of n samples yields n / ratio samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/convert/OvResampler.h"

typedef struct soxr* soxr_t;

class OvFloat32Resampler : public OvResampler {
 public:
  // Precision (bits) handed to libsoxr for each quality.
  static constexpr double kNormalPrecisionBits = 20.0;
  static constexpr double kHighPrecisionBits = 28.0;
  static constexpr double kPassbandEnd = 0.98;
  static constexpr double kStopbandBegin = 1.0;
  // Output samples kept back so that calls yield even shares (23 ms at 352800 Hz).
  static constexpr uint32_t kHoldBackSamples = 8192;

  // Valid only when the input rate is a whole multiple (1 or more) of the output rate.
  OvFloat32Resampler(uint32_t inputRate, uint32_t outputRate);
  ~OvFloat32Resampler() override;

  bool isValid() const { return normal_.converter != nullptr && high_.converter != nullptr; }
  uint32_t inputRate() const { return inputRate_; }
  uint32_t outputRate() const { return outputRate_; }

  // True selects the high-quality converter for the following calls; may be set from another
  // thread between calls.
  void setHighQuality(bool high) { high_quality_.store(high, std::memory_order_relaxed); }
  bool isHighQuality() const { return high_quality_.load(std::memory_order_relaxed); }

  // Takes inputBytes / 4 float samples and leaves what the filter produced in the set's single
  // buffer; returns the output bytes (4 per sample). While the filter fills at the start of a
  // stream the first calls return fewer than input / ratio samples. 0 when invalid.
  uint32_t convert(const void* input, uint32_t inputBytes, OvAudioBufferSet* output) override;

  // The end of the stream: flushes the selected converter and hands out everything it still
  // holds (the last input / ratio samples less what earlier calls gave), then starts afresh as
  // reset() does. Returns the output bytes.
  uint32_t drain(OvAudioBufferSet* output);
  // Forgets both converters' history and what they hold (a jump in the stream).
  void reset();

 private:
  // One libsoxr converter with what it produced but this class has not handed out yet.
  struct Stage {
    soxr_t converter = nullptr;
    std::vector<float> pending;
    size_t pendingStart = 0;
    uint64_t inputSamples = 0;
    uint64_t handedOut = 0;
  };

  uint32_t convertWith(Stage& stage, const float* samples, size_t count, OvAudioBufferSet* output);
  uint32_t handOut(Stage& stage, uint64_t target, OvAudioBufferSet* output);
  static void compact(Stage& stage);
  static void clear(Stage& stage);

  const uint32_t inputRate_;
  const uint32_t outputRate_;
  Stage normal_;
  Stage high_;
  std::atomic<bool> high_quality_{false};
};
