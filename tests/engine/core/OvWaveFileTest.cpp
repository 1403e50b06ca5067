/*
 * Writes WAV files through OvWaveFile into temporary folders, then reads them back as raw bytes
 * and compares header fields and samples with values worked out separately. The writer takes one
 * float array per channel, while the file holds the channels interleaved, so the checks compute
 * byte offsets from frame and channel. Order matters: a writer has to be finished or destroyed
 * before its file is read, which is why writers live in an inner block or in a helper that returns
 * first. Where sox is installed, it decodes some of the files as an independent reader.
 */
#include "engine/core/OvWaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Each byte is widened to uint32_t before its shift; a plain uint8_t would promote to int, and a
// top byte of 0x80 or more shifted by 24 would reach the sign bit. Indexing is unchecked, so
// callers assert the size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Signed because it mostly reads samples: bytes 00 80 form 0x8000 and come back as -32768. The
// header fields read with it are small enough to stay positive.
int16_t le16(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at] | b[at + 1] << 8)); }

// The scale is 32768 with clamping: 0.5 becomes 16384, -1.0 becomes -32768, but 1.0 would be 32768
// and is held at 32767, as is 2.0.
TEST(WaveFile, SamplesMapToSixteenBitsInterleaved) {
  const auto path = testsupport::makeTempDir("wav") / "out.wav";
  const float left[] = {0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 1.0f / 32768.0f};
  const float right[] = {0.25f, -0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f / 32768.0f};
  const int16_t expectedLeft[] = {0, 32767, -32768, 32767, -32768, 16384, -16384, 1};
  const int16_t expectedRight[] = {8192, -8192, 0, 0, 0, 0, 0, -1};
  {
    // No finish() here: the sizes checked below must be right once the destructor has run at the
    // end of this block.
    OvWaveFile wav;
    ASSERT_TRUE(wav.open(path, 44100, 2, 16));
    const float* channels[] = {left, right};
    EXPECT_TRUE(wav.write(channels, 2, 5));
    // The second write starts at frame 5 of the same arrays, so it must append to the first five
    // frames and not restart the data.
    const float* rest[] = {left + 5, right + 5};
    EXPECT_TRUE(wav.write(rest, 2, 3));
  }
  auto b = testsupport::readBytes(path);
  ASSERT_EQ(b.size(), 44u + 8 * 2 * 2);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own tag and size field: a 76-byte file gives 68, which is 36
  // header bytes plus 32 of samples.
  EXPECT_EQ(le32(b, 4), 36u + 32u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);
  EXPECT_EQ(le16(b, 22), 2);
  EXPECT_EQ(le32(b, 24), 44100u);
  EXPECT_EQ(le32(b, 28), 44100u * 4);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(le32(b, 40), 32u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(le16(b, 44 + i * 4), expectedLeft[i]) << "frame " << i;
    EXPECT_EQ(le16(b, 46 + i * 4), expectedRight[i]) << "frame " << i;
  }
}

// Writes of every size, a frame size that does not divide the writer's buffer, and single writes
// far larger than it: every sample lands once, in order.
TEST(WaveFile, WritesOfAnySizeLandInOrderAcrossTheWritersBuffer) {
  const struct {
    const char* name;
    bool isFloat;
    uint32_t channels;
    std::vector<uint32_t> writes;  // frames per write
  } cases[] = {
      {"pcm16_3ch_small", false, 3, {1, 1023, 4096, 7, 50000, 1, 30000}},
      {"pcm16_3ch_huge", false, 3, {200000, 3, 150001}},
      {"float_2ch_blocks", true, 2, std::vector<uint32_t>(80, 1024)},
      {"float_5ch_huge", true, 5, {1, 300007, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t total = 0;
    for (uint32_t n : c.writes) total += n;
    // Values exact in both layouts: multiples of 2^-15 below 1.
    auto value = [&](uint64_t frame, uint32_t channel) {
      // The integer runs from -32768 to 32767, so nothing clamps and both formats hold it exactly,
      // which allows the plain != below. Frame 1 of channel 2 gives 7 + 2002 = 2009, hence -30759
      // / 32768.
      return float(int32_t((frame * 7 + channel * 1001) % 65536) - 32768) / 32768.0f;
    };
    std::vector<std::vector<float>> planes(c.channels, std::vector<float>(total));
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      for (uint64_t i = 0; i < total; ++i) planes[ch][i] = value(i, ch);
    const auto path = testsupport::makeTempDir("wav-sizes") / "out.wav";
    {
      OvWaveFile wav;
      ASSERT_TRUE(c.isFloat ? wav.openFloat(path, 48000, c.channels) : wav.open(path, 48000, c.channels, 16));
      uint64_t at = 0;
      for (uint32_t n : c.writes) {
        std::vector<const float*> channels;
        // The pointers are rebuilt for each write, advanced by the frames already written, so this
        // call covers frames at to at + n.
        for (const auto& plane : planes) channels.push_back(plane.data() + at);
        ASSERT_TRUE(wav.write(channels.data(), c.channels, n));
        at += n;
      }
      EXPECT_EQ(wav.framesWritten(), total);
      // Finishing explicitly turns a failure while closing into a test failure, which a destructor
      // could not report.
      ASSERT_TRUE(wav.finish());
    }
    const auto b = testsupport::readBytes(path);
    const size_t sampleBytes = c.isFloat ? 4 : 2;
    const size_t dataBytes = size_t(total) * c.channels * sampleBytes;
    // Guards the unsigned subtraction below, which would wrap on a truncated file.
    ASSERT_GE(b.size(), dataBytes);
    // Counting back from the end serves both header lengths, 44 bytes for 16-bit files and 94 for
    // float.
    const size_t data = b.size() - dataBytes;  // the samples end the file
    EXPECT_EQ(std::string(b.begin() + std::ptrdiff_t(data) - 8, b.begin() + std::ptrdiff_t(data) - 4), "data");
    size_t wrong = 0;
    // Stops the report after about five mismatches; the limit is tested per frame, so the channels
    // of the current frame are still compared.
    for (uint64_t i = 0; i < total && wrong < 5; ++i)
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        // For 16-bit samples in three channels, frame 2 of channel 1 lies (2 * 3 + 1) * 2 = 14
        // bytes into the data.
        const size_t at = data + (size_t(i) * c.channels + ch) * sampleBytes;
        float got;
        if (c.isFloat) {
          const uint32_t word = le32(b, at);
          std::memcpy(&got, &word, 4);
        } else {
          got = float(le16(b, at)) / 32768.0f;
        }
        if (got != value(i, ch)) {
          ADD_FAILURE() << "frame " << i << " channel " << ch << ": " << got << " != " << value(i, ch);
          ++wrong;
        }
      }
  }
}

TEST(WaveFile, FileWithoutWritesIsAHeaderOnly) {
  // The temporary writer is destroyed within this statement, so the header is complete before the
  // file is read.
  const auto path = testsupport::makeTempDir("wav") / "empty.wav";
  { ASSERT_TRUE(OvWaveFile().open(path, 48000, 1, 16)); }
  auto b = testsupport::readBytes(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(le32(b, 4), 36u);
  EXPECT_EQ(le32(b, 40), 0u);
}

TEST(WaveFile, RefusesWhatItCannotWrite) {
  const auto dir = testsupport::makeTempDir("wav");
  OvWaveFile wav;
  EXPECT_FALSE(wav.open(dir / "no" / "such" / "folder.wav", 44100, 2, 16));
  // The same object opens after the failed attempt above, so a refused open leaves it usable.
  // Opening at 24 bits succeeds; only writing samples is refused.
  ASSERT_TRUE(wav.open(dir / "a.wav", 44100, 2, 24));
  EXPECT_FALSE(wav.open(dir / "b.wav", 44100, 2, 16)) << "already open";
  const float zeros[4] = {};
  const float* channels[] = {zeros, zeros};
  EXPECT_FALSE(wav.write(channels, 2, 4)) << "24 bits are not written";
  OvWaveFile stereo;
  ASSERT_TRUE(stereo.open(dir / "c.wav", 44100, 2, 16));
  EXPECT_FALSE(stereo.write(channels, 1, 4)) << "channel count differs from the file's";
  // Zero frames count as success, and the rejected write before it has not put the writer into a
  // failed state.
  EXPECT_TRUE(stereo.write(channels, 2, 0));
}

TEST(WaveFile, TwentyFourBitFileGetsNoSamples) {
  const auto path = testsupport::makeTempDir("wav") / "w24.wav";
  {
    OvWaveFile wav;
    ASSERT_TRUE(wav.open(path, 96000, 2, 24));
    const float ones[2] = {1.0f, 1.0f};
    const float* channels[] = {ones, ones};
    // The result is ignored on purpose, as the refusal is checked elsewhere; what counts here is
    // that the file stays at its 44 header bytes.
    wav.write(channels, 2, 2);
  }
  EXPECT_EQ(std::filesystem::file_size(path), 44u);
}

TEST(WaveFile, SoxReadsTheFile) {
  if (!testsupport::haveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  const auto dir = testsupport::makeTempDir("wav");
  std::vector<float> tone(4410);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(double(i) * 0.1));
  {
    OvWaveFile wav;
    ASSERT_TRUE(wav.open(dir / "tone.wav", 44100, 1, 16));
    const float* channels[] = {tone.data()};
    ASSERT_TRUE(wav.write(channels, 1, uint32_t(tone.size())));
  }
  // The requested output matches the stored samples, signed 16-bit little-endian, so sox has
  // nothing to convert and its raw bytes can be compared directly with those after the header.
  const std::string command = "sox '" + (dir / "tone.wav").string() + "' -t s16 -e signed -b 16 -L '" +
                              (dir / "tone.raw").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto raw = testsupport::readBytes(dir / "tone.raw");
  ASSERT_EQ(raw.size(), tone.size() * 2);
  auto wav = testsupport::readBytes(dir / "tone.wav");
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.begin() + 44));
}

}  // namespace

namespace {

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t le64(const std::vector<uint8_t>& b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }

// Writes `frames` of a stereo ramp as float; the limit decides whether the file stays RIFF.
std::vector<float> writeFloatRamp(const std::filesystem::path& path, uint32_t frames, uint64_t riffLimitBytes) {
  std::vector<float> left(frames), right(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    left[i] = float(i) / float(frames);
    // Negating the left channel makes swapped channels visible. Frame 0 holds -0.0 here, so the
    // later byte comparison also covers the sign of zero.
    right[i] = -left[i];
  }
  OvWaveFile wav(riffLimitBytes);
  // EXPECT and not ASSERT, because fatal assertions need a function returning void.
  EXPECT_TRUE(wav.openFloat(path, 96000, 2));
  const float* channels[] = {left.data(), right.data()};
  EXPECT_TRUE(wav.write(channels, 2, frames / 2));
  const float* rest[] = {left.data() + frames / 2, right.data() + frames / 2};
  // Subtracting instead of halving again keeps the last frame when the count is odd.
  EXPECT_TRUE(wav.write(rest, 2, frames - frames / 2));
  EXPECT_EQ(wav.framesWritten(), frames);
  EXPECT_TRUE(wav.finish());
  std::vector<float> interleaved;
  for (uint32_t i = 0; i < frames; ++i) interleaved.insert(interleaved.end(), {left[i], right[i]});
  return interleaved;
}

// The header's chunks at their fixed places: RIFF or RF64, ds64 (or JUNK), fmt, fact, data.
TEST(WaveFile, FloatFilesCarryTheirSizesAndBecomeRF64PastTheRiffLimit) {
  const uint32_t frames = 1000;
  const uint64_t dataBytes = frames * 8;
  // 12 bytes of RIFF and WAVE, 36 of ds64 or JUNK, 26 of fmt, 12 of fact and 8 of data header add
  // up to 94.
  const size_t header = 94;
  struct Case {
    const char* name;
    uint64_t riffLimit;
    bool rf64;
  };
  // The second limit is 94 + 8000 - 9 = 8085, one below the 8086 that the RIFF size field would
  // need, so the switch is tested at its edge without a file of several gigabytes.
  for (const Case& c : {Case{"riff", OvWaveFile::kRiffLimitBytes, false}, Case{"rf64", header + dataBytes - 9, true}}) {
    SCOPED_TRACE(c.name);
    const auto path = testsupport::makeTempDir("wav") / (std::string(c.name) + ".wav");
    const std::vector<float> samples = writeFloatRamp(path, frames, c.riffLimit);
    const auto b = testsupport::readBytes(path);
    ASSERT_EQ(b.size(), header + dataBytes);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), c.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), c.rf64 ? "ds64" : "JUNK");
    // JUNK reserves the same 28 bytes that ds64 needs, so both kinds of file keep their later
    // chunks at identical offsets.
    EXPECT_EQ(le32(b, 16), 28u);
    EXPECT_EQ(std::string(b.begin() + 48, b.begin() + 52), "fmt ");
    EXPECT_EQ(le16(b, 56), 3) << "IEEE float";
    EXPECT_EQ(le16(b, 58), 2);
    EXPECT_EQ(le32(b, 60), 96000u);
    EXPECT_EQ(le16(b, 70), 32);
    EXPECT_EQ(std::string(b.begin() + 74, b.begin() + 78), "fact");
    EXPECT_EQ(std::string(b.begin() + 86, b.begin() + 90), "data");
    if (c.rf64) {
      // In RF64 the 32-bit sizes hold all ones as a marker, and the real values are in ds64.
      EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);
      EXPECT_EQ(le32(b, 90), 0xFFFFFFFFu);
      EXPECT_EQ(le64(b, 20), b.size() - 8) << "ds64 RIFF size";
      EXPECT_EQ(le64(b, 28), dataBytes) << "ds64 data size";
      EXPECT_EQ(le64(b, 36), frames) << "ds64 sample count";
      EXPECT_EQ(le32(b, 44), 0u) << "no table";
    } else {
      EXPECT_EQ(le32(b, 4), b.size() - 8);
      EXPECT_EQ(le32(b, 90), dataBytes);
    }
    // Counted per channel: 1000 for this stereo file, not 2000.
    EXPECT_EQ(le32(b, 82), frames) << "fact sample count";
    EXPECT_EQ(std::memcmp(b.data() + header, samples.data(), dataBytes), 0);
    if (testsupport::haveProgram("sox")) {
      const auto raw = path.parent_path() / (std::string(c.name) + ".f32");
      ASSERT_EQ(std::system(("sox '" + path.string() + "' -t f32 '" + raw.string() + "' 2>/dev/null").c_str()), 0);
      const auto decoded = testsupport::readBytes(raw);
      ASSERT_EQ(decoded.size(), dataBytes);
      // sox works in 32-bit integers: equal to within that precision.
      for (size_t i = 0; i < samples.size(); ++i) {
        float v;
        std::memcpy(&v, decoded.data() + i * 4, 4);
        ASSERT_NEAR(v, samples[i], 1e-6f) << "sample " << i;
      }
    }
  }
}

}  // namespace
