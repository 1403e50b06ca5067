#include "engine/dsd/DSDDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/DsdTestSupport.h"

namespace {

enum class Precision { Single, Double };

void decimate(DSDDecimator& d, Precision precision, const uint8_t* source, size_t count, float* out,
              bool lsbFirst = false, ptrdiff_t sourceStride = 1, ptrdiff_t destinationStride = 1) {
  if (precision == Precision::Double)
    d.translateDouble(count, source, sourceStride, lsbFirst, out, destinationStride);
  else
    d.translate(count, source, sourceStride, lsbFirst, out, destinationStride);
}

std::vector<float> decimateAll(const std::vector<uint8_t>& bytes, Precision precision) {
  DSDDecimator d;
  std::vector<float> out(bytes.size());
  decimate(d, precision, bytes.data(), bytes.size(), out.data());
  return out;
}

std::vector<uint8_t> randomDsdBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(count);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

class DecimatorPrecision : public ::testing::TestWithParam<Precision> {};

INSTANTIATE_TEST_SUITE_P(Both, DecimatorPrecision, ::testing::Values(Precision::Single, Precision::Double),
                         [](const auto& info) { return info.param == Precision::Double ? "Double" : "Single"; });

TEST(DSDDecimator, BitReverseTable) {
  EXPECT_EQ(DSDDecimator::bitReverse(0x01), 0x80);
  EXPECT_EQ(DSDDecimator::bitReverse(0x69), 0x96);
  EXPECT_EQ(DSDDecimator::bitReverse(0xF0), 0x0F);
  for (int b = 0; b < 256; ++b) {
    const uint8_t r = DSDDecimator::bitReverse(uint8_t(b));
    for (int bit = 0; bit < 8; ++bit) ASSERT_EQ((b >> bit) & 1, (r >> (7 - bit)) & 1) << b;
  }
}

// The output is the 96-tap symmetric FIR [h47 .. h0, h0 .. h47] over the last twelve bytes'
// bits (oldest first, the most significant bit of a byte the earliest), each bit as ±1:
// computed here directly, sample by sample, in double precision.
TEST_P(DecimatorPrecision, EqualsTheDirectFilter) {
  const auto& h = DSDDecimator::taps();
  double impulse[96];
  for (int j = 0; j < 48; ++j) {
    impulse[47 - j] = h[j];
    impulse[48 + j] = h[j];
  }
  const auto bytes = randomDsdBytes(3000, 7);
  const auto out = decimateAll(bytes, GetParam());
  double worst = 0, squares = 0;
  for (size_t p = 11; p < bytes.size(); ++p) {
    double acc = 0;
    for (int j = 0; j < 96; ++j) {
      const uint8_t byte = bytes[p - 11 + j / 8];
      const int bit = (byte >> (7 - j % 8)) & 1;
      acc += impulse[j] * (2 * bit - 1);
    }
    worst = std::max(worst, std::abs(acc - double(out[p])));
    squares += (acc - double(out[p])) * (acc - double(out[p]));
  }
  EXPECT_LT(worst, 1e-6);
  std::printf("[ figures  ] %s accumulation: rounding error %.1f dBFS RMS, %.1f dBFS at worst\n",
              GetParam() == Precision::Double ? "double" : "single",
              10 * std::log10(squares / double(bytes.size() - 11)), 20 * std::log10(worst));
}

TEST(DSDDecimator, PrecisionModesDifferOnlyInRounding) {
  const auto bytes = randomDsdBytes(10000, 3);
  const auto single = decimateAll(bytes, Precision::Single);
  const auto dbl = decimateAll(bytes, Precision::Double);
  size_t differing = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_NEAR(single[i], dbl[i], 1e-6);
    differing += single[i] != dbl[i];
  }
  EXPECT_GT(differing, 0u) << "the double-precision mode must not be the single-precision one";
}

TEST_P(DecimatorPrecision, SilencePatternDecodesToZero) {
  const std::vector<uint8_t> silence(64, DSDDecimator::kSilenceByte);
  const auto out = decimateAll(silence, GetParam());
  for (size_t i = 0; i < 5; ++i) EXPECT_LT(std::abs(out[i]), 0.005f) << i;
  for (size_t i = 5; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_P(DecimatorPrecision, ConstantInputConvergesToTheTapSum) {
  double sum = 0;
  for (double h : DSDDecimator::taps()) sum += 2 * h;
  EXPECT_NEAR(sum, 0.999997, 1e-6);
  for (const uint8_t byte : {uint8_t{0xFF}, uint8_t{0x00}}) {
    const auto out = decimateAll(std::vector<uint8_t>(40, byte), GetParam());
    const double expected = byte ? sum : -sum;
    for (size_t i = 12; i < out.size(); ++i) ASSERT_NEAR(out[i], expected, 1e-6) << int(byte) << " at " << i;
  }
}

// History carries over between calls: any split of the input gives the same samples, and a
// copied decimator continues exactly as the original.
TEST_P(DecimatorPrecision, BlocksContinueSeamlessly) {
  const auto bytes = randomDsdBytes(4096, 11);
  const auto whole = decimateAll(bytes, GetParam());
  const std::vector<std::vector<size_t>> splits = {{2048, 2048}, {1, 7, 1000, 3088}, {15, 16, 17, 4048}};
  for (const auto& split : splits) {
    DSDDecimator d;
    std::vector<float> out(bytes.size());
    size_t at = 0;
    for (size_t count : split) {
      decimate(d, GetParam(), bytes.data() + at, count, out.data() + at);
      at += count;
    }
    ASSERT_EQ(at, bytes.size());
    EXPECT_EQ(out, whole) << "split of " << split.size();
  }
  DSDDecimator original;
  std::vector<float> first(1000), fromOriginal(3096), fromCopy(3096);
  decimate(original, GetParam(), bytes.data(), 1000, first.data());
  DSDDecimator copy = original;
  decimate(original, GetParam(), bytes.data() + 1000, 3096, fromOriginal.data());
  decimate(copy, GetParam(), bytes.data() + 1000, 3096, fromCopy.data());
  EXPECT_EQ(fromCopy, fromOriginal);
}

// Interleaved stereo through strides equals each channel on its own; the least-significant-
// bit-first flag equals reversing the bytes first.
TEST_P(DecimatorPrecision, StridesAndBitOrder) {
  const auto interleaved = randomDsdBytes(2 * 1500, 5);
  std::vector<float> outInterleaved(interleaved.size());
  for (int c = 0; c < 2; ++c) {
    DSDDecimator d;
    decimate(d, GetParam(), interleaved.data() + c, 1500, outInterleaved.data() + c, false, 2, 2);
  }
  for (int c = 0; c < 2; ++c) {
    std::vector<uint8_t> channel;
    for (size_t k = 0; k < 1500; ++k) channel.push_back(interleaved[2 * k + c]);
    const auto alone = decimateAll(channel, GetParam());
    for (size_t k = 0; k < 1500; ++k) ASSERT_EQ(outInterleaved[2 * k + c], alone[k]) << c << " " << k;
  }

  const auto bytes = randomDsdBytes(800, 9);
  std::vector<uint8_t> reversed;
  for (uint8_t b : bytes) reversed.push_back(DSDDecimator::bitReverse(b));
  DSDDecimator d;
  std::vector<float> lsb(bytes.size());
  decimate(d, GetParam(), reversed.data(), reversed.size(), lsb.data(), true);
  EXPECT_EQ(lsb, decimateAll(bytes, GetParam()));
}

// A sigma-delta tone comes out at its level and frequency with the modulator's in-band noise
// and no more.
struct DecimatorTone {
  double frequencyHz;
  double amplitude;
  double minSnrDb;
};

TEST_P(DecimatorPrecision, SigmaDeltaToneKeepsLevelFrequencyAndSnr) {
  constexpr uint32_t kRate = 2822400;
  constexpr size_t kSkip = 4096;  // the modulator's and the filter's start
  for (const DecimatorTone& tone : {DecimatorTone{1000.0, 0.5, 100.0}, DecimatorTone{10000.0, 0.5, 100.0},
                               DecimatorTone{997.0, 0.05, 80.0}}) {
    const auto bytes = dsdtest::sineDSD(tone.frequencyHz, tone.amplitude, kRate, kSkip + 131072);
    const auto pcm = decimateAll(bytes, GetParam());
    const auto result =
        dsdtest::analyseTone(std::span<const float>(pcm).subspan(kSkip), kRate / 8.0);
    const double levelDb = 20 * std::log10(result.amplitude / tone.amplitude);
    EXPECT_NEAR(levelDb, 0.0, 0.01) << tone.frequencyHz;
    EXPECT_NEAR(result.frequencyHz, tone.frequencyHz, 0.5);
    EXPECT_GT(result.snrDb, tone.minSnrDb) << tone.frequencyHz;
    std::printf("[ figures  ] %s %.0f Hz at %.1f dBFS: level %+.4f dB, %.2f Hz, SNR 20 Hz-20 kHz %.1f dB\n",
                GetParam() == Precision::Double ? "double" : "single", tone.frequencyHz,
                20 * std::log10(tone.amplitude), levelDb, result.frequencyHz, result.snrDb);
  }
}

// The filter's response, from its taps: flat through the audio band, and what it leaves at
// the output's Nyquist frequency (kept as regression values).
TEST(DSDDecimator, FrequencyResponseOfTheTaps) {
  const auto& h = DSDDecimator::taps();
  auto gainDb = [&](double hz) {
    // Symmetric about the centre between h[0] and its mirror: a cosine sum.
    const double w = 2 * std::numbers::pi * hz / 2822400.0;
    double sum = 0;
    for (int k = 0; k < 48; ++k) sum += 2 * h[k] * std::cos(w * (k + 0.5));
    return 20 * std::log10(std::abs(sum));
  };
  double lowest = 0, highest = -1e9;
  for (double hz = 0; hz <= 20000; hz += 100) {
    lowest = std::min(lowest, gainDb(hz));
    highest = std::max(highest, gainDb(hz));
  }
  // What folds onto the audio band at the output rate: 352.8 kHz ± 20 kHz.
  double aliasWorst = -1e9;
  for (double hz = 332800; hz <= 372800; hz += 100) aliasWorst = std::max(aliasWorst, gainDb(hz));
  std::printf("[ figures  ] passband 0-20 kHz %.4f to %.4f dB; 176.4 kHz %.1f dB; 332.8-372.8 kHz at most %.1f dB\n",
              lowest, highest, gainDb(176400), aliasWorst);
  EXPECT_GT(lowest, -0.005);
  EXPECT_LT(highest, 0.001);
  EXPECT_NEAR(gainDb(176400), -15.36, 0.05);
  EXPECT_LT(aliasWorst, -80.0);
}

// Every value at every offset, so each goes through the four-at-a-time loop and the tail alike;
// a NaN stays NaN as std::clamp leaves it, and only the count given is written.
TEST(OvClipToUnit, LimitsToPlusMinusOne) {
  const std::vector<float> in = {1.5f, -2.0f, 0.25f, 1.0f, -1.0f, -0.0f, 1e30f, -1e-30f, std::nanf("")};
  const std::vector<float> expected = {1.0f, -1.0f, 0.25f, 1.0f, -1.0f, -0.0f, 1.0f, -1e-30f, std::nanf("")};
  for (size_t offset = 0; offset < 4; ++offset) {
    std::vector<float> source(offset, 0.5f);
    source.insert(source.end(), in.begin(), in.end());
    std::vector<float> out(source.size() + 1, 9.0f);
    OvClipToUnit(out.data(), source.data(), source.size());
    for (size_t i = 0; i < in.size(); ++i) {
      const float got = out[offset + i];
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(std::isnan(got)) << "offset " << offset << " value " << i;
      } else {
        EXPECT_EQ(got, expected[i]) << "offset " << offset << " value " << i;
        EXPECT_EQ(std::signbit(got), std::signbit(expected[i])) << "offset " << offset << " value " << i;
      }
    }
    EXPECT_EQ(out.back(), 9.0f) << "wrote past the count at offset " << offset;
  }
}

}  // namespace
