// Frames of the encoder decoded by the test decoder (written apart from the encoder, from the
// block layout): the values the decoder reads back must be the encoder's own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "earphones/lhdc/LhdcEncoder.h"
#include "support/lhdc/LhdcTestDecoder.h"

namespace {

namespace dec = orvalo::lhdctest;

// One parameter set of the round trip. kbps counts thousands of bits per second, and name ends up
// in the test's name.
struct Config {
  const char* name;
  int rate;
  int bits;
  int kbps;
};

// One test signal. value may keep state: the noise signals draw a new number on each call, so the
// samples depend on the order of the calls, and reading an index twice gives two different values.
struct Signal {
  const char* name;
  // Sample of channel c at index i, as a fraction of full scale.
  std::function<double(int c, long i)> value;
};

// Amplitude ratio of a level in decibels, hence the 20: -20 gives 0.1 and -60 gives 0.001.
double dbfs(double db) { return std::pow(10.0, db / 20); }

std::vector<Signal> roundTripSignals() {
  // The generator sits behind a shared_ptr so that the lambda can be copied into a std::function
  // and still advance it from a const call. The fixed seeds give every configuration the same
  // noise.
  auto noise = [](double level, uint32_t seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    auto dist = std::make_shared<std::uniform_real_distribution<double>>(-1.0, 1.0);
    return [=](int, long) { return level * (*dist)(*rng); };
  };
  return {
      {"silence", [](int, long) { return 0.0; }},
      {"dc", [](int c, long) { return c ? -0.25 : 0.5; }},
      {"ramp", [](int, long i) { return ((i % 20000) - 10000) / 10000.0 * 0.9; }},
      {"sine -1 dBFS", [](int c, long i) { return dbfs(-1) * std::sin(i * (c ? 0.031 : 0.047)); }},
      {"sine -20 dBFS", [](int, long i) { return dbfs(-20) * std::sin(i * 0.2); }},
      {"sine -60 dBFS", [](int c, long i) { return dbfs(-60) * std::sin(i * (c ? 0.011 : 0.9)); }},
      {"noise -6 dBFS", noise(dbfs(-6), 1)},
      {"noise -60 dBFS", noise(dbfs(-60), 2)},
      {"noise 0 dBFS", noise(1.0, 3)},
      {"identical", [](int, long i) { return 0.3 * std::sin(i * 0.013) + 0.1 * std::sin(i * 0.37); }},
      {"near copy", [n = noise(dbfs(-70), 4)](int c, long i) { return 0.3 * std::sin(i * 0.013) + (c ? n(c, i) : 0); }},
      {"inverted", [](int c, long i) { return (c ? -1 : 1) * 0.3 * std::sin(i * 0.021); }},
      {"independent", [](int c, long i) { return c ? 0.4 * std::sin(i * 0.005) : 0.2 * std::cos(i * 0.3); }},
      {"impulses", [](int c, long i) { return i % (c ? 700 : 300) == 0 ? 1.0 : 0.0; }},
      {"full-scale square", [](int, long i) { return (i / 48) % 2 ? 1.0 : -1.0; }},
  };
}

// Renders 512 stereo frames from index first as interleaved little-endian PCM, 3072 bytes at 24
// bits and 2048 at 16. Callers must move forward through the stream, because noise cannot be
// replayed.
std::vector<uint8_t> framePcm(const Signal& s, long first, int bits) {
  std::vector<uint8_t> out;
  const double full = std::ldexp(1.0, bits - 1);
  for (long i = first; i < first + 512; ++i)
    for (int c = 0; c < 2; ++c) {
      // Positive full scale does not fit in two's complement: at 24 bits 1.0 becomes 8388608 and
      // is clamped to 8388607, while -1.0 stays at -8388608.
      const auto v = static_cast<int32_t>(std::clamp(std::round(s.value(c, i) * full), -full, full - 1));
      for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
  return out;
}

class LhdcRoundTrip : public ::testing::TestWithParam<Config> {};

TEST_P(LhdcRoundTrip, DecoderReadsTheEncodersValues) {
  const Config cfg = GetParam();
  // Enough frames for the split mode to be measured and the rate control to settle.
  constexpr int kFrames = 24;
  // The smallest block, rounded up to whole 4-byte words: 106 bytes become 108 at 96 kHz, and 213
  // become 216 at 48 kHz.
  const int minimum = ((512 * 20000 / cfg.rate) + 3) & ~3;
  // What the frames used, so that every path of the layout is known to have been read back.
  bool sawSplit = false, sawRice = false, sawConstant = false, sawWarmUp = false;
  bool sawMode[3] = {};
  for (const auto& signal : roundTripSignals()) {
    SCOPED_TRACE(signal.name);
    // Each signal gets its own encoder, so what was adapted to one signal cannot influence the
    // next. Within a signal the same encoder runs through all the frames.
    FFT_block_s* e = lhdc_enc_new();
    ASSERT_NE(e, nullptr);
    // The rate is passed in bytes per second: 660 kbps * 125 is 82500.
    lhdc_enc_setup(e, cfg.rate, cfg.bits, 2, 512, 16384, cfg.kbps * 125, 0);
    std::vector<uint8_t> out(4096);
    for (int f = 0; f < kFrames; ++f) {
      // The index runs on from frame to frame, so a tone keeps its phase over the block joins.
      const auto in = framePcm(signal, long{f} * 512, cfg.bits);
      const int size = lhdc_enc_encode(e, in.data(), 512, 0, out.data(), out.size());
      ASSERT_GT(size, 0) << "frame " << f;
      ASSERT_EQ(size % 4, 0);
      ASSERT_GE(size, minimum);
      ASSERT_LE(size, 4096);
      std::vector<uint8_t> block(out.begin(), out.begin() + size);
      // The encoder's output has the bytes of each 32-bit word in the opposite order to the one
      // the decoder reads. The check above that size is a multiple of 4 keeps the last reversal
      // inside the block.
      for (size_t i = 0; i < block.size(); i += 4) std::reverse(block.begin() + i, block.begin() + i + 4);

      const auto decoded = dec::decodeBlock(block, cfg.bits);
      ASSERT_TRUE(decoded.ok()) << "frame " << f << ": " << decoded.error;
      // Must be read before the next encode call, as it describes the frame just coded.
      const auto probe = lhdc_enc_last_frame(e);
      const auto& b = decoded.block;
      ASSERT_EQ(b.blockBytes, static_cast<size_t>(size));
      // The estimate sized the block: the body as written, raised to the minimum, rounded to 4.
      ASSERT_EQ(static_cast<int>((std::max<size_t>(b.bodyBytes, 512 * 20000 / cfg.rate) + 3) & ~size_t{3}), size)
          << "frame " << f;
      ASSERT_EQ(b.stereoMode, probe.stereoMode);
      sawMode[b.stereoMode] = true;
      ASSERT_EQ(b.samples, probe.samples);
      ASSERT_EQ(b.fullRate, probe.decimation == 1);
      for (int c = 0; c < 2; ++c) {
        const auto& ch = b.channels[c];
        // Type 0 is a constant channel and type 1 a verbatim one; the split flag is only looked at
        // from type 2 up.
        sawSplit |= ch.type >= 2 && ch.split;
        sawRice |= ch.type >= 2 && !ch.split;
        sawConstant |= ch.type == 0;
        sawWarmUp |= ch.warmUp > 1;
        const int64_t s = lhdcStepValue(probe.step[c]);
        ASSERT_EQ(ch.step, s) << "frame " << f << " channel " << c;
        // Equal lengths are required first, since the loop indexes the encoder's values by the
        // decoder's count.
        ASSERT_EQ(ch.q.size(), probe.quantized[c].size());
        for (size_t j = 0; j < ch.q.size(); ++j) {
          ASSERT_EQ(ch.q[j], probe.quantized[c][j]) << "frame " << f << " channel " << c << " sample " << j;
          // A decimated frame keeps one input sample in every probe.decimation, so with 2 the
          // value j belongs to input 2j.
          const int64_t x = probe.input[c][j * probe.decimation];
          // The error must stay under one whole step: with step 12 and input 100, the value 8
          // gives 96 and passes, while 7 gives 84 and fails. An input that is an exact multiple
          // has to come back exactly.
          ASSERT_LT(std::llabs(x - ch.q[j] * s), s) << "frame " << f << " channel " << c << " sample " << j;
        }
      }
    }
    lhdc_enc_free(e);
  }
  // These hold for each configuration separately, so a new one has to reach every path with the
  // signals above. Either of the two difference modes is enough.
  EXPECT_TRUE(sawSplit);
  EXPECT_TRUE(sawRice);
  EXPECT_TRUE(sawConstant);
  EXPECT_TRUE(sawWarmUp);
  EXPECT_TRUE(sawMode[0] && (sawMode[1] || sawMode[2]));
}

// Block-level frames for what the rate control seldom leaves to a whole stream: verbatim channels
// and each stereo mode, at both sample widths.
TEST(LhdcBlockRoundTrip, VerbatimAndStereoFramesDecode) {
  // s0 and s1 are the quantiser steps of the two channels, mode is the stereo mode expected, and a
  // type1 of -1 leaves the type of channel 1 unchecked.
  struct Case {
    const char* name;
    int bits;
    LhdcStep s0, s1;
    int decimation;
    int mode;
    int type1;
  };
  const Case cases[] = {
      {"verbatim 24", 24, {0, 1}, {0, 1}, 1, 0, 1},
      {"verbatim 16", 16, {0, 1}, {0, 1}, 2, 0, 1},
      {"difference in channel 1", 24, {0, 3}, {5, 1}, 1, 1, -1},
      {"difference in channel 0", 16, {4, 2}, {0, 2}, 2, 2, -1},
  };
  std::mt19937 rng(9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double full = std::ldexp(1.0, c.bits - 1) - 1;
    std::uniform_real_distribution<double> noise(-full, full);
    std::vector<int32_t> left(512), right(512);
    for (int j = 0; j < 512; ++j) {
      // Independent full-range noise leaves nothing to predict or share between the channels,
      // which is what drives the coder to verbatim.
      if (c.mode == 0) {
        left[j] = static_cast<int32_t>(noise(rng));
        right[j] = static_cast<int32_t>(noise(rng));
      } else {
        left[j] = static_cast<int32_t>(0.4 * full * std::sin(j * 0.02));
        // The difference cycles through 5, 6 and 7: small enough to be worth coding in place of a
        // channel, yet not constant.
        right[j] = left[j] + 5 + (j % 3);
      }
    }
    LhdcBlockCoder coder;
    lhdc_blk_setup(&coder, c.bits, 512, 0);
    const int32_t* samples[2] = {left.data(), right.data()};
    const int shifts[2] = {c.s0.shift, c.s1.shift}, fines[2] = {c.s0.fine, c.s1.fine};
    std::vector<uint8_t> out(4096);
    // The same call is made twice, first only estimating and then writing. The sizes must agree,
    // and the first pass must leave nothing in the coder that changes the second.
    const int estimated = lhdc_blk_frame(&coder, samples, shifts, fines, c.decimation, out.data(), out.size(), true, 106);
    const int written = lhdc_blk_frame(&coder, samples, shifts, fines, c.decimation, out.data(), out.size(), false, 106);
    // Has to stop the test here, because a negative result would turn into a huge span length
    // below.
    ASSERT_GT(written, 0);
    EXPECT_EQ(estimated, written);
    // The block coder's bytes are already in the decoder's order, so no words are reversed here.
    const auto decoded = dec::decodeBlock(std::span<const uint8_t>(out.data(), written), c.bits);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    ASSERT_EQ(decoded.block.stereoMode, c.mode);
    if (c.type1 >= 0) {
      ASSERT_EQ(decoded.block.channels[1].type, c.type1);
    }
    // Compared with the coder's quantised values and not with the input, which coarser steps and
    // decimation do not preserve.
    for (int ch = 0; ch < 2; ++ch)
      for (int j = 0; j < coder.blockSamples; ++j)
        ASSERT_EQ(decoded.block.channels[ch].q[j], coder.channel[ch].quantized[j]) << ch << " " << j;
  }
}

// Two channels that differ by a constant: the same recording on both (mono) codes the
// difference as a constant of a sample's width; channels half a scale apart, whose difference
// a sample's width cannot hold, are coded apart. Either way the samples decode as they were.
TEST(LhdcBlockRoundTrip, ChannelsAConstantApartDecode) {
  struct Case {
    const char* name;
    int bits;
    int32_t offset;  // right = left + offset
    int mode;
  };
  const Case cases[] = {
      {"mono 24", 24, 0, kLhdcStereoReplace0},
      {"mono 16", 16, 0, kLhdcStereoReplace0},
      {"a small offset", 24, -300, kLhdcStereoReplace0},
      {"half a scale apart, 24", 24, 16000000, kLhdcStereoNone},
      {"half a scale apart, 16", 16, 62000, kLhdcStereoNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double full = std::ldexp(1.0, c.bits - 1);
    std::vector<int32_t> left(512), right(512);
    for (int j = 0; j < 512; ++j) {
      // With a large positive offset left starts near the bottom of the scale to make room for
      // right: at 16 bits -31768 + 62000 is 30232, still below 32767.
      const double base = c.offset > 0 ? -full + 1000 : 0;
      left[j] = static_cast<int32_t>(base + 0.001 * full * std::sin(j * 0.05));
      right[j] = left[j] + c.offset;
    }
    LhdcBlockCoder coder;
    lhdc_blk_setup(&coder, c.bits, 512, 0);
    const int32_t* samples[2] = {left.data(), right.data()};
    // Shift 0 with fine 1 is a step of one, so the quantised values are the samples themselves and
    // can be compared with left and right below.
    const int shifts[2] = {0, 0}, fines[2] = {1, 1};
    std::vector<uint8_t> out(4096);
    const int estimated = lhdc_blk_frame(&coder, samples, shifts, fines, 1, out.data(), out.size(), true, 106);
    const int written = lhdc_blk_frame(&coder, samples, shifts, fines, 1, out.data(), out.size(), false, 106);
    ASSERT_GT(written, 0);
    EXPECT_EQ(estimated, written);
    const auto decoded = dec::decodeBlock(std::span<const uint8_t>(out.data(), written), c.bits);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.block.stereoMode, c.mode);
    // Channel 0 carries the difference here, and type 0 shows it was coded as a constant. Its q is
    // still the left sample, as the decoder has already undone the stereo mode.
    if (c.mode != kLhdcStereoNone) {
      EXPECT_EQ(decoded.block.channels[0].type, 0);
    }
    for (int j = 0; j < 512; ++j) {
      ASSERT_EQ(decoded.block.channels[0].q[j], left[j]) << j;
      ASSERT_EQ(decoded.block.channels[1].q[j], right[j]) << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, LhdcRoundTrip,
                         ::testing::Values(Config{"full rate", 96000, 24, 660}, Config{"decimated", 96000, 24, 400},
                                           Config{"48k 16-bit", 48000, 16, 660}),
                         [](const auto& info) {
                           // Test names may not hold spaces or hyphens, so "48k 16-bit" becomes
                           // "48k_16_bit". Configuration names must still differ after this
                           // replacement.
                           std::string n = info.param.name;
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
