#include "engine/dsd/DSDDecimator.h"

#include <algorithm>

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

struct Tables {
  uint8_t bitReverse[256];
  // table[5 - t][byte]: the byte's eight bits (most significant first) as ±1 against taps
  // h[8t .. 8t + 7], so table 0 holds the outermost taps and table 5 the ones at the centre.
  float table[kTableCount][256];
  // The same for the time-reversed half of the symmetric filter: table[i][bitReverse[byte]].
  float mirrored[kTableCount][256];

  Tables() {
    for (int e = 0; e < 256; ++e) {
      uint8_t r = 0;
      for (int b = 0; b < 8; ++b)
        if (e & (1 << b)) r |= uint8_t(0x80 >> b);
      bitReverse[e] = r;
    }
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
    for (size_t i = 0; i < kTableCount; ++i)
      for (int e = 0; e < 256; ++e) mirrored[i][e] = table[i][bitReverse[e]];
  }
};

// Built once, on first use, before any decimator exists (thread-safe static initialisation).
const Tables& tables() {
  static const Tables instance;
  return instance;
}

// The initial history in time order, oldest first in the high bytes: five bytes of 0x96, then
// six of 0x69 — the alternating pattern that decodes to exactly 0 once it fills the filter.
constexpr uint64_t kInitialRecent = 0x9696696969696969;
constexpr uint64_t kInitialOlder = 0x9696969696969696;

}  // namespace

DSDDecimator::DSDDecimator() : recent_(kInitialRecent), older_(kInitialOlder) { (void)tables(); }

const std::array<double, DSDDecimator::kTapCount / 2>& DSDDecimator::taps() { return kTaps; }

uint8_t DSDDecimator::bitReverse(uint8_t byte) { return tables().bitReverse[byte]; }

const uint8_t* DSDDecimator::bitReverseTable() { return tables().bitReverse; }

template <typename Accumulator>
void DSDDecimator::run(size_t sampleCount, const uint8_t* source, ptrdiff_t sourceStride, bool lsbFirst,
                       float* destination, ptrdiff_t destinationStride) {
  const Tables& t = tables();
  uint64_t recent = recent_;
  uint64_t older = older_;
  for (size_t n = 0; n < sampleCount; ++n) {
    const uint8_t byte = lsbFirst ? t.bitReverse[*source] : *source;
    source += sourceStride;
    older = older << 8 | recent >> 56;
    recent = recent << 8 | byte;
    // Byte k back in time (0 the newest) meets table k; byte 11 - k meets the mirrored table k.
    // Pairs first, then a tree: six independent additions and three levels instead of a chain
    // of twelve.
    auto at = [](uint64_t v, int k) { return uint8_t(v >> (8 * k)); };
    const Accumulator p0 = Accumulator(t.table[0][at(recent, 0)]) + Accumulator(t.mirrored[0][at(older, 3)]);
    const Accumulator p1 = Accumulator(t.table[1][at(recent, 1)]) + Accumulator(t.mirrored[1][at(older, 2)]);
    const Accumulator p2 = Accumulator(t.table[2][at(recent, 2)]) + Accumulator(t.mirrored[2][at(older, 1)]);
    const Accumulator p3 = Accumulator(t.table[3][at(recent, 3)]) + Accumulator(t.mirrored[3][at(older, 0)]);
    const Accumulator p4 = Accumulator(t.table[4][at(recent, 4)]) + Accumulator(t.mirrored[4][at(recent, 7)]);
    const Accumulator p5 = Accumulator(t.table[5][at(recent, 5)]) + Accumulator(t.mirrored[5][at(recent, 6)]);
    *destination = float(((p0 + p1) + (p2 + p3)) + (p4 + p5));
    destination += destinationStride;
  }
  recent_ = recent;
  older_ = older;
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
  for (size_t i = 0; i < count; ++i) destination[i] = std::clamp(source[i], -1.0f, 1.0f);
}
