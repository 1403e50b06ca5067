// The lossless back end of the LHDC encoder: quantizes one frame per channel by its step, may
// replace one channel by the stereo difference, picks a difference predictor of order 0 to 13 per
// channel and codes the residuals with an escape-extended Rice code, a split mode (low bits
// verbatim, high bits through the LZ of LhdcLz.h) or verbatim samples, whichever is smallest.
// One joint block per frame: "L", a 13-bit block size, stereo mode, channel types and steps, then
// the body, padded with zeros to the minimum block size and a multiple of four bytes.
// An estimate pass decides and sizes; the write pass writes those decisions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "earphones/lhdc/LhdcStep.h"

inline constexpr int kLhdcMaxBlockSamples = 512;
inline constexpr int kLhdcSubBlocks = 8;
inline constexpr int kLhdcMaxOrder = 13;
inline constexpr size_t kLhdcJointHeaderBytes = 6;

// Coding types as they stand in the header's nibbles.
inline constexpr int kLhdcTypeConstant = 0;
inline constexpr int kLhdcTypeVerbatim = 1;
inline constexpr int kLhdcTypePredictorBase = 2;  // + predictor order

// Stereo modes of the header.
inline constexpr int kLhdcStereoNone = 0;
inline constexpr int kLhdcStereoReplace1 = 1;  // channel 1 holds channel 1 minus channel 0
inline constexpr int kLhdcStereoReplace0 = 2;  // channel 0 holds channel 1 minus channel 0

// One predictor choice over a sequence of samples, with the difference banks it came from.
struct LhdcPredictor {
  // banks[0] holds the samples, banks[k] their k-th difference (0 at index 0).
  std::array<std::array<int64_t, kLhdcMaxBlockSamples>, kLhdcMaxOrder + 1> banks{};
  int type = kLhdcTypeConstant;
  int warmup = 0;
  int64_t cost = 0;
};

struct LhdcBlockChannel {
  int type = kLhdcTypeConstant;
  int warmup = 0;
  bool split = false;
  int riceK = 0;
  int splitShift = 0;
  int largestBits = 0;
  bool difference = false;  // holds the stereo difference (warm-up samples one byte wider)
  LhdcStep step;
  std::array<int32_t, kLhdcMaxBlockSamples> quantized{};  // the channel's own integers at `step`
  LhdcPredictor predictor;
  const int64_t* residuals = nullptr;                        // of the chosen order, n of them
  std::array<uint32_t, kLhdcMaxBlockSamples> zigzag{};     // from index warmup on
  size_t codedBytes = 0;
  size_t lzBytes = 0;
};

struct LhdcBlockCoder {
  int bitsPerSample = 24;
  int bytesPerSample = 3;
  int channels = 2;
  int blockSamples = kLhdcMaxBlockSamples;
  int subBlockSize = 64;
  int subBlocks = kLhdcSubBlocks;
  int separateChannels = 0;
  uint64_t framesCoded = 0;

  std::array<LhdcBlockChannel, 2> channel;
  int stereoMode = kLhdcStereoNone;
  std::array<int32_t, kLhdcMaxBlockSamples> difference{};
  LhdcPredictor differencePredictor;
  int splitCounter = 0;
  std::array<uint8_t, kLhdcMaxBlockSamples * 4> lzInput{};
  std::array<uint8_t, kLhdcMaxBlockSamples * 4 + 64> lzOutput{};

  // The last estimate's frame, for the write pass.
  int decimation = 1;
  size_t minimumBlockBytes = 0;
  size_t blockBytes = 0;
  bool estimated = false;

  // Diagnostics.
  std::array<uint64_t, 16> typeCounts{};
  std::array<uint64_t, 3> stereoCounts{};
};

// Clears the coder for a stream of `bits` (16 or 24) and `samplesPerBlock` samples per channel.
void lhdc_blk_setup(LhdcBlockCoder* coder, int bits, int samplesPerBlock, int separateChannels);

// Codes one frame of two channels (`samples[c]` holds 512 integers; every `decimation`-th is
// used). With `estimate` set it quantizes, decides and returns the size; without it, it writes
// the last estimate's frame to `output`. Returns the frame's size in bytes, or -1 when it does not
// fit `capacity`, a step is 0, or no estimate came first.
int lhdc_blk_frame(LhdcBlockCoder* coder, const int32_t* const samples[2], const int shifts[2],
                   const int fines[2], int decimation, uint8_t* output, size_t capacity, bool estimate,
                   size_t minimumBlockBytes);

// Predictor choice over x[0..n-1] (exposed for tests).
void lhdcSelectPredictor(const int32_t* x, int n, LhdcPredictor& predictor);

// Rice code length in bits of one zigzag value with parameter k, escapes included.
uint64_t lhdcRiceBits(uint32_t z, int k);
