/*
 * Checks a converter that turns integer PCM into float or integer samples, with rate and channel
 * count unchanged wherever it succeeds. Packed interleaved bytes go in through one entry point and
 * separate channel arrays through another; both fill a buffer set and return the number of frames.
 * Results are compared exactly, not within a tolerance. The last tests cover unsupported setups
 * and how the buffer set keeps or drops its storage.
 */
#include "engine/convert/OvAudioToolboxResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr OvSampleFormat kFloatPlanar = kOvSampleFormatFloat32Planar;

// Keeps the low bytes of each sample, least significant first: -2 in two bytes becomes FE FF. The
// unsigned cast makes shifting negative samples well defined.
std::vector<uint8_t> packLittleEndian(const std::vector<int32_t>& samples, uint32_t bytes) {
  std::vector<uint8_t> out;
  for (int32_t s : samples)
    for (uint32_t b = 0; b < bytes; ++b) out.push_back(uint8_t(uint32_t(s) >> (8 * b)));
  return out;
}

TEST(AudioToolboxResampler, SixteenBitStereoToFloatPlanar) {
  OvAudioToolboxResampler r(44100, kOvSampleFormatInt16, 2, 44100, kFloatPlanar, 2);
  ASSERT_TRUE(r.isValid());
  std::vector<int32_t> samples;
  for (int i = 0; i < 4096; ++i) {
    samples.push_back(i - 2048);
    samples.push_back(i % 2 ? 32767 : -32768);
  }
  auto bytes = packLittleEndian(samples, 2);
  bytes.push_back(0x12);  // a trailing partial frame is ignored
  OvAudioBufferSet out;
  ASSERT_EQ(r.convert(bytes.data(), uint32_t(bytes.size()), &out), 4096u);
  ASSERT_EQ(out.count(), 2u);
  ASSERT_GE(out.byteSize(), 4096u * 4);
  for (int i = 0; i < 4096; ++i) {
    // Exact equality holds because a 16-bit integer divided by a power of two fits a float without
    // rounding.
    ASSERT_EQ(out.floatData(0)[i], float(i - 2048) / 32768.0f);
    ASSERT_EQ(out.floatData(1)[i], i % 2 ? 32767.0f / 32768.0f : -1.0f);
  }
  // Three bytes are less than one 4-byte frame, so nothing is converted; a null output also yields
  // zero frames.
  EXPECT_EQ(r.convert(bytes.data(), 3, &out), 0u);
  EXPECT_EQ(r.convert(bytes.data(), 4, nullptr), 0u);
}

TEST(AudioToolboxResampler, EightBitInputIsUnsignedOnTheWire) {
  OvAudioToolboxResampler r(8000, kOvSampleFormatInt8, 1, 8000, kFloatPlanar, 1);
  const uint8_t bytes[] = {0x00, 0xFF, 0x80, 0x7F};  // -128, 127, 0, -1
  OvAudioBufferSet out;
  ASSERT_EQ(r.convert(bytes, 4, &out), 4u);
  EXPECT_EQ(out.floatData(0)[0], -1.0f);
  EXPECT_EQ(out.floatData(0)[1], 127.0f / 128.0f);
  EXPECT_EQ(out.floatData(0)[2], 0.0f);
  EXPECT_EQ(out.floatData(0)[3], -1.0f / 128.0f);
}

// Every depth's extremes and a ramp, through both entry points, to float and to integers.
TEST(AudioToolboxResampler, ChannelsPathEqualsThePackedPathForEveryDepth) {
  for (uint32_t bits = 4; bits <= 32; ++bits) {
    SCOPED_TRACE(bits);
    // Rounds up to whole bytes: 12 bits take 2, 20 bits take 3.
    const uint32_t container = (bits + 7) / 8;
    // Needs 64 bits, since at a depth of 32 the upper bound plus one and the size of the range
    // exceed int32_t.
    const int64_t lo = -(int64_t(1) << (bits - 1)), hi = (int64_t(1) << (bits - 1)) - 1;
    std::vector<int32_t> left, right, packedSamples;
    for (int i = 0; i < 300; ++i) {
      left.push_back(int32_t(i == 0 ? lo : i == 1 ? hi : lo + (hi - lo) * i / 299));
      // The modulus is the full range of the depth, so scattered values still stay between lo and
      // hi.
      right.push_back(int32_t(lo + (int64_t(i) * 7919) % (hi - lo + 1)));
    }
    for (int i = 0; i < 300; ++i) {
      // Packed samples sit at the top of their container: 12-bit -2048 shifted by 4 becomes
      // 0x8000.
      const uint32_t shift = container * 8 - bits;
      for (int32_t s : {left[i], right[i]}) {
        uint32_t v = uint32_t(s) << shift;
        // One-byte samples are unsigned, so the sign bit is flipped: 4-bit -8 becomes 0x80 after
        // the shift, then 0x00.
        if (container == 1) v ^= 0x80;
        packedSamples.push_back(int32_t(v));
      }
    }
    const auto packed = packLittleEndian(packedSamples, container);
    const int32_t* channels[] = {left.data(), right.data()};
    for (OvSampleFormat out : {kFloatPlanar, kFloatPlanar & ~kOvSampleFormatNonInterleavedFlag,
                               kOvSampleFormatInt32 | kOvSampleFormatNonInterleavedFlag, kOvSampleFormatInt24,
                               kOvSampleFormatInt16}) {
      OvAudioToolboxResampler r(48000, OvIntegerSampleFormat(container * 8), 2, 48000, out, 2);
      ASSERT_TRUE(r.isValid());
      OvAudioBufferSet a, b;
      ASSERT_EQ(r.convert(packed.data(), uint32_t(packed.size()), &a), 300u);
      // Takes the unshifted values plus their depth, and must scale them to the same output as the
      // packed form.
      ASSERT_EQ(r.convertChannels(channels, bits, 0, 300, &b), 300u);
      ASSERT_EQ(a.count(), b.count());
      // Planar outputs here use 4 bytes a sample in each buffer; interleaved ones hold both
      // channels in one, so 24-bit gives 300 * 6 = 1800 bytes.
      const size_t bytes = 300 * (OvSampleFormatIsNonInterleaved(out) ? 4 : OvSampleFormatBytes(out) * 2);
      for (uint32_t c = 0; c < a.count(); ++c) EXPECT_EQ(std::memcmp(a.data(c), b.data(c), bytes), 0) << std::hex << out;
      // Beyond 24 bits a float cannot hold every integer exactly. Below that the result is the
      // sample divided by 2^(bits-1), so 16-bit -32768 gives -1.
      if (out == kFloatPlanar && bits <= 24) {
        for (int i = 0; i < 300; ++i) ASSERT_EQ(double(a.floatData(0)[i]), std::ldexp(double(left[i]), 1 - int(bits)));
      }
    }
  }
}

TEST(AudioToolboxResampler, SameWidthIntegerOutputIsIdentical) {
  OvAudioToolboxResampler r(96000, kOvSampleFormatInt24, 2, 96000, kOvSampleFormatInt24, 2);
  std::vector<int32_t> samples = {-8388608, 8388607, 0, -1, 1, 123456, -654321, 42};
  auto bytes = packLittleEndian(samples, 3);
  OvAudioBufferSet out;
  ASSERT_EQ(r.convert(bytes.data(), uint32_t(bytes.size()), &out), 4u);
  EXPECT_EQ(std::memcmp(out.data(0), bytes.data(), bytes.size()), 0);
}

TEST(AudioToolboxResampler, RefusesWhatItCannotDo) {
  struct Case {
    uint32_t inRate;
    OvSampleFormat inFormat;
    uint32_t outRate, outChannels;
    const char* error;
  };
  const Case cases[] = {
      {44100, kOvSampleFormatInt16, 48000, 2, "AudioConverterSetProperty kAudioConverterSampleRateConverterQuality error!\n"},
      {44100, kOvSampleFormatInt16, 44100, 1, "AudioConverterNew error!\n"},
      {44100, 0, 44100, 2, "AudioConverterNew error!\n"},
  };
  for (const Case& c : cases) {
    // Capturing has to begin before construction, because the constructor itself prints the error.
    testing::internal::CaptureStderr();
    OvAudioToolboxResampler invalid(c.inRate, c.inFormat, 2, c.outRate, kFloatPlanar, c.outChannels);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_FALSE(invalid.isValid());
    OvAudioBufferSet out;
    const uint8_t bytes[8] = {};
    EXPECT_EQ(invalid.convert(bytes, 8, &out), 0u);
  }
  // Interleaving is required on input: this converter is invalid as well, but its convert throws
  // instead of returning zero.
  OvAudioToolboxResampler planar(44100, kOvSampleFormatInt16 | kOvSampleFormatNonInterleavedFlag, 2, 44100,
                                 kFloatPlanar, 2);
  EXPECT_FALSE(planar.isValid());
  OvAudioBufferSet out;
  const uint8_t bytes[8] = {};
  try {
    planar.convert(bytes, 8, &out);
    // Without this, a convert that returned normally would let the test pass.
    ADD_FAILURE() << "non-interleaved input was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kAudioFormatFlagIsNonInterleaved is not supported.");
  }
}

TEST(AudioBufferSet, ResizeAndGrowth) {
  OvAudioBufferSet set;
  EXPECT_EQ(set.byteSize(), 0u);
  set.resize(2);
  set.ensureSize(10);
  EXPECT_EQ(set.count(), 2u);
  EXPECT_GE(set.byteSize(), 10u);
  // Writes the last of the 10 requested bytes, so the later checks can tell whether the contents
  // survived.
  set.data(1)[9] = 7;
  set.ensureSize(4);
  EXPECT_GE(set.byteSize(), 10u) << "never shrinks";
  EXPECT_EQ(set.data(1)[9], 7);
  set.resize(2);
  EXPECT_EQ(set.data(1)[9], 7) << "same count: nothing changes";
  // A different count drops the storage, so ensureSize is needed again before any data is touched.
  set.resize(3);
  EXPECT_EQ(set.byteSize(), 0u);
}

}  // namespace
