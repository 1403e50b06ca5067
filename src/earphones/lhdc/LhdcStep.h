// The quantizer step of the LHDC coder, stored in a frame header as (shift, fine): a step below 8
// is fine itself (shift 0); from 8 up it is 2^shift plus fine eighths of 2^shift.
#pragma once

#include <bit>
#include <cstdint>

struct LhdcStep {
  int shift = 0;
  int fine = 1;

  friend bool operator==(const LhdcStep&, const LhdcStep&) = default;
};

// The step a (shift, fine) pair stands for; 0 for the pair (0, 0), which no frame may carry.
constexpr int64_t lhdcStepValue(int shift, int fine) {
  if (shift < 3) return fine;
  return (int64_t{1} << shift) + int64_t{fine} * (int64_t{1} << (shift - 3));
}

constexpr int64_t lhdcStepValue(LhdcStep step) { return lhdcStepValue(step.shift, step.fine); }

// The largest representable step not above v (v >= 1).
constexpr LhdcStep lhdcStepFromValue(int64_t v) {
  if (v < 1) return {0, 1};
  if (v < 8) return {0, static_cast<int>(v)};
  const int shift = std::bit_width(static_cast<uint64_t>(v)) - 1;
  const int64_t eighth = int64_t{1} << (shift - 3);
  return {shift, static_cast<int>((v - (int64_t{1} << shift)) / eighth)};
}
