#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "earphones/lhdc/LhdcEncoder.h"
#include "support/TestSupport.h"

namespace {

struct EncoderDeleter {
  void operator()(FFT_block_s* e) const { lhdc_enc_free(e); }
};
using Encoder = std::unique_ptr<FFT_block_s, EncoderDeleter>;

Encoder makeEncoder(int rate, int bits, int kbps) {
  Encoder e(lhdc_enc_new());
  lhdc_enc_setup(e.get(), rate, bits, 2, 512, 16384, kbps * 125, 0);
  return e;
}

// Interleaved little-endian PCM of one frame.
std::vector<uint8_t> pcm(const std::vector<int32_t>& left, const std::vector<int32_t>& right, int bits) {
  std::vector<uint8_t> out;
  for (size_t j = 0; j < left.size(); ++j)
    for (int32_t v : {left[j], right[j]})
      for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  return out;
}

TEST(LhdcEncoderRate, TargetsFollowTheBitRate) {
  struct Case {
    int rate, kbps, target, limit, tolerance, ring, window, decimation, minimum;
  };
  const Case cases[] = {
      {96000, 660, 440, 484, 880, 16, 7040, 1, 106},
      {96000, 400, 266, 292, 532, 16, 4256, 2, 106},
      {96000, 601, 400, 440, 800, 16, 6400, 1, 106},
      {48000, 660, 880, 968, 1760, 16, 14080, 1, 213},
      {44100, 660, 957, 1052, 1914, 16, 15312, 1, 232},
      {96000, 1100, 733, 806, 1466, 16, 11728, 1, 106},
  };
  for (const auto& c : cases) {
    auto e = makeEncoder(c.rate, 24, c.kbps);
    EXPECT_EQ(e->targetBytes, c.target) << c.kbps;
    EXPECT_EQ(e->limitBytes, c.limit) << c.kbps;
    EXPECT_EQ(e->tolerance, c.tolerance) << c.kbps;
    EXPECT_EQ(e->ringLength, c.ring) << c.kbps;
    EXPECT_EQ(e->windowTarget, c.window) << c.kbps;
    EXPECT_EQ(e->decimation, c.decimation) << c.kbps;
    EXPECT_EQ(e->minimumBlockBytes, c.minimum) << c.rate;
    EXPECT_EQ(e->level, 15);
  }
}

TEST(LhdcEncoderFrames, SilenceGetsStepOneAndTheMinimumBlock) {
  auto e = makeEncoder(96000, 24, 660);
  const std::vector<int32_t> zero(512, 0);
  const auto in = pcm(zero, zero, 24);
  std::vector<uint8_t> out(4096);
  ASSERT_EQ(lhdc_enc_encode(e.get(), in.data(), 512, 0, out.data(), out.size()), 108);
  const auto probe = lhdc_enc_last_frame(e.get());
  for (int c = 0; c < 2; ++c) EXPECT_EQ(probe.step[c], (LhdcStep{0, 1}));
  // Each group of four leaves reversed: "L" is the fourth byte.
  EXPECT_EQ(out[3], 'L');
  EXPECT_EQ(out[1], 108);  // the size's low byte, third before reversal
  EXPECT_EQ(out[0], 0x00);  // channel types
}

TEST(LhdcEncoderFrames, BadCallsAreRefused) {
  auto e = makeEncoder(96000, 24, 660);
  std::vector<uint8_t> in(512 * 6, 0), out(4096);
  EXPECT_EQ(lhdc_enc_encode(e.get(), in.data(), 0, 0, out.data(), out.size()), 0);
  EXPECT_EQ(lhdc_enc_encode(e.get(), in.data(), 512, 0, out.data(), 3071), -1);
  EXPECT_EQ(lhdc_enc_free(nullptr), -1);
  lhdc_enc_set_quality(e.get(), 16);
  EXPECT_EQ(e->level, 15);
  lhdc_enc_set_quality(e.get(), 3);
  EXPECT_EQ(e->level, 3);
  EXPECT_EQ(e->cutoffHz, 14700);
}

TEST(LhdcEncoderFrames, ShortFrameIsPaddedWithSilence) {
  auto e = makeEncoder(48000, 16, 660);
  std::vector<int32_t> left(100, 1234), right(100, -1234);
  const auto in = pcm(left, right, 16);
  std::vector<uint8_t> out(4096);
  ASSERT_GT(lhdc_enc_encode(e.get(), in.data(), 100, 0, out.data(), out.size()), 0);
  const auto probe = lhdc_enc_last_frame(e.get());
  EXPECT_EQ(probe.input[0][99], 1234);
  EXPECT_EQ(probe.input[0][100], 0);
  EXPECT_EQ(probe.input[1][511], 0);
}

TEST(LhdcStepSearchTable, BoundsPickTheStep) {
  struct Case {
    double a, b;
    LhdcStep step;
  };
  const Case cases[] = {
      {0, 0.01, {0, 1}},          // both below N[0]
      {0.5, 1e9, {0, 3}},         // a ≤ n[3] = 0.75
      {1e9, 2.0, {0, 5}},         // b < n[5] = 2.08
      {1e30, 1e30, {23, 7}},      // nothing stops it: the coarsest step
      {300, 1e9, {5, 7}},         // N[5] = 330.75; e = 63 + 4k: 59² ... up to 91²/12 = 690
      {20000, 1e9, {8, 7}},       // N[8] = 21760.75
  };
  for (const auto& c : cases) EXPECT_EQ(lhdcStepSearch(c.a, c.b, 0), c.step) << c.a << " " << c.b;
}

TEST(LhdcStepValues, PairsAndValuesAgree) {
  struct Case {
    int64_t value;
    LhdcStep step;
  };
  const Case cases[] = {{1, {0, 1}}, {7, {0, 7}}, {8, {3, 0}}, {15, {3, 7}}, {16, {4, 0}}, {23, {4, 3}}, {24, {4, 4}},
                        {1000, {9, 7}}, {1 << 20, {20, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(lhdcStepFromValue(c.value), c.step) << c.value;
    EXPECT_LE(lhdcStepValue(c.step), c.value);
  }
}

// The weighting tables are ours (the stream needs only a positive weight per bin); these values
// freeze them, since every step choice depends on them.
TEST(LhdcWeighting, PublishedTablesStayAsTheyAre) {
  struct Case {
    int rate;
    int bin;
    double value;
  };
  const Case cases[] = {
      {96000, 1, 2.56e-7 * 375.0 * 375.0},   {96000, 2, 2.56e-7 * 750.0 * 750.0},
      {96000, 128, 2.56e-7 * 48000.0 * 48000.0}, {48000, 10, 2.56e-7 * 1875.0 * 1875.0},
      {44100, 10, 2.56e-7 * 1722.65625 * 1722.65625},
      {44100, 128, 2.56e-7 * 22050.0 * 22050.0 * 0.1},
      {44100, 110, 2.56e-7 * 18949.21875 * 18949.21875 * (1 - 0.9 * std::pow((18949.21875 - 16000) / 6050, 2))},
      {88200, 7, 2.56e-7 * 2625.0 * 2625.0},  // any other rate: the 96000 table
  };
  for (const auto& c : cases) EXPECT_NEAR(lhdcWeightingTable(c.rate)[c.bin], c.value, c.value * 1e-12) << c.rate;
  for (int rate : {44100, 48000, 96000})
    for (int k = 1; k <= 128; ++k) ASSERT_GT(lhdcWeightingTable(rate)[k], 0) << rate << " " << k;
}

class LhdcQualityFile : public ::testing::Test {
 protected:
  std::string write(const std::string& text) {
    const auto path = testsupport::testHome() / "quality.txt";
    testsupport::writeFile(path, text);
    return path.string();
  }
  static std::string rows(int count, const char* row = "3.5,16000,20,8,-100") {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(row) + "\n";
    return s;
  }
};

TEST_F(LhdcQualityFile, AcceptsThirtyTwoValidRows) {
  auto e = makeEncoder(96000, 24, 660);
  ASSERT_EQ(lhdc_enc_load_quality(e.get(), write(rows(31) + "2,12000,5,0.5,-150\n")), 0);
  EXPECT_EQ(e->quality[31], (LhdcQualityRow{2, 12000, 5, 0.5f, -150}));
  EXPECT_EQ(e->quality[0], (LhdcQualityRow{3.5f, 16000, 20, 8, -100}));
}

TEST_F(LhdcQualityFile, ABadFileLeavesTheBuiltInTables) {
  const std::pair<const char*, std::string> cases[] = {
      {"broken 24-bit row", rows(16) + "3,14500,x,1,-80\n" + rows(15)},
      {"too few rows", rows(20)},
      {"cutoff past half of 96 kHz", rows(16) + "3,60000,100,32,-86\n" + rows(15)},
      {"cutoff below the low bin", rows(5) + "3,8000,100,32,-86\n" + rows(26)},
      {"huge divisor", rows(16) + "400,14500,100,32,-86\n" + rows(15)},
      {"positive floor", rows(31) + "3,14500,100,32,5\n"},
      {"zero factor", rows(31) + "3,14500,0,32,-86\n"},
      {"not a number", rows(31) + "nan,14500,1,32,-86\n"},
      {"extra field", rows(31) + "3,14500,1,32,-86,9\n"},
  };
  for (const auto& [name, text] : cases) {
    auto e = makeEncoder(96000, 24, 660);
    e->quality[3].cutoff = 1;  // must be restored too
    EXPECT_EQ(lhdc_enc_load_quality(e.get(), write(text)), -1) << name;
    EXPECT_EQ(e->quality, lhdcBuiltInQuality()) << name;
  }
  auto e = makeEncoder(96000, 24, 660);
  EXPECT_EQ(lhdc_enc_load_quality(e.get(), (testsupport::testHome() / "missing.txt").string()), -1);
}

// Pink noise (white noise through a filter of -3 dB per octave), per channel.
class PinkNoise {
 public:
  explicit PinkNoise(uint32_t seed) : rng_(seed) {}
  int32_t next(double scale) {
    const double w = white_(rng_);
    b_[0] = 0.99886 * b_[0] + w * 0.0555179;
    b_[1] = 0.99332 * b_[1] + w * 0.0750759;
    b_[2] = 0.96900 * b_[2] + w * 0.1538520;
    b_[3] = 0.86650 * b_[3] + w * 0.3104856;
    b_[4] = 0.55000 * b_[4] + w * 0.5329522;
    b_[5] = -0.7616 * b_[5] - w * 0.0168980;
    const double s = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362;
    b_[6] = w * 0.115926;
    return static_cast<int32_t>(std::clamp(s * scale, -8388608.0, 8388607.0));
  }

 private:
  std::mt19937 rng_;
  std::normal_distribution<double> white_{0, 1};
  double b_[7] = {};
};

// Even at level 0 the analysis step codes this noise at about twice the budget, so every frame
// starts from a quarter of the previous step and doubles back: the step moves by factors of two,
// one bit per sample (about 128 bytes a frame), and settles where the halved step no longer fits,
// with frames of 344 to 484 bytes and a mean near 388, about 12 % under the target.
TEST(LhdcRateControl, PinkNoiseAt660KbpsStaysWithinTheBudget) {
  auto e = makeEncoder(96000, 24, 660);
  PinkNoise left(3), right(4);
  const int frames = 96000 * 10 / 512;
  // The stream starts from a step of 1; a frame may grow the steps at most fourfold.
  const int settlingFrames = 16;
  std::vector<uint8_t> out(4096);
  std::vector<int32_t> l(512), r(512);
  double total = 0;
  int largestSettled = 0;
  for (int f = 0; f < frames; ++f) {
    for (int j = 0; j < 512; ++j) {
      l[j] = left.next(3e4);
      r[j] = right.next(3e4);
    }
    const auto in = pcm(l, r, 24);
    const int size = lhdc_enc_encode(e.get(), in.data(), 512, 0, out.data(), out.size());
    ASSERT_GT(size, 0);
    ASSERT_LE(size, 4096);
    total += size;
    if (f >= settlingFrames) largestSettled = std::max(largestSettled, size);
    ASSERT_GE(e->level, 0);
    ASSERT_LE(e->level, 15);
  }
  const double mean = total / frames;
  EXPECT_LE(mean, 440 * 1.03);
  EXPECT_GE(mean, 440 * 0.85);
  EXPECT_LE(largestSettled, e->limitBytes);
}

// Noise at full scale in 16 bits, far over a small budget: its analysis steps lie past the shift
// of bits - 8. A frame over the limit still doubles them once (at most to four times the previous
// frame's step) and then stops at that bound without estimating again. The analysis step is read
// from a twin encoder at a budget nothing exceeds, held at the same quality level and fed the same
// frames (the analysis depends on neither the budget nor the previous step).
TEST(LhdcRateControl, StepsPastTheShiftBoundDoubleOnceAndStopWithoutAReestimate) {
  auto tight = makeEncoder(48000, 16, 128);
  auto roomy = makeEncoder(48000, 16, 20000);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> full(-32768, 32767);
  std::vector<uint8_t> out(4096);
  std::vector<int32_t> l(512), r(512);
  int checked = 0;
  for (int f = 0; f < 40; ++f) {
    for (int j = 0; j < 512; ++j) {
      l[j] = full(rng);
      r[j] = full(rng);
    }
    const auto in = pcm(l, r, 16);
    lhdc_enc_set_quality(tight.get(), 0);
    lhdc_enc_set_quality(roomy.get(), 0);
    std::array<int64_t, 2> previous{};
    for (int c = 0; c < 2; ++c) previous[c] = tight->channel[c].previousStep;
    ASSERT_GT(lhdc_enc_encode(roomy.get(), in.data(), 512, 0, out.data(), out.size()), 0);
    ASSERT_EQ(roomy->lastReestimates, 0) << "the twin must never need the rate control";
    const auto analysed = lhdc_enc_last_frame(roomy.get()).step;
    ASSERT_GT(lhdc_enc_encode(tight.get(), in.data(), 512, 0, out.data(), out.size()), 0);
    const auto coded = lhdc_enc_last_frame(tight.get()).step;
    bool pastBound = true;
    std::array<int64_t, 2> expected{};
    for (int c = 0; c < 2; ++c) {
      const int64_t start = std::max(lhdcStepValue(analysed[c]), std::max<int64_t>(previous[c] / 4, 1));
      pastBound = pastBound && analysed[c].shift >= 8 && start < 4 * previous[c];
      expected[c] = std::min(2 * start, 4 * previous[c]);
    }
    if (!pastBound) continue;
    SCOPED_TRACE(f);
    ++checked;
    for (int c = 0; c < 2; ++c) EXPECT_EQ(lhdcStepValue(coded[c]), expected[c]) << "channel " << c;
    EXPECT_EQ(tight->lastReestimates, 0);
  }
  EXPECT_GE(checked, 5);
}

// A quiet passage lets the level climb back, one level per ten calm frames.
TEST(LhdcRateControl, LevelRecoversAfterALoudPassage) {
  auto e = makeEncoder(96000, 24, 660);
  PinkNoise left(5), right(6);
  std::vector<uint8_t> out(4096);
  std::vector<int32_t> l(512), r(512);
  auto run = [&](int frames, double scale) {
    for (int f = 0; f < frames; ++f) {
      for (int j = 0; j < 512; ++j) {
        l[j] = left.next(scale);
        r[j] = right.next(scale);
      }
      const auto in = pcm(l, r, 24);
      ASSERT_GT(lhdc_enc_encode(e.get(), in.data(), 512, 0, out.data(), out.size()), 0);
    }
  };
  run(40, 3e4);
  EXPECT_EQ(e->level, 0);
  run(30, 0);
  EXPECT_GE(e->level, 2);
  EXPECT_LE(e->level, 3);
}

}  // namespace
