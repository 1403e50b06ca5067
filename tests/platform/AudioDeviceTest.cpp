// The output device against ALSA's own plugins, no sound card needed: the test's asoundrc
// defines a "file" PCM over "null", so every byte that reaches the device lands in a file.
#include "platform/AudioDevice.h"

#include <cmath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "support/TestSupport.h"

namespace {

using platform::AudioDevice;
using Format = AudioDevice::SampleFormat;

// Points ALSA at an asoundrc in the test's home for the test's lifetime.
class AlsaCaptureConfig {
 public:
  AlsaCaptureConfig() {
    capture_ = testsupport::testHome() / "device.raw";
    config_ = testsupport::testHome() / "asoundrc";
    std::ofstream out(config_);
    // "capture" writes everything it is given; "default" does too, into its own file, so
    // the fallback can be seen; "hw" is not defined at all, as on a machine without cards.
    out << "pcm.capture { type file slave.pcm { type null } file \"" << capture_.string()
        << "\" format raw }\n"
        << "pcm.default { type file slave.pcm { type null } file \"" << fallbackCapture().string()
        << "\" format raw }\n";
    // Closed by hand so that the buffered text is in the file before ALSA can read it.
    out.close();
    const char* previous = std::getenv("ALSA_CONFIG_PATH");
    // Copied into a string, because the pointer may not survive the setenv that follows.
    if (previous) previous_ = previous;
    ::setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
  }
  // Puts the environment back as it was found. A variable that was not set is removed again
  // instead of being left empty.
  ~AlsaCaptureConfig() {
    if (previous_)
      ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
    else
      ::unsetenv("ALSA_CONFIG_PATH");
  }
  std::filesystem::path capture() const { return capture_; }
  // A file apart from the capture's, so that the place where bytes turn up shows which of the two
  // devices was really opened.
  std::filesystem::path fallbackCapture() const {
    return testsupport::testHome() / "default.raw";
  }

 private:
  std::filesystem::path capture_;
  std::filesystem::path config_;
  std::optional<std::string> previous_;
};

std::vector<uint8_t> readAll(const std::filesystem::path& file) { return testsupport::readBytes(file); }

// Little-endian bytes of `value` in the device format, as a bit-perfect path must deliver it.
void appendSample(std::vector<uint8_t>& out, int64_t deviceValue, Format format) {
  // Lowest byte first, and only as many bytes as the format has: -2 gives FE FF in 16 bits and FE
  // FF FF in packed 24. The value is made unsigned before the shift so that negative samples shift
  // by a well-defined rule.
  for (uint32_t b = 0; b < AudioDevice::bytesPerSample(format); ++b)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(deviceValue) >> (8 * b)));
}

// A single format is offered, so the device cannot settle on another one and the expected bytes
// have a known width.
AudioDevice::Config configFor(Format format, uint32_t rate = 96000) {
  AudioDevice::Config config;
  config.sampleRate = rate;
  config.channels = 2;
  config.formats = {format};
  return config;
}

}  // namespace

TEST(AudioDevice, IntegerSourcesReachTheDeviceBitForBitInEveryFormat) {
  struct Case {
    int sourceBits;
    Format device;
  };
  const Case cases[] = {
      {16, Format::S16LE}, {16, Format::S24_3LE}, {16, Format::S32LE},
      {24, Format::S24_3LE}, {24, Format::S32LE},
  };
  AlsaCaptureConfig alsa;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBits << "-bit source to "
                                    << AudioDevice::formatName(c.device));
    // Starts each case from no file, so bytes of an earlier format cannot be counted as this
    // one's.
    std::filesystem::remove(alsa.capture());
    // More frames than one period, and an odd count, so chunking and the tail are exercised.
    const uint32_t frames = 10007;
    const int64_t fullScale = int64_t{1} << (c.sourceBits - 1);
    // The seed follows from the case, so a failure repeats with the same samples while the cases
    // still differ from each other.
    std::mt19937 random(c.sourceBits * 10 + static_cast<int>(c.device));
    std::uniform_int_distribution<int64_t> sample(-fullScale, fullScale - 1);
    std::vector<float> left(frames), right(frames);
    std::vector<uint8_t> expected;
    // The distance from the source's width to the container's: 16 bits in S32_LE gives 16, 24 bits
    // in S32_LE gives 8, equal widths give 0. The sample sits in the top bits, so a 16-bit value
    // of 1 is expected as 256 in a 24-bit container.
    const int shift = int(AudioDevice::bytesPerSample(c.device)) * 8 - c.sourceBits;
    for (uint32_t f = 0; f < frames; ++f) {
      // The extremes first: full-scale negative and positive must survive too.
      const int64_t l = f == 0 ? -fullScale : f == 1 ? fullScale - 1 : sample(random);
      const int64_t r = sample(random);
      // Nothing is lost in this step: a float holds 24 significant bits and the divisor is a power
      // of two, so every 16-bit and 24-bit value is represented exactly. A differing byte
      // therefore comes from the device's conversion, not from the test's input.
      left[f] = static_cast<float>(double(l) / double(fullScale));
      right[f] = static_cast<float>(double(r) / double(fullScale));
      // A multiplication instead of a left shift, because the sample may be negative and shifting
      // negative values left was undefined before C++20.
      appendSample(expected, l * (int64_t{1} << shift), c.device);
      appendSample(expected, r * (int64_t{1} << shift), c.device);
    }

    AudioDevice device;
    platform::Error error;
    ASSERT_TRUE(device.open("capture", configFor(c.device), &error)) << error.description;
    EXPECT_EQ(device.format(), c.device);
    EXPECT_FALSE(device.isFallback());
    EXPECT_LE(device.periodFrames(), AudioDevice::kMaxPeriodFrames);
    const float* planes[] = {left.data(), right.data()};
    // Two writes, split inside a period.
    ASSERT_TRUE(device.write(planes, 3000));
    // Advances both planes by the frames already written. The planes are not interleaved, so the
    // offset counts frames, not samples of both channels.
    const float* rest[] = {left.data() + 3000, right.data() + 3000};
    ASSERT_TRUE(device.write(rest, frames - 3000));
    // The last frames do not fill a period, so they must be drained before the file is read.
    device.drain();
    device.close();
    const auto written = readAll(alsa.capture());
    // Checked before the contents, so lost or repeated frames are reported as a length and not as
    // a difference in some byte.
    ASSERT_EQ(written.size(), expected.size());
    // Compared as a plain truth value, since printing two vectors of up to 80056 bytes would bury
    // the message.
    EXPECT_TRUE(written == expected);
  }
}

TEST(AudioDevice, FloatBeyondFullScaleIsClippedNotWrapped) {
  AlsaCaptureConfig alsa;
  AudioDevice device;
  ASSERT_TRUE(device.open("capture", configFor(Format::S16LE)));
  const std::vector<float> left = {1.5f, -1.5f, 1.0f, -1.0f};
  const std::vector<float> right = {0.5f, -0.5f, 0.0f, 2.0f};
  const float* planes[] = {left.data(), right.data()};
  ASSERT_TRUE(device.write(planes, 4));
  device.drain();
  device.close();
  std::vector<uint8_t> expected;
  // Left and right alternate, frame by frame. Both 1.5 and 1.0 end at 32767, because full scale
  // would be 32768, one more than 16 bits can hold; -1.0 fits exactly as -32768. Wrapping would
  // turn 1.0 into -32768.
  for (int64_t v : {32767, 16384, -32768, -16384, 32767, 0, -32768, 32767})
    appendSample(expected, v, Format::S16LE);
  EXPECT_EQ(readAll(alsa.capture()), expected);
}

TEST(AudioDevice, FractionsRoundToNearestEvenAndNaNIsSilence) {
  AlsaCaptureConfig alsa;
  AudioDevice device;
  ASSERT_TRUE(device.open("capture", configFor(Format::S16LE)));
  // One step of the 16-bit format, so the factors in the lists below read directly as the values
  // before rounding.
  constexpr float lsb = 1.0f / 32768.0f;
  const std::vector<float> left = {0.5f * lsb, 1.5f * lsb, 2.5f * lsb, -1.5f * lsb, 0.49f * lsb};
  const std::vector<float> right = {-0.5f * lsb, 2.51f * lsb, std::nanf(""), -2.5f * lsb, -0.51f * lsb};
  const float* planes[] = {left.data(), right.data()};
  ASSERT_TRUE(device.write(planes, 5));
  device.drain();
  device.close();
  std::vector<uint8_t> expected;
  // The pairs are left and right of each frame: 0.5 and -0.5 go to 0, 1.5 goes to 2 and 2.51 to 3,
  // 2.5 goes to 2 beside the NaN's 0, -1.5 and -2.5 both go to -2, 0.49 goes to 0 and -0.51 to -1.
  // Rounding halves away from zero would give 1 for the first and 3 for 2.5.
  for (int64_t v : {0, 0, 2, 3, 2, 0, -2, -2, 0, -1}) appendSample(expected, v, Format::S16LE);
  EXPECT_EQ(readAll(alsa.capture()), expected);
}

// Every format, every lane of a vectorised conversion and its scalar tail: edges (full scale and
// beyond, infinities, NaN, ties, the largest floats below full scale) and random fractions, against
// rounding in double precision.
TEST(AudioDevice, EveryFormatRoundsAndClipsEachSampleAlike) {
  AlsaCaptureConfig alsa;
  const float inf = std::numeric_limits<float>::infinity();
  // The largest float below 1 is 1 - 2^-24, and each format treats it differently. In 16 and 24
  // bits it rounds up to full scale and has to be clipped; in 32 bits it is 2147483520, which must
  // pass unclipped.
  const float belowOne = std::nextafter(1.0f, 0.0f);
  std::vector<float> values = {1.0f, -1.0f, 1.5f, -1.5f, inf, -inf, std::nanf(""), belowOne, -belowOne, 0.0f, -0.0f,
                               1e-30f, -1e-30f};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> fraction(-1.2f, 1.2f);
  // The range goes past full scale on both sides, so ordinary and clipped samples mix within the
  // same stretch of the conversion.
  for (int i = 0; i < 1000; ++i) values.push_back(fraction(random));
  for (Format format : {Format::S16LE, Format::S24_3LE, Format::S32LE}) {
    SCOPED_TRACE(AudioDevice::formatName(format));
    const uint32_t bytes = AudioDevice::bytesPerSample(format);
    // Full scale of the format as a power of two: 32768 for 16 bits, 8388608 for 24 and 2147483648
    // for 32.
    const double scale = double(int64_t{1} << (bytes * 8 - 1));
    std::vector<float> left, right;
    // Ties of this format's step, on both sides of zero.
    for (int k = -4; k <= 4; ++k) left.push_back(float((k + 0.5) / scale));
    left.insert(left.end(), values.begin(), values.end());
    // The right channel is the left one reversed, so each value is converted in both channels and
    // at different positions in the buffer.
    right.assign(left.rbegin(), left.rend());
    std::vector<uint8_t> expected;
    // The model the device is held to. NaN is answered first, because it would pass through the
    // clamp and its conversion to an integer is undefined. Rounding comes before clamping, and
    // both happen in double, where the 32-bit maximum 2147483647 is exact; a float would turn it
    // into 2147483648.
    auto reference = [&](float x) -> int64_t {
      if (std::isnan(x)) return 0;
      const double v = std::nearbyint(double(x) * scale);
      return int64_t(std::clamp(v, -scale, scale - 1.0));
    };
    for (size_t f = 0; f < left.size(); ++f) {
      appendSample(expected, reference(left[f]), format);
      appendSample(expected, reference(right[f]), format);
    }
    std::filesystem::remove(alsa.capture());
    AudioDevice device;
    ASSERT_TRUE(device.open("capture", configFor(format)));
    const float* planes[] = {left.data(), right.data()};
    ASSERT_TRUE(device.write(planes, uint32_t(left.size())));
    device.drain();
    device.close();
    const auto written = readAll(alsa.capture());
    ASSERT_EQ(written.size(), expected.size());
    // Walks in whole samples so that a failure names the sample, channel and frame. In 16 bits,
    // byte 6 starts sample 3, which is the right channel of frame 1.
    for (size_t i = 0; i < written.size(); i += bytes) {
      ASSERT_TRUE(std::equal(written.begin() + i, written.begin() + i + bytes, expected.begin() + i))
          << "sample " << i / bytes << " of " << (i / bytes % 2 ? "right" : "left") << " frame " << i / bytes / 2;
    }
  }
}

TEST(AudioDevice, PreferenceOrderPicksThe32BitContainerFirst) {
  AlsaCaptureConfig alsa;
  AudioDevice device;
  AudioDevice::Config config;  // default preference: S32_LE, S24_3LE, S16_LE
  config.sampleRate = 384000;
  ASSERT_TRUE(device.open("capture", config));
  EXPECT_EQ(device.format(), Format::S32LE);
  EXPECT_EQ(device.sampleRate(), 384000u);
  // Two channels of four bytes each.
  EXPECT_EQ(device.bytesPerFrame(), 8u);
  // At 44.1 kHz the preferred IO buffer duration is exactly the 4096-frame maximum.
  AudioDevice slow;
  config.sampleRate = 44100;
  ASSERT_TRUE(slow.open("default", config));
  EXPECT_EQ(slow.periodFrames(), 4096u);
  // The same duration at half the rate gives half the frames: 22050 times 4096 / 44100 is 2048.
  // This also opens a device that is still open, which must take on the new configuration.
  config.sampleRate = 22050;
  ASSERT_TRUE(slow.open("default", config));
  EXPECT_EQ(slow.periodFrames(), 2048u);
}

TEST(AudioDevice, DoPWordsKeepTheirBytesInEitherContainer) {
  AlsaCaptureConfig alsa;
  // Two stereo DoP frames: lo, mid, marker per sample.
  const std::vector<uint8_t> dop = {0x12, 0x34, 0x05, 0x56, 0x78, 0x05,
                                    0x9A, 0xBC, 0xFA, 0xDE, 0xF0, 0xFA};
  {
    // The inner block ends the device's life before the file is read, so everything it had is
    // written without an explicit close.
    AudioDevice device;
    ASSERT_TRUE(device.open("capture", configFor(Format::S24_3LE, 176400)));
    ASSERT_TRUE(device.writePacked24(dop));
    device.drain();
  }
  EXPECT_EQ(readAll(alsa.capture()), dop);

  std::filesystem::remove(alsa.capture());
  {
    AudioDevice device;
    ASSERT_TRUE(device.open("capture", configFor(Format::S32LE, 176400)));
    ASSERT_TRUE(device.writePacked24(dop));
    device.drain();
  }
  // Each three-byte word moves to the top of its 32-bit container with a zero byte below it: 12 34
  // 05 becomes 00 12 34 05. The marker has to stay in the highest byte, where a DoP receiver looks
  // for it.
  const std::vector<uint8_t> left32 = {0x00, 0x12, 0x34, 0x05, 0x00, 0x56, 0x78, 0x05,
                                       0x00, 0x9A, 0xBC, 0xFA, 0x00, 0xDE, 0xF0, 0xFA};
  EXPECT_EQ(readAll(alsa.capture()), left32);

  AudioDevice sixteen;
  ASSERT_TRUE(sixteen.open("capture", configFor(Format::S16LE, 176400)));
  EXPECT_FALSE(sixteen.writePacked24(dop)) << "DoP cannot travel in 16 bits";
}

TEST(AudioDevice, FallsBackToTheDefaultDeviceWhenTheHardwareCannotBeOpened) {
  AlsaCaptureConfig alsa;
  AudioDevice device;
  platform::Error error;
  // The configuration defines no "hw", so the first open must fail, and the call succeeds through
  // "default" alone.
  ASSERT_TRUE(device.openWithFallback("hw:CARD=Missing,DEV=0", configFor(Format::S16LE), &error))
      << error.description;
  EXPECT_TRUE(device.isFallback());
  EXPECT_EQ(device.pcmName(), "default");
  const std::vector<float> one = {0.5f};
  const float* planes[] = {one.data(), one.data()};
  ASSERT_TRUE(device.write(planes, 1));
  device.drain();
  device.close();
  // Half of full scale is 16384, or 0x4000, stored low byte first in both channels. Finding it in
  // the fallback's file proves where the sound went.
  EXPECT_EQ(readAll(alsa.fallbackCapture()), (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x40}));
}

TEST(AudioDevice, RefusalsAreReportedAndLeaveTheDeviceClosed) {
  AlsaCaptureConfig alsa;
  AudioDevice device;
  platform::Error error;
  EXPECT_FALSE(device.open("hw:CARD=Missing,DEV=0", configFor(Format::S16LE), &error));
  EXPECT_EQ(error.domain, AudioDevice::kErrorDomain);
  EXPECT_EQ(error.code, AudioDevice::kErrorOpen);
  // The description has to name the device that was asked for, so a message can be matched to it.
  EXPECT_NE(error.description.find("hw:CARD=Missing"), std::string::npos);
  EXPECT_FALSE(device.isOpen());

  AudioDevice::Config none = configFor(Format::S16LE);
  // "capture" can be opened, so the empty list of formats is the one thing left to refuse, and it
  // has its own error code.
  none.formats.clear();
  EXPECT_FALSE(device.open("capture", none, &error));
  EXPECT_EQ(error.code, AudioDevice::kErrorFormat);

  // Writing to a closed device fails instead of crashing.
  const std::vector<float> one = {0.0f};
  const float* planes[] = {one.data(), one.data()};
  EXPECT_FALSE(device.write(planes, 1));
  // Four bytes are one complete 16-bit stereo frame, so the closed device is the reason for the
  // refusal and not the length.
  EXPECT_FALSE(device.writeInterleaved(std::vector<uint8_t>(4)));
}

TEST(AudioDevice, AStopRequestEndsWritesUntilCleared) {
  AlsaCaptureConfig alsa;
  AudioDevice device;
  ASSERT_TRUE(device.open("capture", configFor(Format::S16LE)));
  const std::vector<float> zeros(64, 0.0f);
  const float* planes[] = {zeros.data(), zeros.data()};
  // The request is made before any write is running, so it must be remembered and not merely
  // interrupt a write in progress.
  device.requestStop();
  EXPECT_FALSE(device.write(planes, 64));
  device.clearStop();
  // The device was not reopened: clearing the request is enough for writing to go on.
  EXPECT_TRUE(device.write(planes, 64));
  device.drain();
  device.close();
  // 64 frames of 4 bytes are 256 bytes. The refused write must have left nothing behind, or the
  // file would hold up to twice that.
  EXPECT_EQ(readAll(alsa.capture()).size(), 64u * 4u);
  // Stopping on request must not be counted as an underrun.
  EXPECT_EQ(device.xrunCount(), 0u);
}
