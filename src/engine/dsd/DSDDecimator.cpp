#include "engine/dsd/DSDDecimator.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr std::array<double, DSDDecimator::kTapCount / 2> kTaps = {
    0.09950731974056658,     0.09562845727714668,     0.08819647126516944,     0.07782552527068175,
    0.06534876523171299,     0.05172629311427257,     0.0379429484910187,      0.02490921351762261,
    0.0133774746265897,      0.003883043418804416,    -0.003284703416210726,   -0.008080250212687497,
    -0.01067241812471033,    -0.01139427235000863,    -0.0106813877974587,     -0.00900790507876605,
    -0.006828859761015335,   -0.004535184322001496,   -0.002425035959059578,   -0.0006922187080790708,
    0.0005700762133516592,   0.001353838005269448,    0.001713709169690937,    0.001742046839472948,
    0.001545601648013235,    0.001226696225277855,    0.0008704322683580222,   0.000538163620053565,
    0.000266446345425276,    7.002968738383528e-05,   -5.279407053811266e-05,  -0.0001140625650874684,
    -0.0001304796361231895,  -0.0001189970287491285,  -9.396247155265073e-05,  -6.577634378272832e-05,
    -4.07492895872535e-05,   -2.17407957554587e-05,   -9.163058931391722e-06,  -2.017460145032201e-06,
    1.249721855219005e-06,   2.166655190537392e-06,   1.930520892991082e-06,   1.319400334374195e-06,
    7.410039764949091e-07,   3.423230509967409e-07,   1.244182214744588e-07,   3.130441005359396e-08,
};

constexpr size_t kTableCount = 6;
// Bytes before the current one that the filter still sees.
constexpr size_t kSpan = 11;
// Bytes staged per pass: small enough for the stack, large enough that staging costs nothing.
constexpr size_t kChunk = 1024;

// table[5 - t][byte]: the byte's eight bits (most significant first) as ±1 against taps
// h[8t .. 8t + 7], so table 0 holds the outermost taps and table 5 the ones at the centre;
// mirrored[i][byte] = table[i][bitReverse[byte]] for the time-reversed half of the filter.
// Each set comes in the accumulator's type (the double values are the floats widened, so both
// precisions sum exactly what a float table gives) and in both bit orders: order 1 is indexed
// by the byte as stored least significant bit first, so no byte is reversed while filtering.
template <typename Accumulator>
struct TableSet {
  Accumulator table[2][kTableCount][256];
  Accumulator mirrored[2][kTableCount][256];
};

struct Tables {
  uint8_t bitReverse[256];
  TableSet<float> single;
  TableSet<double> dual;

  Tables() {
    for (int e = 0; e < 256; ++e) {
      uint8_t r = 0;
      for (int b = 0; b < 8; ++b)
        if (e & (1 << b)) r |= uint8_t(0x80 >> b);
      bitReverse[e] = r;
    }
    float table[kTableCount][256];
    for (size_t t = 0; t < kTableCount; ++t) {
      for (int e = 0; e < 256; ++e) {
        double acc = 0;
        for (int m = 0; m < 8; ++m) {
          const int bit = (e >> (7 - m)) & 1;
          acc += (2 * bit - 1) * kTaps[8 * t + m];
        }
        table[kTableCount - 1 - t][e] = float(acc);
      }
    }
    for (size_t i = 0; i < kTableCount; ++i) {
      for (int e = 0; e < 256; ++e) {
        const float direct = table[i][e], reversed = table[i][bitReverse[e]];
        single.table[0][i][e] = direct, single.mirrored[0][i][e] = reversed;
        single.table[1][i][e] = reversed, single.mirrored[1][i][e] = direct;
        dual.table[0][i][e] = direct, dual.mirrored[0][i][e] = reversed;
        dual.table[1][i][e] = reversed, dual.mirrored[1][i][e] = direct;
      }
    }
  }

  const TableSet<float>& set(float*) const { return single; }
  const TableSet<double>& set(double*) const { return dual; }
};

// Built once, on first use, before any decimator exists (thread-safe static initialisation).
const Tables& tables() {
  static const Tables instance;
  return instance;
}

// The output for the byte at window[kSpan] from it and the kSpan before it: byte k back in
// time meets table k, byte 11 - k meets mirrored table k. Pairs first, then a tree: six
// independent additions and three levels instead of a chain of twelve.
template <typename Accumulator>
inline float output(const Accumulator (*table)[256], const Accumulator (*mirrored)[256], const uint8_t* window) {
  const Accumulator p0 = table[0][window[11]] + mirrored[0][window[0]];
  const Accumulator p1 = table[1][window[10]] + mirrored[1][window[1]];
  const Accumulator p2 = table[2][window[9]] + mirrored[2][window[2]];
  const Accumulator p3 = table[3][window[8]] + mirrored[3][window[3]];
  const Accumulator p4 = table[4][window[7]] + mirrored[4][window[4]];
  const Accumulator p5 = table[5][window[6]] + mirrored[5][window[5]];
  return float(((p0 + p1) + (p2 + p3)) + (p4 + p5));
}

// One output per byte of bytes[0 .. count); bytes[-kSpan .. -1] must be readable. Eight
// outputs share one copy of the nineteen bytes they read, so each byte is loaded once rather
// than twelve times (the float stores would otherwise force the reloads).
template <typename Accumulator>
void filter(const Accumulator (*table)[256], const Accumulator (*mirrored)[256], const uint8_t* bytes,
            size_t count, float* out) {
  constexpr size_t kGroup = 8;
  size_t n = 0;
  for (; n + kGroup <= count; n += kGroup) {
    uint8_t window[kSpan + kGroup];
    std::memcpy(window, bytes + n - kSpan, sizeof window);
    float group[kGroup];
    for (size_t g = 0; g < kGroup; ++g) group[g] = output(table, mirrored, window + g);
    std::memcpy(out + n, group, sizeof group);
  }
  for (; n < count; ++n) out[n] = output(table, mirrored, bytes + n - kSpan);
}

// The initial history in time order, oldest first: five bytes of 0x96, then six of 0x69 — the
// alternating pattern that decodes to exactly 0 once it fills the filter.
constexpr std::array<uint8_t, DSDDecimator::kHistoryBytes> kInitialHistory = {0x96, 0x96, 0x96, 0x96, 0x96, 0x69,
                                                                              0x69, 0x69, 0x69, 0x69, 0x69};

}  // namespace

DSDDecimator::DSDDecimator() : history_(kInitialHistory) { (void)tables(); }

const std::array<double, DSDDecimator::kTapCount / 2>& DSDDecimator::taps() { return kTaps; }

uint8_t DSDDecimator::bitReverse(uint8_t byte) { return tables().bitReverse[byte]; }

const uint8_t* DSDDecimator::bitReverseTable() { return tables().bitReverse; }

template <typename Accumulator>
void DSDDecimator::run(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst,
                       float* destination, ptrdiff_t destinationStride) {
  const Tables& t = tables();
  const TableSet<Accumulator>& set = t.set(static_cast<Accumulator*>(nullptr));
  const int order = lsbFirst ? 1 : 0;
  // The history is kept most significant bit first; staged in the source's own bit order.
  uint8_t stage[kSpan + kChunk];
  for (size_t k = 0; k < kSpan; ++k) stage[k] = lsbFirst ? t.bitReverse[history_[k]] : history_[k];
  float out[kChunk];
  while (sampleCount > 0) {
    const size_t count = std::min(sampleCount, kChunk);
    if (sourceStride == 1) {
      std::memcpy(stage + kSpan, source, count);
    } else {
      for (size_t n = 0; n < count; ++n) stage[kSpan + n] = source[ptrdiff_t(n) * sourceStride];
    }
    source += ptrdiff_t(count) * sourceStride;
    if (destinationStride == 1) {
      filter(set.table[order], set.mirrored[order], stage + kSpan, count, destination);
    } else {
      filter(set.table[order], set.mirrored[order], stage + kSpan, count, out);
      for (size_t n = 0; n < count; ++n) destination[ptrdiff_t(n) * destinationStride] = out[n];
    }
    destination += ptrdiff_t(count) * destinationStride;
    std::memmove(stage, stage + count, kSpan);
    sampleCount -= count;
  }
  for (size_t k = 0; k < kSpan; ++k) history_[k] = lsbFirst ? t.bitReverse[stage[k]] : stage[k];
}

void DSDDecimator::translate(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst,
                             float* destination, ptrdiff_t destinationStride) {
  run<float>(sampleCount, source, sourceStride, lsbFirst, destination, destinationStride);
}

void DSDDecimator::translateDouble(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst,
                                   float* destination, ptrdiff_t destinationStride) {
  run<double>(sampleCount, source, sourceStride, lsbFirst, destination, destinationStride);
}

void OvClipToUnit(float* destination, const float* source, size_t count) {
  size_t i = 0;
#if defined(__SSE__)
  // One max and one min per four samples, with std::clamp's results (NaN passes through): the
  // compiler turns std::clamp's comparisons into masks and blends instead.
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
  for (; i + 4 <= count; i += 4)
    _mm_storeu_ps(destination + i, _mm_min_ps(hi, _mm_max_ps(lo, _mm_loadu_ps(source + i))));
#endif
  for (; i < count; ++i) destination[i] = std::clamp(source[i], -1.0f, 1.0f);
}
