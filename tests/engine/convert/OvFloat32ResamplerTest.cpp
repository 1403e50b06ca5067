#include "engine/convert/OvFloat32Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kOut = 352800;
// 0.1 s of output: 10 Hz bins, so every tone below (multiples of 10 Hz) and its alias sit on a bin.
constexpr size_t kWindow = kOut / 10;
// Output skipped first: the abrupt start of a tone must have left the filter.
constexpr size_t kSettle = kOut / 4;

// The first `count` draws of the dither below, which is the same sequence in every run: drawn once
// and kept, since drawing it anew for every tone took a third of these tests' time in the
// unoptimised test build.
const double* ditherSteps(size_t count) {
  static std::vector<double> steps;
  static std::mt19937 random(7);
  // Scaled by hand: the library's uniform distribution takes a logarithm per draw.
  while (steps.size() < count) steps.push_back((double(random()) / 4294967296.0 - 0.5) / (1 << 24));
  return steps.data();
}

// Runs a sine of `amplitude` at toneHz through a resampler from ratio × 352800 Hz and returns the
// complex DFT of one 0.1 s window of output at binHz, scaled so that a sine of amplitude a has
// magnitude a and phase that of cos (relative to the window's start).
std::complex<double> toneThrough(uint32_t ratio, bool high, double toneHz, double binHz, double amplitude,
                                 double* windowStartSeconds = nullptr) {
  OvFloat32Resampler resampler(kOut * ratio, kOut);
  EXPECT_TRUE(resampler.isValid());
  resampler.setHighQuality(high);
  const double inRate = double(kOut) * ratio;
  std::vector<float> block(4096);
  std::vector<float> out;
  OvAudioBufferSet set;
  uint64_t n = 0;
  // A dither of about one float step (two draws a sample) turns the rounding of the input into
  // white noise far below the levels measured here, instead of harmonics of the tone's period that
  // could hit a bin.
  while (out.size() < kSettle + kWindow) {
    // Indexed through pointers: vector iterators are calls of their own unoptimised.
    const size_t count = block.size();
    const double* dither = ditherSteps(2 * (n + count)) + 2 * n;
    float* samples = block.data();
    for (size_t i = 0; i < count; ++i, dither += 2)
      samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * toneHz * double(n++) / inRate) + dither[0] + dither[1]);
    const uint32_t bytes = resampler.convert(block.data(), uint32_t(block.size() * 4), &set);
    out.insert(out.end(), set.floatData(0).begin(), set.floatData(0).begin() + bytes / 4);
  }
  if (windowStartSeconds) *windowStartSeconds = double(kSettle) / kOut;
  std::complex<double> sum = 0;
  for (size_t i = 0; i < kWindow; ++i)
    sum += double(out[kSettle + i]) * std::polar(1.0, -2 * std::numbers::pi * binHz * double(i) / kOut);
  return sum * 2.0 / double(kWindow);
}

double aliasOf(double toneHz) {
  double a = std::fmod(toneHz, double(kOut));
  return a > kOut / 2.0 ? kOut - a : a;
}

struct QualityCase {
  bool high;
  double stopbandDb;
};

class Float32ResamplerQuality : public ::testing::TestWithParam<QualityCase> {};

// The worst alias of tones spread over the stopband (just above the output's Nyquist frequency up
// to the input's) stays below the quality's attenuation.
TEST_P(Float32ResamplerQuality, StopbandMeetsItsAttenuation) {
  const auto [high, stopbandDb] = GetParam();
  for (uint32_t ratio : {2u, 4u, 8u}) {
    const double nyquistIn = kOut * ratio / 2.0;
    double worst = 1e9;
    for (double tone : {kOut / 2.0 + 130, kOut / 2.0 + 2210, kOut * 0.75 + 70, kOut - 1730.0, kOut * 1.5 + 310, kOut * 3.0 - 2470,
                        nyquistIn - 990}) {
      if (tone >= nyquistIn) continue;
      const double level = std::abs(toneThrough(ratio, high, tone, aliasOf(tone), 0.9));
      const double attenuation = 20 * std::log10(0.9 / level);
      worst = std::min(worst, attenuation);
    }
    std::printf("ratio %u, %s quality: worst stopband attenuation %.1f dB\n", ratio, high ? "high" : "normal", worst);
    EXPECT_GE(worst, stopbandDb) << "ratio " << ratio;
  }
}

// Tones up to 0.98 of the output's Nyquist frequency pass flat, and in phase with the input at the
// matching output instant: the delay is the same for every frequency (linear phase) and the
// converter takes it out.
TEST_P(Float32ResamplerQuality, PassbandIsFlatAndLinearPhase) {
  const bool high = GetParam().high;
  for (uint32_t ratio : {2u, 4u, 8u}) {
    double lowest = 1e9, highest = -1e9, worstPhase = 0;
    for (double tone : {20.0, 1000.0, 10000.0, 50000.0, 100000.0, 150000.0, 165000.0, 172870.0}) {
      double start = 0;
      const auto bin = toneThrough(ratio, high, tone, tone, 0.5, &start);
      const double gainDb = 20 * std::log10(std::abs(bin) / 0.5);
      lowest = std::min(lowest, gainDb);
      highest = std::max(highest, gainDb);
      // sin(wt) = cos(wt - pi/2): expected phase at the window start.
      const double expected = 2 * std::numbers::pi * tone * start - std::numbers::pi / 2;
      worstPhase = std::max(worstPhase, std::abs(std::arg(bin * std::polar(1.0, -expected))));
    }
    std::printf("ratio %u, %s quality: passband %+.6f .. %+.6f dB, worst phase error %.2e rad\n", ratio,
                high ? "high" : "normal", lowest, highest, worstPhase);
    EXPECT_GT(lowest, -0.001) << "ratio " << ratio;
    EXPECT_LT(highest, 0.001) << "ratio " << ratio;
    EXPECT_LT(worstPhase, 1e-3) << "ratio " << ratio;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Float32ResamplerQuality,
                         ::testing::Values(QualityCase{false, 136.45}, QualityCase{true, 180.15}),
                         [](const auto& info) { return std::string(info.param.high ? "High" : "Normal"); });

// 705600 → 352800 in 4096-sample calls: fewer while the filter fills, then 2048 every call. The
// other quality's converter has not seen the earlier samples, so switching fills again.
TEST(Float32Resampler, HalvesInSteadyStateAndSwitchingQualityRefills) {
  OvFloat32Resampler resampler(705600, kOut);
  ASSERT_TRUE(resampler.isValid());
  std::vector<float> block(4096, 0.25f);
  OvAudioBufferSet set;
  const uint32_t first = resampler.convert(block.data(), 4096 * 4, &set);
  EXPECT_LT(first, 2048u * 4);
  EXPECT_EQ(set.count(), 1u);
  uint64_t total = first / 4;
  for (int i = 0; i < 20; ++i) total += resampler.convert(block.data(), 4096 * 4, &set) / 4;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(resampler.convert(block.data(), 4096 * 4, &set), 2048u * 4);
  EXPECT_LT(total, 21u * 2048);

  resampler.setHighQuality(true);
  EXPECT_LT(resampler.convert(block.data(), 4096 * 4, &set), 2048u * 4);
  for (int i = 0; i < 30; ++i) resampler.convert(block.data(), 4096 * 4, &set);
  EXPECT_EQ(resampler.convert(block.data(), 4096 * 4, &set), 2048u * 4);
  // A DC input comes out at its level once settled.
  EXPECT_NEAR(set.floatData(0)[100], 0.25f, 1e-6f);
  resampler.setHighQuality(false);
  EXPECT_EQ(resampler.convert(block.data(), 4096 * 4, &set), 2048u * 4);
}

TEST(Float32Resampler, RefusesRatesThatAreNotWholeMultiples) {
  for (auto [in, out] : {std::pair{705601u, kOut}, {176400u, kOut}, {0u, kOut}, {kOut, 0u}}) {
    OvFloat32Resampler resampler(in, out);
    EXPECT_FALSE(resampler.isValid()) << in << " -> " << out;
    float sample = 0;
    OvAudioBufferSet set;
    EXPECT_EQ(resampler.convert(&sample, 4, &set), 0u);
  }
  OvFloat32Resampler same(384000, 384000);
  EXPECT_TRUE(same.isValid());
  OvFloat32Resampler fortyEight(768000, 384000);
  EXPECT_TRUE(fortyEight.isValid());
}

}  // namespace

namespace {

// At the end of a stream the hold-back and the filter's tail come out: in total exactly
// input / ratio samples, the last ones still carrying the signal. Then the converter starts afresh.
TEST(Float32Resampler, DrainHandsOutTheWholeStream) {
  for (bool high : {false, true}) {
    OvFloat32Resampler resampler(4 * kOut, kOut);
    resampler.setHighQuality(high);
    std::vector<float> block(4096, -0.5f);
    OvAudioBufferSet set;
    uint64_t total = 0;
    for (int i = 0; i < 40; ++i) total += resampler.convert(block.data(), 4096 * 4, &set) / 4;
    const uint32_t tail = resampler.drain(&set) / 4;
    total += tail;
    EXPECT_EQ(total, 40u * 1024) << high;
    ASSERT_GT(tail, 1000u);
    EXPECT_NEAR(set.floatData(0)[tail - 1000], -0.5f, 1e-5f);
    EXPECT_LT(resampler.convert(block.data(), 4096 * 4, &set), 1024u * 4);
    resampler.reset();
    EXPECT_EQ(resampler.convert(block.data(), 4096 * 4, &set), 0u);
  }
}

}  // namespace
