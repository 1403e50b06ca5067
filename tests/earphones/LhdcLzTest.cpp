/*
 * Pins the byte streams of the LZ compressor, the Rice coder and the bit writer. An LZ stream
 * alternates a literal run (count, then bytes) with a match (length, then distance) and ends with
 * a literal run. The size function has to predict the compressor's output without producing it, so
 * the two are compared on the same inputs.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "earphones/lhdc/LhdcBitWriter.h"
#include "earphones/lhdc/LhdcBlockCoder.h"
#include "earphones/lhdc/LhdcLz.h"

namespace {

std::vector<uint8_t> lzCompress(const std::vector<uint8_t>& in, size_t capacity = 4096) {
  // The buffer starts at full capacity and shrinks to the returned size, so a result of 0 becomes
  // an empty vector.
  std::vector<uint8_t> out(capacity);
  out.resize(lhdc_lz_compress(in.data(), in.size(), out.data(), out.size()));
  return out;
}

TEST(LhdcLz, RunOfOneByteValue) {
  const std::vector<uint8_t> in(300, 0x5A);
  // One literal, a match of 255 at distance 1, an empty run, a match of 41 at distance 1 and three
  // tail literals: 1 + 255 + 0 + 41 + 3 = 300.
  const std::vector<uint8_t> expected = {0x01, 0x5A, 0xFF, 0x01, 0x00, 0x29, 0x01, 0x03, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(lzCompress(in), expected);
  EXPECT_EQ(lhdc_lz_size(in.data(), in.size(), 100), expected.size());
}

TEST(LhdcLz, ShortInputOrNoRoomGivesZero) {
  const std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_EQ(lzCompress(three).size(), 0u);
  const std::vector<uint8_t> run(300, 7);
  // A run of 300 equal bytes needs 11 bytes, so a capacity of 10 is one short and gives 0 rather
  // than a cut stream.
  EXPECT_EQ(lzCompress(run, 10).size(), 0u);
  EXPECT_EQ(lhdc_lz_size(run.data(), run.size(), 10), 0u);
}

TEST(LhdcLz, LongLiteralRunsAndFarMatches) {
  // The fixed seed keeps the noise identical on each run, which the exact offsets below depend on.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(600);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  // 300 random bytes, then a repeat of 40 of them from 300 bytes back (distance over 255).
  std::vector<uint8_t> in(noise.begin(), noise.begin() + 300);
  in.insert(in.end(), noise.begin() + 10, noise.begin() + 50);
  in.insert(in.end(), {9, 9, 9});
  const auto out = lzCompress(in);
  ASSERT_GT(out.size(), 0u);
  // A first run of 255 literals, then "no match" and a run of 45 literals before the match.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[256], 0);
  EXPECT_EQ(out[257], 45);
  const size_t match = 258 + 45;
  EXPECT_EQ(out[match], 40);            // length
  EXPECT_EQ(out[match + 1], 255);       // distance 290 = 255 + 35
  EXPECT_EQ(out[match + 2], 290 - 255);
  EXPECT_EQ(out[match + 3], 3);  // the three-byte tail
  EXPECT_EQ(out.size(), match + 4 + 3);
}

TEST(LhdcLz, SizeAgreesWithCompressionOnVariedInputs) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> in(4 + rng() % 1500);
    const int alphabet = 1 + static_cast<int>(rng() % 6);
    for (auto& b : in) b = static_cast<uint8_t>(rng() % alphabet);
    const auto out = lzCompress(in, 8192);
    EXPECT_EQ(lhdc_lz_size(in.data(), in.size(), 8192), out.size()) << "round " << round;
    if (!out.empty()) {
      // One byte less than needed must give 0. The check for an empty result keeps size() - 1 from
      // wrapping around.
      EXPECT_EQ(lhdc_lz_size(in.data(), in.size(), out.size() - 1), 0u);
    }
  }
}

std::vector<uint8_t> riceBits(uint32_t z, int k) {
  uint8_t buf[64] = {};
  LhdcBitWriter w(buf, sizeof buf);
  EXPECT_TRUE(w.rice(z, k));
  EXPECT_TRUE(w.align());
  return {buf, buf + w.size()};
}

// The quotient z >> k is coded as that many 0s and a 1, followed by the low k bits. From 10 on,
// ten 0s and a six-bit count replace it; a count of 63 means more follows. So 83 is 10 + 63, then
// 10 + 0.
TEST(LhdcRice, CodesWithEscapes) {
  struct Case {
    uint32_t z;
    int k;
    std::vector<uint8_t> bytes;  // MSB first, zero-padded to a byte
    uint64_t bits;
  };
  const Case cases[] = {
      {9, 0, {0x00, 0x40}, 10},                          // nine 0s, a 1
      {10, 0, {0x00, 0x00}, 16},                         // ten 0s, 000000
      {83, 0, {0x00, 0x3F, 0x00, 0x00}, 32},             // ten 0s 111111, ten 0s 000000
      {0, 0, {0x80}, 1},
      {5, 2, {0x50}, 4},                                 // q=1: 0 1, then 01
      {(82u << 3) | 5, 3, {0x00, 0x3F, 0x00, 0x68}, 29},  // q=82: escape, 9 in unary, low 101
  };
  for (const auto& c : cases) {
    EXPECT_EQ(riceBits(c.z, c.k), c.bytes) << c.z << " k " << c.k;
    EXPECT_EQ(lhdcRiceBits(c.z, c.k), c.bits) << c.z << " k " << c.k;
  }
}

TEST(LhdcBitWriterLimits, WritePastCapacityFails) {
  uint8_t buf[2];
  LhdcBitWriter w(buf, sizeof buf);
  // Two bytes fill the buffer exactly and still succeed; the next one is refused and leaves the
  // writer marked as failed.
  EXPECT_TRUE(w.value(0x1234, 2));
  EXPECT_FALSE(w.byte(1));
  EXPECT_TRUE(w.failed());
}

}  // namespace

namespace {

TEST(LhdcLz, AFullLiteralRunIsAlwaysFollowedByANewRun) {
  std::vector<uint8_t> in(255);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
  auto out = lzCompress(in);
  ASSERT_EQ(out.size(), 258u);  // FF, 255 literals, "no match", an empty last run
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[256], 0);
  EXPECT_EQ(out[257], 0);
  // The values 1, 2, 3 already occur in the input, yet they stay literals as the tail: 1 + 255 + 1
  // + 1 + 3 = 261.
  in.insert(in.end(), {1, 2, 3});
  out = lzCompress(in);
  ASSERT_EQ(out.size(), 261u);
  EXPECT_EQ(out[257], 3);
}

}  // namespace
