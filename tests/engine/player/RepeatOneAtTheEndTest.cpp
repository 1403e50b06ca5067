// Repeat one switched on once a song's end is already decoded (the last seconds of a song, whose
// end sits in the decoder's ring): the song goes on from its start, as a song that had looping on
// all along. Each song here is shorter than what opening it decodes at once, so its end is in
// the ring before looping comes on, whatever the machine's speed. The player renders offline, as
// for the transmitter: the render waits for decoded frames, so what it hands over is the song
// and never an underrun's silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/FlacTestSupport.h"
#include "engine/player/OvAudioPlayer.h"
#include "fakes/FakeAudioRoute.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kSongSeconds = 0.2;
// Five songs' length of rendered frames.
constexpr size_t kKeptFrames = size_t(kRate * kSongSeconds * 5);

void putLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A 16-bit stereo RIFF/WAVE file of a 1 kHz tone.
bool writeWav(const std::filesystem::path& path) {
  const uint32_t frames = uint32_t(kRate * kSongSeconds);
  std::string data;
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * i / kRate)));
    putLE(data, uint16_t(s), 2);
    putLE(data, uint16_t(s), 2);
  }
  std::string file = "RIFF";
  putLE(file, uint32_t(36 + data.size()), 4);
  file += "WAVEfmt ";
  putLE(file, 16, 4);
  putLE(file, 1, 2);
  putLE(file, 2, 2);
  putLE(file, kRate, 4);
  putLE(file, kRate * 4, 4);
  putLE(file, 4, 2);
  putLE(file, 16, 2);
  file += "data";
  putLE(file, uint32_t(data.size()), 4);
  file += data;
  std::ofstream(path, std::ios::binary) << file;
  return std::filesystem::file_size(path) == file.size();
}

bool writeFlac(const std::filesystem::path& path) {
  flactest::FlacSpec spec;
  spec.name = "short";
  spec.frames = uint64_t(kRate * kSongSeconds);
  const flactest::EncodedFlac flac = flactest::encodeFlac(spec, path.parent_path());
  if (flac.path.empty()) return false;
  std::filesystem::rename(flac.path, path);
  return true;
}

bool writeDsf(const std::filesystem::path& path) {
  // Shorter than the others: decimated to a high rate, its end is still inside what opening
  // decodes at once.
  const uint64_t bytes = uint64_t(2822400 * kSongSeconds / 4 / 8);
  const dsdtest::Bytes tone = dsdtest::sineDSD(1000, 0.5, 2822400, bytes);
  dsdtest::writeFile(path, dsdtest::makeDSF({tone, tone}));
  return std::filesystem::exists(path);
}

struct SongCase {
  const char* name;
  const char* file;
  std::function<bool(const std::filesystem::path&)> write;
};

class RepeatOneAtTheEnd : public ::testing::TestWithParam<SongCase> {};


// Keeps the left channel of the rendered blocks.
struct Recorder : OvAudioPlayerOfflineRenderDelegate {
  std::mutex mutex;
  std::vector<float> left;
  void audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames, OvAudioBufferList* list) override {
    const auto* samples = static_cast<const float*>(list->mBuffers[0].mData);
    std::lock_guard lock(mutex);
    left.insert(left.end(), samples, samples + frames);
  }
  void audioPlayerDidStart(OvAudioPlayer&) override {}
  void audioPlayerDidStop(OvAudioPlayer&) override {}
  size_t size() {
    std::lock_guard lock(mutex);
    return left.size();
  }
};

}  // namespace

TEST_P(RepeatOneAtTheEnd, TheSongGoesOnFromItsStart) {
  const SongCase& c = GetParam();
  std::filesystem::create_directories(platform::Paths::documents());
  const std::filesystem::path path = platform::Paths::documents() / c.file;
  ASSERT_TRUE(c.write(path));

  FakeAudioRoute noCard;
  Recorder recorder;
  {
    OvAudioPlayer player([] { return std::vector<uint32_t>{kRate}; }, noCard.route());
    player.setAnalyze(false);
    player.setOfflineRenderDelegate(&recorder);
    player.setOfflineRenderEnabled(true);
    player.engine()->setOfflineRenderPacing(false);
    // Opening decodes the whole song: its end is in the ring before repeat one comes on.
    ASSERT_TRUE(player.setDataSource(platform::Url::fileUrl(path)));
    player.setLooping(true);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder.size() >= kKeptFrames; },
                                                   testsupport::kHangLimit));
    EXPECT_EQ(player.engine()->outputSampleRate(), kRate);
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    player.closeDataSource();
  }
  // The songs are at most a fifth of what was kept: its last two fifths sound only when the song
  // went on from its start (ended there, they would be silence for good).
  const size_t from = kKeptFrames * 3 / 5;
  size_t sounding = 0;
  for (size_t i = from; i < kKeptFrames; ++i) sounding += std::abs(recorder.left[i]) > 0.01f;
  EXPECT_GT(sounding, (kKeptFrames - from) / 2) << "the song stopped at its end into silence";
}

INSTANTIATE_TEST_SUITE_P(Songs, RepeatOneAtTheEnd,
                         ::testing::Values(SongCase{"Wav", "short.wav", writeWav}, SongCase{"Flac", "short.flac", writeFlac},
                                           SongCase{"Dsf", "short.dsf", writeDsf}),
                         [](const auto& info) { return std::string(info.param.name); });
