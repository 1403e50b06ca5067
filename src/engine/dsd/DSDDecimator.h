// One channel's DSD-to-PCM decimator: a 96-tap symmetric low-pass FIR over the one-bit
// stream that keeps one output sample per input byte (eight DSD samples), so its output rate
// is the DSD rate / 8 (352800 Hz for DSD64). The filter runs on byte-indexed tables built once
// per process: each output sample costs twelve table lookups instead of 96 multiplies.
// A decimator keeps the eleven bytes before the current one, so consecutive calls continue the
// stream seamlessly; it is copyable and used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class DSDDecimator {
 public:
  static constexpr size_t kTapCount = 96;
  static constexpr size_t kHistoryBytes = 11;
  // A byte pattern that decodes to silence: a new decimator's history.
  static constexpr uint8_t kSilenceByte = 0x69;

  // Builds the process-wide tables on first use.
  DSDDecimator();

  // Consumes sampleCount source bytes (sourceStride bytes apart; least significant bit the
  // earliest sample when lsbFirst, else the most significant) and writes one float per byte
  // (destinationStride floats apart). translate accumulates in single precision,
  // translateDouble in double precision; both write floats.
  void translate(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst,
                 float* destination, ptrdiff_t destinationStride);
  void translateDouble(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst,
                       float* destination, ptrdiff_t destinationStride);

  // The first half of the symmetric impulse response, h[0] nearest the centre.
  static const std::array<double, kTapCount / 2>& taps();
  // The byte with its eight bits in reverse order.
  static uint8_t bitReverse(uint8_t byte);
  // All 256 of them, indexed by the byte, for loops over many bytes.
  static const uint8_t* bitReverseTable();

 private:
  template <typename Accumulator>
  void run(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst, float* destination,
           ptrdiff_t destinationStride);

  // The last eleven bytes in time order (oldest first), most significant bit the earliest
  // sample. A new decimator's history decodes to silence.
  std::array<uint8_t, kHistoryBytes> history_;
};

// Copies count floats, each limited to [-1, 1].
void OvClipToUnit(float* destination, const float* source, size_t count);
