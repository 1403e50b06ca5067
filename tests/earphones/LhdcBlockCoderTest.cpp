/*
 * Checks the block coder by running frames through it twice, first to estimate the size and then
 * to write, and comparing the two results, the bytes and the coder's own state. The fixture owns
 * one coder per test, and its code() helper makes both passes over the same samples and steps.
 * Most tests build a signal whose best coding can be worked out by hand, then look for it in the
 * header bytes or in the channel state the write pass leaves behind. The last test calls predictor
 * selection directly, without a coder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "earphones/lhdc/LhdcBlockCoder.h"

namespace {

// Floor on the block size in bytes. Blocks are also padded to a multiple of four, so the smallest
// one written with this floor is 108 bytes.
constexpr size_t kMinimumBlock96k = 106;

// One frame through the estimate and write passes.
struct CodedFrame {
  int estimated = 0;
  int written = 0;
  std::vector<uint8_t> bytes;
};

// gtest builds a new fixture for each test, so coder state never leaks between tests, though it
// does carry over between code() calls within one.
class LhdcBlockCoderTest : public ::testing::Test {
 protected:
  void SetUp() override { lhdc_blk_setup(&coder_, 24, 512, 0); }

  // Both vectors must hold at least the 512 samples given to setup, because only their raw
  // pointers are passed on and no length goes with them.
  CodedFrame code(const std::vector<int32_t>& left, const std::vector<int32_t>& right, LhdcStep s0 = {0, 1},
                  LhdcStep s1 = {0, 1}, int decimation = 1, size_t minimum = kMinimumBlock96k) {
    const int32_t* samples[2] = {left.data(), right.data()};
    const int shifts[2] = {s0.shift, s1.shift};
    const int fines[2] = {s0.fine, s1.fine};
    CodedFrame f;
    // The non-zero fill makes any byte the coder skips visible, so a test that expects zero
    // padding proves the padding was really written.
    f.bytes.assign(4096, 0xEE);
    // The estimate has to run first with the same arguments, since the write pass builds on it.
    f.estimated = lhdc_blk_frame(&coder_, samples, shifts, fines, decimation, f.bytes.data(), f.bytes.size(), true,
                                 minimum);
    f.written = lhdc_blk_frame(&coder_, samples, shifts, fines, decimation, f.bytes.data(), f.bytes.size(), false,
                               minimum);
    // After a failed write the buffer keeps its full 4096 bytes, so callers check written before
    // they read the block.
    if (f.written > 0) f.bytes.resize(f.written);
    return f;
  }

  // The size is 13 bits wide: the low five bits of byte 1, then byte 2. A size of 268 is stored as
  // 1 and 0x0C.
  static size_t headerSize(const std::vector<uint8_t>& b) { return ((b[1] & 0x1F) << 8) | b[2]; }

  LhdcBlockCoder coder_;
};

TEST_F(LhdcBlockCoderTest, ConstantChannelsGiveTheMinimumBlock) {
  const auto f = code(std::vector<int32_t>(512, 1000), std::vector<int32_t>(512, -5));
  ASSERT_EQ(f.written, 108);
  EXPECT_EQ(f.estimated, f.written);
  // Six header bytes are followed by each constant as three big-endian bytes: 1000 is 00 03 E8 and
  // -5 is FF FF FB in two's complement.
  const std::vector<uint8_t> head = {'L', 0x80, 108, 0x00, 0x01, 0x01, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFB};
  EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + 12), head);
  for (size_t i = 12; i < f.bytes.size(); ++i) ASSERT_EQ(f.bytes[i], 0) << i;
}

TEST_F(LhdcBlockCoderTest, RampUsesSecondOrderWithTwoWarmUpSamples) {
  std::vector<int32_t> ramp(512);
  for (int j = 0; j < 512; ++j) ramp[j] = j;
  const auto f = code(ramp, std::vector<int32_t>(512, 5));
  ASSERT_GT(f.written, 0);
  EXPECT_EQ(f.bytes[1] & 0x60, 0);                      // no stereo difference
  EXPECT_EQ(f.bytes[3], (2 + 2) << 4 | 0);              // order 2, then a constant channel
  EXPECT_EQ(f.bytes[6] & 0x80, 0x80);                   // warm-up of the predictor's order
  EXPECT_EQ(coder_.channel[0].warmup, 2);
  // The ramp's first difference is always 1, so its second difference is 0. Checking starts at 2
  // because the first two samples are the warm-up.
  for (int j = 2; j < 512; ++j) ASSERT_EQ(coder_.channel[0].residuals[j], 0) << j;
}

TEST_F(LhdcBlockCoderTest, IdenticalChannelsCodeAZeroDifference) {
  std::vector<int32_t> sine(512);
  for (int j = 0; j < 512; ++j) sine[j] = static_cast<int32_t>(100000 * std::sin(j * 0.05));
  const auto f = code(sine, sine);
  ASSERT_GT(f.written, 0);
  // Bits 5 and 6 of byte 1 hold the stereo mode. Byte 3 holds channel 0's type in its high half
  // and channel 1's in its low half.
  EXPECT_EQ((f.bytes[1] >> 5) & 3, kLhdcStereoReplace0);
  EXPECT_EQ(f.bytes[3] >> 4, kLhdcTypeConstant);
  EXPECT_GE(f.bytes[3] & 0xF, kLhdcTypePredictorBase);
  // The difference constant takes a sample's width, as every constant does.
  EXPECT_EQ(coder_.channel[0].codedBytes, 3u);
  EXPECT_EQ(f.estimated, f.written);
}

// A mono recording (both channels the same) as a receiver reads the block byte by byte: channel
// 0 becomes the all-zero difference, a constant of three bytes, and channel 1 follows at once.
TEST_F(LhdcBlockCoderTest, MonoFrameFollowsTheLayoutByteForByte) {
  std::vector<int32_t> mono(512);
  for (int j = 0; j < 512; ++j) mono[j] = (j % 2) * 4;  // 0, 4, 0, 4, ...
  const auto f = code(mono, mono);
  // Channel 1 by order 0 (the samples themselves), no warm-up, Rice k = 2: zigzag 0 is "1 00"
  // and zigzag 8 is "001 00", so each pair of samples is the byte 10000100.
  std::vector<uint8_t> expected = {'L',
                                   0x80 | (kLhdcStereoReplace0 << 5) | (268 >> 8),
                                   268 & 0xFF,
                                   (kLhdcTypeConstant << 4) | kLhdcTypePredictorBase,
                                   0x01,
                                   0x01,
                                   0x00, 0x00, 0x00,  // channel 0: the difference 0, in 3 bytes
                                   0x02};             // channel 1: k = 2, warm-up of one sample or none
  // Each pair takes 3 + 5 bits, so 512 samples fill 256 bytes. With the 10 bytes before them and 2
  // of padding, that makes 268.
  for (int sb = 0; sb < 8; ++sb) expected.insert(expected.end(), 32, 0x84);
  expected.insert(expected.end(), 2, 0x00);  // padded to a multiple of four
  ASSERT_EQ(f.written, 268);
  EXPECT_EQ(f.estimated, f.written);
  EXPECT_EQ(f.bytes, expected);
}

TEST_F(LhdcBlockCoderTest, DifferenceTakesTheSmallerStep) {
  std::vector<int32_t> a(512), b(512);
  for (int j = 0; j < 512; ++j) {
    a[j] = static_cast<int32_t>(400000 * std::sin(j * 0.03));
    b[j] = a[j] + 6;
  }
  // Channel 0 has the finer step, 2, and the channels differ by 6, so the quantized difference
  // stays near 3 and is cheap to code.
  const auto f = code(a, b, {0, 2}, {4, 3});
  ASSERT_GT(f.written, 0);
  ASSERT_EQ((f.bytes[1] >> 5) & 3, kLhdcStereoReplace1);
  EXPECT_EQ(f.bytes[4], f.bytes[5]);  // channel 1 carries channel 0's step
  // The quantized field still holds the channel's own values, not the difference that is sent. The
  // division truncates toward zero, as the coder must for negative samples.
  for (int j = 0; j < 512; ++j) ASSERT_EQ(coder_.channel[1].quantized[j], b[j] / 2) << j;
}

std::vector<int32_t> noise(uint32_t seed, double amplitude) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0, amplitude);
  std::vector<int32_t> v(512);
  // Clamping to the signed 24-bit range comes before the cast, because converting a double that
  // does not fit int32_t is undefined.
  for (auto& x : v) x = static_cast<int32_t>(std::clamp(g(rng), -8388608.0, 8388607.0));
  return v;
}

TEST_F(LhdcBlockCoderTest, FullScaleNoiseFallsBackToVerbatim) {
  // Separate seeds keep the channels independent. Their difference is then wider than either one,
  // so no stereo mode pays off.
  const auto f = code(noise(1, 4e6), noise(2, 4e6));
  ASSERT_EQ(f.written, 3080);  // 6 + 2 × 3 × 512, padded to four
  EXPECT_EQ(f.bytes[3], kLhdcTypeVerbatim << 4 | kLhdcTypeVerbatim);
  EXPECT_EQ(f.bytes[1] & 0x60, 0);
}

TEST_F(LhdcBlockCoderTest, EstimateMatchesWrittenSizeAcrossSignals) {
  struct Case {
    const char* name;
    std::vector<int32_t> left, right;
    LhdcStep s0, s1;
    int decimation;
  };
  std::vector<int32_t> square(512), impulse(512, 0), sine(512), quiet = noise(5, 30);
  for (int j = 0; j < 512; ++j) {
    // Each jump spans 16777215, more than a signed 24-bit value can hold, which stresses the width
    // of the residuals.
    square[j] = (j / 16) % 2 ? 8388607 : -8388608;
    sine[j] = static_cast<int32_t>(2e6 * std::sin(j * 0.2));
  }
  impulse[100] = 8388607;
  // With opposite signs the difference has twice the amplitude of either channel.
  std::vector<int32_t> inverted(sine);
  for (auto& x : inverted) x = -x;
  const Case cases[] = {
      {"square", square, square, {0, 1}, {0, 1}, 1},
      {"impulse", impulse, std::vector<int32_t>(512, 0), {0, 1}, {0, 1}, 1},
      {"inverted", sine, inverted, {5, 2}, {5, 2}, 1},
      {"quiet noise", quiet, noise(6, 30), {0, 1}, {0, 3}, 1},
      {"noise coarse", noise(7, 1e5), noise(8, 1e5), {12, 7}, {10, 0}, 1},
      {"decimated", sine, noise(9, 1e3), {3, 0}, {0, 1}, 2},
  };
  // Enough frames that the split mode is measured (every twelfth predicted channel).
  for (int round = 0; round < 4; ++round) {
    // The coder is not reset between cases, so each frame meets the state left by the ones before
    // it.
    for (const auto& c : cases) {
      const auto f = code(c.left, c.right, c.s0, c.s1, c.decimation);
      ASSERT_GT(f.written, 0) << c.name;
      EXPECT_EQ(f.estimated, f.written) << c.name;
      EXPECT_EQ(headerSize(f.bytes), static_cast<size_t>(f.written)) << c.name;
      EXPECT_EQ(f.written % 4, 0) << c.name;
      EXPECT_GE(f.written, static_cast<int>(kMinimumBlock96k)) << c.name;
      EXPECT_EQ((f.bytes[1] & 0x80) != 0, c.decimation == 1) << c.name;
    }
  }
}

TEST_F(LhdcBlockCoderTest, RejectsAZeroStepAndAWriteWithoutEstimate) {
  std::vector<int32_t> z(512, 0);
  uint8_t out[4096];
  const int32_t* samples[2] = {z.data(), z.data()};
  const int shifts[2] = {0, 0};
  // Only channel 0 has a zero step; one bad channel is enough to refuse the whole frame.
  const int fines[2] = {0, 1};
  EXPECT_EQ(lhdc_blk_frame(&coder_, samples, shifts, fines, 1, out, sizeof out, false, 106), -1);
  EXPECT_EQ(lhdc_blk_frame(&coder_, samples, shifts, fines, 1, out, sizeof out, true, 106), -1);
  const int ok[2] = {1, 1};
  // Two constant channels need just 12 bytes, but the floor of 106 applies, so 64 bytes of room is
  // too little.
  EXPECT_EQ(lhdc_blk_frame(&coder_, samples, shifts, ok, 1, out, 64, true, 106), -1);  // no room
}

TEST(LhdcPredictor, ChoosesOrdersByCost) {
  struct Case {
    const char* name;
    std::vector<int32_t> x;
    int type;
    int warmup;
  };
  std::vector<int32_t> constant(512, 42), ramp(512), parabola(512), alternating(512);
  for (int j = 0; j < 512; ++j) {
    ramp[j] = 3 * j - 700;
    // The differences of j * j are 2j + 1, then 2, then 0, so order 3 is the first to leave
    // nothing.
    parabola[j] = j * j;
    // Every further order doubles the residual, from 1000 to 2000 to 4000, so order 0 is cheapest.
    alternating[j] = j % 2 ? 1000 : -1000;
  }
  const Case cases[] = {
      {"constant", constant, kLhdcTypeConstant, 0},
      {"ramp", ramp, kLhdcTypePredictorBase + 2, 2},
      {"parabola", parabola, kLhdcTypePredictorBase + 3, 3},
      {"alternating", alternating, kLhdcTypePredictorBase + 0, 0},
  };
  // One result object serves all cases, so each call has to set both type and warmup afresh.
  LhdcPredictor p;
  for (const auto& c : cases) {
    lhdcSelectPredictor(c.x.data(), 512, p);
    EXPECT_EQ(p.type, c.type) << c.name;
    EXPECT_EQ(p.warmup, c.warmup) << c.name;
  }
}

}  // namespace
