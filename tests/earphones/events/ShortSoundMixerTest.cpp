// The voice prompts' way to the output: WAVE files read into short sounds (and refused with a
// reason when they are not ones the reader takes), and the mixer adding a chain of them to the
// graph's output at its rate, one after the other, over what is already there.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "earphones/events/EarphoneEventTestSupport.h"
#include "engine/graph/OvShortSoundMixer.h"
#include "support/TestSupport.h"

namespace {

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) { return testsupport::readBytes(path); }

TEST(ShortSound, ReadsWaveFilesAndRefusesOthers) {
  const auto dir = testsupport::makeTempDir("short-sound");
  earphonetest::writeToneWave(dir / "tone.wav", 1000, 0.1, 22050);
  const auto good = fileBytes(dir / "tone.wav");
  const auto sound = OvShortSound::parseWave(good);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->sampleRateHz(), 22050u);
  EXPECT_EQ(sound->frames(), 2205u);
  EXPECT_NEAR(sound->sample(5, 0), 0.5 * std::sin(2 * M_PI * 1000 * 5 / 22050.0), 1e-4);

  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    auto copy = good;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + long(at));
    return copy;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not RIFF", patched(0, {'R', 'I', 'F', 'X'})},
      {"8-bit samples", patched(34, {8, 0})},
      {"three channels", patched(22, {3, 0})},
      {"a rate of 10 Hz", patched(24, {10, 0, 0, 0})},
      {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36)},
      {"data with no whole frame", std::vector<uint8_t>(good.begin(), good.begin() + 45)},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(OvShortSound::parseWave(c.bytes, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // A size left too large by a writer that stopped early: what is there is taken.
  const auto cut = OvShortSound::parseWave(std::vector<uint8_t>(good.begin(), good.begin() + 44 + 200));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->frames(), 100u);
  EXPECT_FALSE(OvShortSound::readWaveFile(dir / "missing.wav"));
}

TEST(ShortSoundMixer, PlaysAChainAtTheOutputRateOverWhatIsThere) {
  // Two constant sounds at 1000 Hz played into 2000 Hz output: each lasts twice its frames.
  auto first = std::make_shared<const OvShortSound>(1000, 1, std::vector<float>(10, 0.25f));
  auto second = std::make_shared<const OvShortSound>(1000, 2, std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f});
  OvShortSoundMixer mixer;
  mixer.play({first, nullptr, second});
  std::vector<float> left(32, 0.1f), right(32, 0.1f);
  float* out[2] = {left.data(), right.data()};
  // In two cycles, the second sound starting inside the first cycle's second half.
  mixer.mixInto(out, 2, 16, 2000);
  float* rest[2] = {left.data() + 16, right.data() + 16};
  mixer.mixInto(rest, 2, 16, 2000);
  for (size_t i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(left[i], 0.35f) << i;
  EXPECT_FLOAT_EQ(left[20], 0.6f);
  EXPECT_FLOAT_EQ(right[20], -0.4f);
  EXPECT_FLOAT_EQ(left[24], 0.1f);  // the chain is over
  EXPECT_FALSE(mixer.isPlaying());

  // A new chain replaces the one playing; stop ends it.
  mixer.play({first});
  EXPECT_TRUE(mixer.isPlaying());
  mixer.stop();
  std::vector<float> silence(8, 0.0f);
  float* one[1] = {silence.data()};
  mixer.mixInto(one, 1, 8, 2000);
  EXPECT_EQ(silence, std::vector<float>(8, 0.0f));
}

}  // namespace
