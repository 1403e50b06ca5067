// Blocks built here byte by byte and bit by bit from the block layout, then decoded: the
// decoder must give back the values the bits stand for, and refuse what is cut or malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/lhdc/LhdcTestDecoder.h"

using namespace orvalo::lhdctest;

namespace {

// Minimum block at 96000 Hz.
constexpr size_t kMinimumBlockBytes = 106;

// A body written most significant bit first.
class BodyBits {
 public:
  // The byte goes through the bit writer, so it lands on a byte boundary only if the bits before
  // it filled whole bytes.
  void byte(uint8_t value) { bits(value, 8); }
  // Writes the low bytes of the two's complement form, so a negative value needs no special case:
  // -5 in 3 bytes is FF FF FB. High bytes beyond the given width are dropped, so the caller picks
  // a width that holds the value.
  void sample(int64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) byte(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  }
  // A count of 0 writes nothing, which rice() relies on when k is 0.
  void bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
  }
  // Characters other than 0 and 1 are skipped, so the spaces in the test strings only separate
  // prefix, escape and low bits for the reader.
  void bitString(const std::string& text) {
    for (char c : text)
      if (c == '0' || c == '1') bit(c == '1');
  }
  void align() { used_ = 0; }
  // The escape-extended Rice code, as the layout gives it.
  void rice(uint32_t z, int k) {
    // Widened to 64 bits before the shift because k may be 32, and shifting a 32-bit value by its
    // full width is undefined in C++.
    uint64_t q = uint64_t{z} >> k;
    // Ten zeros followed by 63 stand for 73 and say that another code follows. The quotient 83 is
    // thus one escape, leaving 10, which takes ten zeros and six more zero bits: 32 bits in all.
    while (q >= 73) {
      bits(0, 10);
      bits(0x3F, 6);
      q -= 73;
    }
    // What is left is 0 to 72. Up to 9 it is plain unary closed by a 1. From 10 on it is ten zeros
    // and a six-bit number from 0 to 62, so 63 stays free to mark the escape.
    if (q <= 9) {
      bits(0, static_cast<int>(q));
      bit(true);
    } else {
      bits(0, 10);
      bits(q - 10, 6);
    }
    // The mask is built in 64 bits so that k 32 keeps the whole value.
    bits(z & ((uint64_t{1} << k) - 1), k);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // A byte is added only when a bit arrives for it, so a body that ends on a byte boundary has no
  // empty byte after it, and the exact sizes checked in the tests hold. Bits of the last byte that
  // are not written stay zero.
  void bit(bool set) {
    if (used_ == 0) bytes_.push_back(0);
    if (set) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) % 8;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// The right shift spreads the sign: zero for r >= 0, all ones for a negative r, which inverts the
// doubled value. For -42 the doubled value is 0xFFFFFFAC, inverted 0x53 = 83. The left shift is
// done unsigned, so INT32_MIN is well defined and gives 0xFFFFFFFF.
uint32_t zigzag(int32_t r) { return (static_cast<uint32_t>(r) << 1) ^ static_cast<uint32_t>(r >> 31); }

// Fields of the 6-byte header that a test can set; makeBlock() works out the size itself. The
// defaults give a full-rate block with two constant channels and no stereo mode, so a test names
// only what it changes.
struct Header {
  bool fullRate = true;
  int stereoMode = 0;
  int type0 = 0;
  int type1 = 0;
  // A step byte holds the shift in its upper five bits and fine in its lower three: 0x22 is 00100
  // 010, shift 4 and fine 2.
  uint8_t step0 = 0x01;  // shift 0, fine 1: step 1
  uint8_t step1 = 0x01;
};

// Header + body, raised to the minimum and padded with zeros to a multiple of 4.
std::vector<uint8_t> makeBlock(const Header& h, const BodyBits& body, size_t minimum = kMinimumBlockBytes) {
  const size_t written = kJointHeaderBytes + body.bytes().size();
  // Raised to the minimum first and rounded up after, so the default minimum of 106 gives 108
  // bytes, not 106.
  const size_t size = (std::max(written, minimum) + 3) / 4 * 4;
  // The second byte is shared: bit 7 is the rate, bits 5 and 6 the stereo mode, and the low five
  // bits the top of the size. The size must therefore stay below 8192, or it would run into the
  // mode bits.
  std::vector<uint8_t> block{0x4C,
                             static_cast<uint8_t>((h.fullRate ? 0x80 : 0) | (h.stereoMode << 5) | (size >> 8)),
                             static_cast<uint8_t>(size & 0xFF),
                             static_cast<uint8_t>((h.type0 << 4) | h.type1),
                             h.step0,
                             h.step1};
  block.insert(block.end(), body.bytes().begin(), body.bytes().end());
  block.resize(size, 0);
  return block;
}

// Uses EXPECT because a function that returns a value cannot use gtest's ASSERT macros. After a
// failure the test goes on with whatever block came back, so callers must check a vector's length
// before they index it.
DecodedBlock decodeOk(const std::vector<uint8_t>& block, int bits) {
  const auto result = decodeBlock(block, bits);
  EXPECT_TRUE(result.ok()) << result.error;
  return result.block;
}

std::vector<int64_t> constant(int n, int64_t value) { return std::vector<int64_t>(n, value); }

// One channel's share of a body: its bytes in the parameter section, then its part of each
// sub-block (each part ends at a byte boundary).
struct ChannelParts {
  // Each part is a bit writer of its own, so its first bit starts a new byte whatever the part
  // before it left unfilled.
  BodyBits head;
  std::array<BodyBits, kSubBlocks> sub;
};

// Parameters of both channels, then per sub-block channel 0's part and channel 1's.
BodyBits interleave(const ChannelParts& c0, const ChannelParts& c1) {
  BodyBits body;
  // Copying whole bytes carries each part's zero fill bits along and keeps the body aligned, which
  // is how the byte boundary between parts comes about.
  for (const auto* part : {&c0.head, &c1.head})
    for (uint8_t b : part->bytes()) body.byte(b);
  for (int sb = 0; sb < kSubBlocks; ++sb)
    for (const auto* c : {&c0, &c1})
      for (uint8_t b : c->sub[sb].bytes()) body.byte(b);
  return body;
}

// The sub-block parts stay empty, so interleave() adds nothing for this channel after the
// parameter section.
ChannelParts constantChannel(int64_t value, int bytes) {
  ChannelParts parts;
  parts.head.sample(value, bytes);
  return parts;
}

// A predicted channel in Rice mode: the order-p difference of x (samples before the first taken
// as equal to it), w warm-up samples, the residuals from w on.
ChannelParts riceChannel(const std::vector<int64_t>& x, int order, int w, int k, int sampleBytes) {
  // Differences are taken in place, one order per pass. x must not be empty, since the first entry
  // is written and the index starts at the size less one. For x = 7, 6, 5 the first pass gives 0,
  // -1, -1 and the second 0, -1, 0.
  std::vector<int64_t> bank(x);
  for (int p = 1; p <= order; ++p) {
    // Runs from the end down so that the left neighbour still holds the value of the previous
    // order; going upwards would subtract differences already taken.
    for (size_t j = bank.size() - 1; j >= 1; --j) bank[j] -= bank[j - 1];
    bank[0] = 0;
  }
  if (order == 0) bank = x;
  ChannelParts parts;
  // The low bits carry k and bit 6 stays clear, which selects Rice mode. Bit 7 tells more than one
  // warm-up sample from one or none, so w has to fit the order: the calls here pass 0 with order
  // 0, 1 with order 1 and 3 with order 3.
  parts.head.byte(static_cast<uint8_t>(k | (w > 1 ? 0x80 : 0)));
  const int subBlock = static_cast<int>(x.size()) / kSubBlocks;
  // All warm-up samples go into the first sub-block, ahead of its codes, so with 64 samples per
  // sub-block it holds only 64 - w codes. A stereo difference channel passes one byte more than
  // the sample width here.
  for (int j = 0; j < w; ++j) parts.sub[0].sample(x[j], sampleBytes);
  for (int j = w; j < static_cast<int>(x.size()); ++j)
    parts.sub[j / subBlock].rice(zigzag(static_cast<int32_t>(bank[j])), k);
  return parts;
}

}  // namespace

TEST(LhdcTestDecoderConstant, BothChannelsConstantPadToTheMinimum) {
  struct Case {
    int bits;
    int64_t value0;
    int64_t value1;
    uint8_t step1;
    int64_t expectedStep1;
  };
  // The sample values include both ends of the 16-bit range and the lowest 24-bit value, so a
  // decoder that fails to extend the sign would show. The step must leave q alone, because q is in
  // step units.
  const Case cases[] = {
      {24, 0x123456, -5, 0x22, 20},       // shift 4, fine 2: 16 + 2 x 2
      {16, -32768, 32767, 0x07, 7},       // shift 0: the step is fine itself
      {24, -8388608, 0, 0xB8 | 7, 0xF00000},  // shift 23, fine 7: 2^23 + 7 x 2^20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BodyBits body;
    body.sample(c.value0, c.bits / 8);
    body.sample(c.value1, c.bits / 8);
    const auto bytes = makeBlock({.step1 = c.step1}, body);
    ASSERT_EQ(bytes.size(), 108u);
    const auto block = decodeOk(bytes, c.bits);
    EXPECT_EQ(block.blockBytes, 108u);
    // The body length leaves out the padding: 12 bytes at 24 bits and 10 at 16 bits, though both
    // blocks are 108 bytes long.
    EXPECT_EQ(block.bodyBytes, 6u + 2 * (c.bits / 8));
    EXPECT_TRUE(block.fullRate);
    EXPECT_EQ(block.samples, 512);
    EXPECT_EQ(block.channels[0].type, 0);
    EXPECT_EQ(block.channels[0].step, 1);
    EXPECT_EQ(block.channels[1].step, c.expectedStep1);
    EXPECT_EQ(block.channels[0].q, constant(512, c.value0));
    EXPECT_EQ(block.channels[1].q, constant(512, c.value1));
  }
}

TEST(LhdcTestDecoderPredicted, RampsWithOrderTwoAndBothWarmUpRules) {
  // Channel 0: x = j, order 2, bit 7 set so w = 2; all residuals zero (one 1 bit each at k 0).
  ChannelParts c0;
  c0.head.byte(0x80);
  c0.sub[0].sample(0, 3);
  c0.sub[0].sample(1, 3);
  for (int j = 2; j < 64; ++j) c0.sub[0].bitString("1");
  // Channel 1: x = 7 - j, order 2, bit 7 clear so w = 1: the residual at 1 is the plain first
  // difference (-1, zigzag 1: "01"), since the difference banks start at 0.
  ChannelParts c1;
  c1.head.byte(0x00);
  c1.sub[0].sample(7, 3);
  c1.sub[0].bitString("01");
  for (int j = 2; j < 64; ++j) c1.sub[0].bitString("1");
  for (int sb = 1; sb < kSubBlocks; ++sb)
    for (auto* c : {&c0, &c1})
      for (int j = 0; j < 64; ++j) c->sub[sb].bitString("1");
  // Channel 0 has 62 one-bit codes after its two samples, which fill 8 bytes with two bits to
  // spare. The decoder has to skip those two bits before channel 1's part. Channel 1 has 2 + 62
  // bits, exactly 8 bytes.
  ASSERT_EQ(c0.sub[0].bytes().size(), 6u + 8u);
  ASSERT_EQ(c1.sub[0].bytes().size(), 3u + 8u);

  const auto bytes = makeBlock({.type0 = 4, .type1 = 4}, interleave(c0, c1));
  const auto block = decodeOk(bytes, 24);
  // The parts are the header, two parameter bytes, the two first sub-block parts, and seven
  // sub-blocks of 8 bytes per channel: 145 bytes, padded to 148.
  EXPECT_EQ(block.bodyBytes, 6u + 2 + 14 + 11 + 7 * 16);
  EXPECT_EQ(block.blockBytes, 148u);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(block.channels[c].type, 4);
    EXPECT_FALSE(block.channels[c].split);
    EXPECT_EQ(block.channels[c].riceK, 0);
  }
  EXPECT_EQ(block.channels[0].warmUp, 2);
  EXPECT_EQ(block.channels[1].warmUp, 1);
  // Checked with ASSERT because the loop below indexes both vectors and decodeOk() does not stop
  // the test on a failed decode.
  ASSERT_EQ(block.channels[0].q.size(), 512u);
  ASSERT_EQ(block.channels[1].q.size(), 512u);
  for (int j = 0; j < 512; ++j) {
    ASSERT_EQ(block.channels[0].q[j], j) << j;
    ASSERT_EQ(block.channels[1].q[j], 7 - j) << j;
  }
}

TEST(LhdcTestDecoderPredicted, RiceResidualsWithEscapesAndHigherOrders) {
  // Order 0 (w = 0) at k 0 with residuals that need escapes (-42 is z 83, 75 is z 150), beside an
  // order-3 channel with w = 3 at k 4.
  const int64_t pattern[] = {-42, 4, 5, 41, -5, 75, 0, -37, 1000};
  std::vector<int64_t> x0(512), x1(512);
  for (int j = 0; j < 512; ++j) {
    x0[j] = pattern[j % 9];
    // The third difference of the scaled cubic is close to zero, so the residuals come mainly from
    // integer rounding and the j % 5 term. They stay small but not constant, which exercises the
    // low bits at k 4.
    x1[j] = (int64_t{j} * j * j) / 1000 - 300 + (j % 5);
  }
  const auto bytes =
      makeBlock({.type0 = 2, .type1 = 5}, interleave(riceChannel(x0, 0, 0, 0, 3), riceChannel(x1, 3, 3, 4, 3)));
  const auto block = decodeOk(bytes, 24);
  EXPECT_EQ(block.channels[0].warmUp, 0);
  EXPECT_EQ(block.channels[1].warmUp, 3);
  EXPECT_EQ(block.channels[1].riceK, 4);
  EXPECT_EQ(block.channels[0].q, x0);
  EXPECT_EQ(block.channels[1].q, x1);
}

TEST(LhdcTestDecoderVerbatim, SamplesInterleaveBySubBlockAtHalfRate) {
  // 16-bit, decimation 2: n = 256 in sub-blocks of 32, channel 0's then channel 1's per sub-block.
  std::vector<int64_t> x0(256), x1(256);
  ChannelParts c0, c1;
  for (int j = 0; j < 256; ++j) {
    x0[j] = (j * 37) % 2001 - 1000;
    // Odd samples sit at the lowest 16-bit value and even ones start at the highest, so a mistake
    // in byte order or sign cannot go unnoticed.
    x1[j] = j % 2 ? -32768 : 32767 - j;
    c0.sub[j / 32].sample(x0[j], 2);
    c1.sub[j / 32].sample(x1[j], 2);
  }
  // The smaller minimum has no effect on the size here: 1030 bytes are written, and only rounding
  // to a multiple of 4 brings the block to 1032.
  const auto bytes = makeBlock({.fullRate = false, .type0 = 1, .type1 = 1}, interleave(c0, c1), 213);
  const auto block = decodeOk(bytes, 16);
  EXPECT_FALSE(block.fullRate);
  EXPECT_EQ(block.samples, 256);
  EXPECT_EQ(block.bodyBytes, 6u + 2 * 256 * 2);
  EXPECT_EQ(block.blockBytes, 1032u);
  EXPECT_EQ(block.channels[0].q, x0);
  EXPECT_EQ(block.channels[1].q, x1);
}

TEST(LhdcTestDecoderSplit, HighPartsThroughLzThenLowBitsPerSubBlock) {
  // The range decides what the high parts look like. With 2048 the zigzag values go up to 4095, so
  // four low bits leave a high part that just fits one byte; with 8 they stop at 15 and each high
  // part is 0.
  struct Case {
    const char* name;
    int residualRange;  // residuals in [-range, range)
    BodyBits (*lz)(const std::vector<uint8_t>& highs);
  };
  const Case cases[] = {
      // Large residuals: the 511 high bytes as literal runs 255, 255 and 1.
      {"literals", 2048,
       [](const std::vector<uint8_t>& highs) {
         BodyBits lz;
         size_t at = 0;
         // The runs add up to 511, one high byte for each residual after the single warm-up
         // sample. The last run is shorter than 255, so it completes the output without a closing
         // zero byte.
         for (size_t run : {255u, 255u, 1u}) {
           lz.byte(static_cast<uint8_t>(run));
           for (size_t i = 0; i < run; ++i) lz.byte(highs[at++]);
           if (run == 255) lz.byte(0);
         }
         return lz;
       }},
      // Small residuals: every high byte is 0; 1 literal, matches of 255 and 252, 3 literals.
      {"matches", 8,
       [](const std::vector<uint8_t>&) {
         BodyBits lz;
         // Read as 01 00, one literal; FF 01, a match of 255 at distance 1; 00, an empty literal
         // run; FC 01, a match of 252; then three literals. 1 + 255 + 252 + 3 makes 511.
         for (uint8_t b : {0x01, 0x00, 0xFF, 0x01, 0x00, 0xFC, 0x01, 0x03, 0x00, 0x00, 0x00}) lz.byte(b);
         return lz;
       }},
  };
  constexpr int kShift = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Order 1, w = 1: x[0] as warm-up, then residuals r[j] = x[j] - x[j - 1].
    std::vector<int64_t> x(512);
    std::vector<uint32_t> z(512, 0);
    std::vector<uint8_t> highs;
    x[0] = 1000;
    for (int j = 1; j < 512; ++j) {
      // A fixed multiplier with 32-bit wraparound gives scattered but repeatable values. The
      // remainder is cast to signed before the range is taken off, since an unsigned subtraction
      // would wrap for the negative residuals.
      const int32_t r = static_cast<int32_t>((static_cast<uint32_t>(j) * 2654435761u >> 8) % (2 * c.residualRange)) -
                        c.residualRange;
      x[j] = x[j - 1] + r;
      z[j] = zigzag(r);
      highs.push_back(static_cast<uint8_t>(z[j] >> kShift));
    }
    ChannelParts split;
    // Bit 6 selects split mode and the low bits give the number of low bits per residual; the byte
    // after it is the width of a high part.
    split.head.byte(0x40 | kShift);
    split.head.byte(1);
    split.sub[0].sample(x[0], 3);
    const BodyBits lz = c.lz(highs);
    // The stream carries the high parts of the whole channel yet sits in sub-block 0 alone,
    // between the warm-up sample and that sub-block's low bits. It is made of whole bytes, so the
    // low bits after it start on a byte boundary.
    for (uint8_t b : lz.bytes()) split.sub[0].byte(b);
    for (int j = 1; j < 512; ++j) split.sub[j / 64].bits(z[j] & 0xF, kShift);

    const auto bytes = makeBlock({.type0 = 3, .type1 = 0}, interleave(split, constantChannel(-1, 3)));
    const auto block = decodeOk(bytes, 24);
    const auto& ch = block.channels[0];
    EXPECT_TRUE(ch.split);
    EXPECT_EQ(ch.splitShift, kShift);
    EXPECT_EQ(ch.highBytes, 1);
    EXPECT_EQ(ch.warmUp, 1);
    EXPECT_EQ(ch.q, x);
    EXPECT_EQ(block.channels[1].q, constant(512, -1));
  }
}

TEST(LhdcTestDecoderStereo, DifferenceIsUndoneInTheKeptChannelsStep) {
  // q0 and q1 are the channels after the difference is undone, while difference holds the values
  // as coded. Mode 1 restores q1 = q0 + d and mode 2 restores q0 = q1 - d.
  struct Case {
    const char* name;
    int bits;
    Header header;
    ChannelParts c0;
    ChannelParts c1;
    std::vector<int64_t> q0;
    std::vector<int64_t> q1;
    std::vector<int64_t> difference;
  };
  std::vector<int64_t> ramp(512), verbatim16(512), bigDifference(512), minusBig(512);
  ChannelParts rampVerbatim, verbatimParts16;
  for (int j = 0; j < 512; ++j) {
    ramp[j] = j - 100;
    rampVerbatim.sub[j / 64].sample(ramp[j], 3);
    verbatim16[j] = j * 100 - 25000;
    verbatimParts16.sub[j / 64].sample(verbatim16[j], 2);
    // Beyond 24 bits: only the difference's extra byte holds it.
    bigDifference[j] = -9000000 + j;
    // What mode 2 gives for a kept channel that is constantly 5: at j = 0 it is 5 + 9000000 =
    // 9000005, itself wider than 24 bits, so the restored values must not be cut to the sample
    // width.
    minusBig[j] = 5 - bigDifference[j];
  }
  std::vector<int64_t> minus20000(verbatim16);
  // The lowest value becomes -45000, below the 16-bit range, although both the verbatim samples
  // and the constant -20000 fit in two bytes.
  for (auto& v : minus20000) v -= 20000;

  Case cases[] = {
      // A constant difference takes a sample's width, like any constant.
      {"mode 1, constant difference in 3 bytes", 24, {.stereoMode = 1, .step0 = 0x22, .step1 = 0x22},
       constantChannel(100, 3), constantChannel(-3, 3), constant(512, 100), constant(512, 97), constant(512, -3)},
      {"mode 2, identical channels", 24, {.stereoMode = 2, .type0 = 0, .type1 = 1}, constantChannel(0, 3),
       rampVerbatim, ramp, ramp, constant(512, 0)},
      {"mode 2, predicted difference with wide warm-up", 24, {.stereoMode = 2, .type0 = 3, .type1 = 0},
       riceChannel(bigDifference, 1, 1, 0, 4), constantChannel(5, 3), minusBig, constant(512, 5), bigDifference},
      {"mode 1, 16-bit, constant difference in 2 bytes", 16, {.stereoMode = 1, .type0 = 1, .type1 = 0},
       verbatimParts16, constantChannel(-20000, 2), verbatim16, minus20000, constant(512, -20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = decodeOk(makeBlock(c.header, interleave(c.c0, c.c1)), c.bits);
    EXPECT_EQ(block.stereoMode, c.header.stereoMode);
    EXPECT_EQ(block.channels[0].difference, c.header.stereoMode == 2);
    EXPECT_EQ(block.channels[1].difference, c.header.stereoMode == 1);
    EXPECT_EQ(block.channels[0].step, block.channels[1].step);
    EXPECT_EQ(block.channels[0].q, c.q0);
    EXPECT_EQ(block.channels[1].q, c.q1);
    EXPECT_EQ(block.difference, c.difference);
  }
}

TEST(LhdcTestDecoderErrors, MalformedBlocksAreRefusedWithAReason) {
  BodyBits twoConstants;
  twoConstants.sample(1, 3);
  twoConstants.sample(2, 3);
  // Starting point for the patched cases. It is checked to decode first, so that a later refusal
  // comes from the one byte that was changed.
  const auto good = makeBlock({}, twoConstants);
  ASSERT_TRUE(decodeBlock(good, 24).ok());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int bits;
    const char* error;
  };
  auto patched = [&](size_t at, uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  auto withHeader = [&](Header h, const BodyBits& body) { return makeBlock(h, body); };
  // Each body has channel 0's parameters first and then channel 1's constant, with no channel data
  // after them, so the parameter has to be refused before any residual is read. 33 still fits
  // under bit 6 and is therefore read as a Rice parameter, not as split mode.
  BodyBits riceK33, splitWidth0, splitWidth5;
  riceK33.byte(33);
  riceK33.sample(0, 3);
  splitWidth0.bitString("01000100 00000000");
  splitWidth0.sample(0, 3);
  splitWidth5.bitString("01000100 00000101");
  splitWidth5.sample(0, 3);
  // The constant comes first even though it belongs to channel 1, because parameters precede the
  // sub-blocks and a verbatim channel has none. The body is complete, which leaves the verbatim
  // difference as the reason for refusal.
  BodyBits constantAndVerbatim;
  constantAndVerbatim.sample(0, 3);
  for (int j = 0; j < 512; ++j) constantAndVerbatim.sample(j, 3);
  auto bigSize = good;
  bigSize[1] = 0x80 | 0x01;  // 256 + 108 bytes, more than there are

  const Case cases[] = {
      {"bits per sample", good, 20, "bits per sample"},
      {"empty", {}, 24, "shorter than its header"},
      {"letter", patched(0, 0x4D), 24, "start with L"},
      {"size not a multiple of 4", patched(2, 107), 24, "multiple of 4"},
      {"size under the header", patched(2, 4), 24, "smaller than the header"},
      {"size past the input", bigSize, 24, "past the input"},
      {"separate-channel block", patched(1, 0x80 | 0x60), 24, "separate-channel"},
      {"zero step", patched(4, 0x00), 24, "no valid step"},
      {"shift 1 stored", patched(5, 0x09), 24, "no valid step"},
      {"padding", patched(107, 0x01), 24, "padding"},
      {"unequal stereo steps", withHeader({.stereoMode = 1, .step1 = 0x22}, twoConstants), 24, "unequal steps"},
      {"verbatim difference", withHeader({.stereoMode = 2, .type0 = 1}, constantAndVerbatim), 24, "verbatim"},
      {"Rice parameter", withHeader({.type0 = 2}, riceK33), 24, "Rice parameter"},
      {"high width 0", withHeader({.type0 = 2}, splitWidth0), 24, "width"},
      {"high width 5", withHeader({.type0 = 2}, splitWidth5), 24, "width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decodeBlock(c.bytes, c.bits);
    ASSERT_FALSE(result.ok());
    // The text is compared as well as the failure, so a case cannot pass because some other check
    // happened to refuse the block.
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

TEST(LhdcTestDecoderErrors, EveryCutOfABlockIsRefused) {
  // A block of every kind of channel data: cut anywhere, or with a size field too small for its
  // body, it must fail without reading past what it was given.
  std::vector<int64_t> x(512);
  for (int j = 0; j < 512; ++j) x[j] = (j * 7919) % 601 - 300;
  ChannelParts verbatim;
  for (int j = 0; j < 512; ++j) verbatim.sub[j / 64].sample(x[j], 3);
  const auto full = makeBlock({.type0 = 5, .type1 = 1}, interleave(riceChannel(x, 3, 3, 5, 3), verbatim));
  const auto block = decodeOk(full, 24);
  ASSERT_EQ(block.channels[0].q, x);

  // The header keeps the full size here, so even a cut that removes only padding has to fail. Just
  // the failure is checked, because cuts inside the header give a different text from later ones.
  for (size_t length = 0; length < full.size(); ++length) {
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_FALSE(decodeBlock(cut, 24).ok()) << length;
  }
  // Starts at the first multiple of 4 above the header and stops before the body is whole. The
  // size field matches the shortened data, so the header checks pass and the end has to be noticed
  // while the body is being read.
  for (size_t size = 8; size < block.bodyBytes; size += 4) {
    std::vector<uint8_t> shortened(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    shortened[1] = static_cast<uint8_t>(0x80 | (size >> 8));
    shortened[2] = static_cast<uint8_t>(size & 0xFF);
    const auto result = decodeBlock(shortened, 24);
    ASSERT_FALSE(result.ok()) << size;
    EXPECT_NE(result.error.find("block ends"), std::string::npos) << size << ": " << result.error;
  }
}

TEST(LhdcRiceDecoding, EscapeExtendedCodes) {
  struct Case {
    const char* bits;
    int k;
    std::vector<uint32_t> values;
  };
  const Case cases[] = {
      {"0000000001", 0, {9}},
      {"0000000000 000000", 0, {10}},
      {"0000000000 111111 0000000000 000000", 0, {83}},
      {"1 1 01 001", 0, {0, 0, 1, 2}},
      {"01 01", 2, {5}},
      // Two escapes, then 5 in unary, then the low bits 110: (146 + 5) << 3 | 6.
      {"0000000000111111 0000000000111111 000001 110", 3, {1214}},
      {"1 11111111111111111111111111111111", 32, {0xFFFFFFFFu}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BodyBits bits;
    bits.bitString(c.bits);
    const auto result = decodeRice(bits.bytes(), c.k, c.values.size());
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.values, c.values);
    // The spaces are taken out of the expected count, and the zero bits that fill the last byte
    // must not be counted either: "01 01" takes up one byte but reads 4 bits.
    EXPECT_EQ(result.bitsRead, std::string(c.bits).size() - std::count(c.bits, c.bits + std::string(c.bits).size(), ' '));
  }
  // The 83 at k 0 is exactly four bytes.
  const std::vector<uint8_t> z83{0x00, 0x3F, 0x00, 0x00};
  EXPECT_EQ(decodeRice(z83, 0, 1).values, std::vector<uint32_t>{83});
}

TEST(LhdcRiceDecoding, BadCodesAreRefused) {
  struct Case {
    const char* bits;
    int k;
    const char* error;
  };
  // The writer fills the last byte with zeros, so "00000" is seen as eight zeros with no closing
  // 1, and "01 1111" offers six of the eight low bits it needs. With k 32 a quotient of 1 already
  // means 2^32 or more, which no 32-bit zigzag value can hold.
  const Case cases[] = {
      {"00000", 0, "past the end"},
      {"0000000000 111111", 0, "past the end"},
      {"01 1111", 8, "past the end"},
      {"01 11111111111111111111111111111111", 32, "out of range"},
      {"1", 33, "parameter out of range"},
      {"1", -1, "parameter out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BodyBits bits;
    bits.bitString(c.bits);
    const auto result = decodeRice(bits.bytes(), c.k, 1);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

TEST(LhdcRiceDecoding, ZigzagValuesMapBackToResiduals) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0, 0}, {1, -1}, {2, 1}, {83, -42}, {150, 75}, {0xFFFFFFFEu, INT32_MAX}, {0xFFFFFFFFu, INT32_MIN}};
  // Both directions are checked, so the zigzag() used to build the blocks is held to the same
  // table as the decoder's inverse.
  for (const auto& [z, r] : cases) {
    EXPECT_EQ(unzigzag(z), r) << z;
    EXPECT_EQ(zigzag(r), z) << r;
  }
}

TEST(LhdcLzDecoding, StreamsExpandToTheirOutput) {
  constexpr uint8_t v = 0x5A;
  std::vector<uint8_t> fullRun(255);
  // 13 is odd, so the 255 bytes are all different and a copy from a wrong distance gives wrong
  // output.
  for (size_t i = 0; i < fullRun.size(); ++i) fullRun[i] = static_cast<uint8_t>(i * 13);
  // A full literal run closes with 00 and an empty run even when the output is complete.
  std::vector<uint8_t> fullRunStream{0xFF};
  fullRunStream.insert(fullRunStream.end(), fullRun.begin(), fullRun.end());
  fullRunStream.insert(fullRunStream.end(), {0x00, 0x00});
  // A distance above 254: 255 + 45 literals, then 4 bytes from 300 back (FF 2D), then 3 literals.
  std::vector<uint8_t> farStream{0xFF};
  farStream.insert(farStream.end(), fullRun.begin(), fullRun.end());
  farStream.push_back(0x00);
  farStream.push_back(45);
  for (int i = 0; i < 45; ++i) farStream.push_back(static_cast<uint8_t>(200 + i));
  // A distance byte of FF continues into the next one, so FF 2D is 255 + 45 = 300. That is the
  // very start of the output, hence the four bytes expected from the front of the first run.
  farStream.insert(farStream.end(), {0x04, 0xFF, 0x2D, 0x03, 1, 2, 3});
  std::vector<uint8_t> farOutput(fullRun);
  for (int i = 0; i < 45; ++i) farOutput.push_back(static_cast<uint8_t>(200 + i));
  farOutput.insert(farOutput.end(), fullRun.begin(), fullRun.begin() + 4);
  farOutput.insert(farOutput.end(), {1, 2, 3});

  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> output;
  };
  // The first stream adds up as 1 literal, matches of 255 and 0x29 = 41, and 3 literals: 300. In
  // the second, a match of 6 at distance 2 reads bytes it has just written, so copying has to go
  // byte by byte from the front.
  const Case cases[] = {
      {"300 identical bytes", {0x01, v, 0xFF, 0x01, 0x00, 0x29, 0x01, 0x03, v, v, v}, std::vector<uint8_t>(300, v)},
      {"overlapping match", {0x02, 'A', 'B', 0x06, 0x02, 0x03, 'C', 'D', 'E'},
       {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B', 'C', 'D', 'E'}},
      {"full literal run at the end", fullRunStream, fullRun},
      {"distance over 254", farStream, farOutput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = c.stream;
    stream.push_back(0xEE);  // what follows the stream is not read
    const auto result = decodeLz(stream, c.output.size());
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.output, c.output);
    // An exact count shows that the decoder finds the end of the stream from the output size alone
    // and leaves the extra byte untouched.
    EXPECT_EQ(result.bytesRead, c.stream.size());
  }
}

TEST(LhdcLzDecoding, BadStreamsAreRefused) {
  std::vector<uint8_t> fullRunThenMatch{0xFF};
  // The resize counts the length byte, so 255 literals of value 7 follow it. The next byte is 04
  // where a zero must stand after a full run.
  fullRunThenMatch.resize(256, 7);
  fullRunThenMatch.insert(fullRunThenMatch.end(), {0x04, 0x01});
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    size_t outputBytes;
    const char* error;
  };
  // The output sizes are chosen so that the named fault is reached first: in "match past the
  // output" one literal and a match of 8 exceed 5, while "before the start" asks for distance 2
  // with one byte written.
  const Case cases[] = {
      {"empty", {}, 4, "ends before its output"},
      {"cut literals", {0x05, 1, 2}, 10, "inside a literal run"},
      {"literals past the output", {0x03, 1, 2, 3}, 2, "past the expected output"},
      {"ends before a match", {0x01, 1}, 5, "before a match"},
      {"short match", {0x01, 1, 0x03, 0x01}, 8, "shorter than 4"},
      {"distance 0", {0x01, 1, 0x04, 0x00}, 8, "distance out of range"},
      {"distance 510", {0x01, 1, 0x04, 0xFF, 0xFF}, 8, "distance out of range"},
      {"before the start", {0x01, 1, 0x04, 0x02}, 8, "before the start"},
      {"match past the output", {0x01, 1, 0x08, 0x01}, 5, "past the expected output"},
      {"cut distance", {0x01, 1, 0x04, 0xFF}, 8, "inside a match"},
      {"full run without zero", fullRunThenMatch, 300, "zero length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decodeLz(c.stream, c.outputBytes);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}
