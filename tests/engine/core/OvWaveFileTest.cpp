#include "engine/core/OvWaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/TestSupport.h"

namespace {

std::vector<uint8_t> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
int16_t le16(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at] | b[at + 1] << 8)); }

TEST(WaveFile, SamplesMapToSixteenBitsInterleaved) {
  const auto path = testsupport::makeTempDir("wav") / "out.wav";
  const float left[] = {0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 1.0f / 32768.0f};
  const float right[] = {0.25f, -0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f / 32768.0f};
  const int16_t expectedLeft[] = {0, 32767, -32768, 32767, -32768, 16384, -16384, 1};
  const int16_t expectedRight[] = {8192, -8192, 0, 0, 0, 0, 0, -1};
  {
    OvWaveFile wav;
    ASSERT_TRUE(wav.open(path, 44100, 2, 16));
    const float* channels[] = {left, right};
    EXPECT_TRUE(wav.write(channels, 2, 5));
    const float* rest[] = {left + 5, right + 5};
    EXPECT_TRUE(wav.write(rest, 2, 3));
  }
  auto b = slurp(path);
  ASSERT_EQ(b.size(), 44u + 8 * 2 * 2);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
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

TEST(WaveFile, FileWithoutWritesIsAHeaderOnly) {
  const auto path = testsupport::makeTempDir("wav") / "empty.wav";
  { ASSERT_TRUE(OvWaveFile().open(path, 48000, 1, 16)); }
  auto b = slurp(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(le32(b, 4), 36u);
  EXPECT_EQ(le32(b, 40), 0u);
}

TEST(WaveFile, RefusesWhatItCannotWrite) {
  const auto dir = testsupport::makeTempDir("wav");
  OvWaveFile wav;
  EXPECT_FALSE(wav.open(dir / "no" / "such" / "folder.wav", 44100, 2, 16));
  ASSERT_TRUE(wav.open(dir / "a.wav", 44100, 2, 24));
  EXPECT_FALSE(wav.open(dir / "b.wav", 44100, 2, 16)) << "already open";
  const float zeros[4] = {};
  const float* channels[] = {zeros, zeros};
  EXPECT_FALSE(wav.write(channels, 2, 4)) << "24 bits are not written";
  OvWaveFile stereo;
  ASSERT_TRUE(stereo.open(dir / "c.wav", 44100, 2, 16));
  EXPECT_FALSE(stereo.write(channels, 1, 4)) << "channel count differs from the file's";
  EXPECT_TRUE(stereo.write(channels, 2, 0));
}

TEST(WaveFile, TwentyFourBitFileGetsNoSamples) {
  const auto path = testsupport::makeTempDir("wav") / "w24.wav";
  {
    OvWaveFile wav;
    ASSERT_TRUE(wav.open(path, 96000, 2, 24));
    const float ones[2] = {1.0f, 1.0f};
    const float* channels[] = {ones, ones};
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
  const std::string command = "sox '" + (dir / "tone.wav").string() + "' -t s16 -e signed -b 16 -L '" +
                              (dir / "tone.raw").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto raw = slurp(dir / "tone.raw");
  ASSERT_EQ(raw.size(), tone.size() * 2);
  auto wav = slurp(dir / "tone.wav");
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.begin() + 44));
}

}  // namespace
