// The LHDC encoder: one frame of 512 stereo samples at a time becomes one LHDC frame whose size
// follows a target bit rate. Per frame and channel a spectral analysis (256-point real FFT) and a
// table of quality parameters choose a quantizer step; the block coder then codes the quantized
// integers without further loss. A rate control coarsens the steps of a frame that is too large
// and moves a quality level (0 to 15) from the sizes of the last frames. At 96000 Hz and 600 kbps
// or less every second sample of a low-passed signal is coded. The frame leaves with its bytes
// reversed in each group of four, as the transmitter expects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "earphones/lhdc/LhdcBlockCoder.h"
#include "earphones/lhdc/LhdcStep.h"

struct kiss_fftr_state;

inline constexpr int kLhdcFrameSamples = 512;
inline constexpr int kLhdcHalfWindow = 256;
inline constexpr int kLhdcSpectrumBins = 128;
inline constexpr int kLhdcHistorySamples = 16;
inline constexpr int kLhdcQualityLevels = 16;
inline constexpr int kLhdcMaxLevel = 15;
inline constexpr int kLhdcRingSize = 16;
inline constexpr int kLhdcBudgetWindowBytes = 16384;

// One row of a quality table (one line of the quality file).
struct LhdcQualityRow {
  float f0 = 0;     // log2 of the signal divisor
  int cutoff = 0;   // Hz
  float f2 = 0;     // spectral factor
  float f3 = 0;     // weight factor at 96000 Hz
  float f4 = 0;     // floor, dB

  friend bool operator==(const LhdcQualityRow&, const LhdcQualityRow&) = default;
};

// The built-in rows: 16 for 16-bit input, then 16 for 24-bit input.
const std::array<LhdcQualityRow, 2 * kLhdcQualityLevels>& lhdcBuiltInQuality();

// The weighting of FFT bins 0..128 used at `rate` (a table for 44100, one for 48000, one for any
// other rate).
const std::array<double, kLhdcSpectrumBins + 1>& lhdcWeightingTable(int rate);

struct LhdcEncoderChannel {
  double smoothedPower = -1;
  std::array<float, kLhdcHistorySamples + kLhdcFrameSamples> samples{};  // history in front
  std::array<int32_t, kLhdcFrameSamples> integers{};
  LhdcStep step;
  int64_t previousStep = 1;
};

struct FFT_block_s {
  // Frame geometry.
  int32_t halfWindow = kLhdcHalfWindow;
  int frameSamples = kLhdcFrameSamples;
  int blockSize = kLhdcFrameSamples;
  int sampleRate = 96000;
  int bitsPerSample = 24;
  int channels = 2;
  // Size history and rate.
  int ringIndex = 0;
  int ringLength = kLhdcRingSize;
  std::array<int32_t, kLhdcRingSize> ring{};
  int targetBytes = 0;
  int limitBytes = 0;
  int budgetWindow = kLhdcBudgetWindowBytes;
  int64_t ringSum = 0;
  int64_t windowTarget = 0;
  int tolerance = 0;
  int calmCounter = 0;
  int bytesPerSecond = 0;
  int decimation = 1;
  int lowestShift = 0;
  int minimumBlockBytes = 0;
  // Quality.
  std::array<LhdcQualityRow, 2 * kLhdcQualityLevels> quality{};
  int level = kLhdcMaxLevel;
  double spectralFactor = 0;  // A
  double weightFactor = 0;    // B
  double signalDivisor = 1;   // D
  double absoluteFloor = 0;   // F
  double relativeFloor = 0;   // R
  int cutoffHz = 0;           // C
  int cutoffBin = 0;
  int lowBin = 0;
  // Analysis.
  std::array<LhdcEncoderChannel, 2> channel;
  kiss_fftr_state* fft = nullptr;
  std::array<float, kLhdcHalfWindow> window{};
  std::array<float, kLhdcHalfWindow> fftInput{};
  std::array<double, kLhdcSpectrumBins + 1> spectrum{};
  const std::array<double, kLhdcSpectrumBins + 1>* weighting = nullptr;
  LhdcBlockCoder coder;
  // Statistics of the stream.
  uint64_t framesEncoded = 0;
  int lastReestimates = 0;
};

FFT_block_s* lhdc_enc_new();
int lhdc_enc_free(FFT_block_s* encoder);
// 0 when the file held 32 valid rows; otherwise -1 and both tables are the built-in ones.
int lhdc_enc_load_quality(FFT_block_s* encoder, const std::string& path);
// The same over the file's text: 32 lines "%f,%d,%f,%f,%f", each row within the bounds the analysis
// can use (cutoff 11025 to 48000 Hz, f0 0 to 24, f2 and f3 above 0, f4 -200 to 0 dB).
int lhdc_enc_parse_quality(FFT_block_s* encoder, std::string_view text);
void lhdc_enc_setup(FFT_block_s* encoder, int rate, int bits, int channels, int frameSamples, int budgetWindow,
                    int bytesPerSecond, int separateChannels);
void lhdc_enc_set_bitrate(FFT_block_s* encoder, int bytesPerSecond);
void lhdc_enc_set_quality(FFT_block_s* encoder, int level);
// Size of the frame written to `output`, 0 for no samples, -1 when `capacity` is too small or the
// frame does not fit.
int lhdc_enc_encode(FFT_block_s* encoder, const uint8_t* pcm, int sampleFrames, int flag, uint8_t* output,
                    size_t capacity);

// The step search of the analysis: the step for noise bound `a` and floor `b`.
LhdcStep lhdcStepSearch(double a, double b, int lowestShift);

// Test hook: what the last frame coded, per channel: the integers handed to the block coder (after
// the delay or low-pass at 96000 Hz), the step and the quantized values the frame carries (n of
// them, every `decimation`-th input).
struct LhdcFrameProbe {
  int decimation = 1;
  int samples = 0;
  int stereoMode = 0;
  std::array<LhdcStep, 2> step;
  std::array<std::span<const int32_t>, 2> input;
  std::array<std::span<const int32_t>, 2> quantized;
};
LhdcFrameProbe lhdc_enc_last_frame(const FFT_block_s* encoder);
