// The controller over the real engine: a three-file album under repeat-all renders offline
// (through the wireless-transmitter path, 96 kHz) as the files joined end to end, sample for
// sample, across the wrap from the last file to the first.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/core/OvAudioEngine.h"
#include "engine/core/OvWaveFile.h"
#include "fakes/FakeAudioRoute.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"

using namespace controltest;

namespace {

constexpr uint32_t kRateHz = 96000;

// Sample n of file k: an integer scaled by a power of two, so that float keeps it exactly;
// the right channel is its negative.
float sampleOf(size_t file, size_t n) { return float(file * 30000 + n + 1) / 131072.0f; }

// A transmitter that keeps every block; before taking a block that starts in the s-th file of
// the play order it waits until the controller has handled that file's change, so that an
// unpaced render never runs past the end of a file before the following one was named.
struct RecordingTransmitter : OvLHDC {
  bool opened() override { return true; }
  bool startWithSamplingrate(uint32_t rateHz, uint32_t channels) override {
    startedRateHz = rateHz;
    startedChannels = channels;
    return true;
  }
  void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount) override {
    std::unique_lock lock(mutex);
    const size_t position = left.size();
    size_t segment = 0;
    for (size_t end = 0; segment < 1000; ++segment) {
      end += lengths[segment % lengths.size()];
      if (position < end) break;
    }
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return released || changes > segment; })) {
      gateTimedOut = true;
    }
    if (channelCount < 2 || !channels[0] || !channels[1]) {
      badBlocks = true;
      return;
    }
    left.insert(left.end(), channels[0], channels[0] + frames);
    right.insert(right.end(), channels[1], channels[1] + frames);
    collected.store(left.size());
  }
  void noteChange() {
    std::lock_guard lock(mutex);
    ++changes;
    changed.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }

  std::vector<size_t> lengths;
  std::mutex mutex;
  std::condition_variable changed;
  size_t changes = 0;
  bool released = false;
  bool gateTimedOut = false;
  bool badBlocks = false;
  std::vector<float> left, right;
  std::atomic<size_t> collected{0};
  uint32_t startedRateHz = 0, startedChannels = 0;
};

}  // namespace

TEST(MusicPlayManagerGapless, AThreeFileAlbumUnderRepeatAllJoinsSampleExactlyAcrossTheWrap) {
  const std::vector<size_t> lengths{20000, 28001, 23999};
  MusicPlayManager::ItemList album;
  for (size_t k = 0; k < lengths.size(); ++k) {
    const std::string name = "track" + std::to_string(k + 1) + ".wav";
    OvWaveFile wave;
    ASSERT_TRUE(wave.openFloat(platform::Paths::documents() / name, kRateHz, 2));
    std::vector<float> l(lengths[k]), r(lengths[k]);
    for (size_t n = 0; n < lengths[k]; ++n) l[n] = sampleOf(k, n), r[n] = -sampleOf(k, n);
    const float* channels[2] = {l.data(), r.data()};
    ASSERT_TRUE(wave.write(channels, 2, uint32_t(lengths[k])));
    ASSERT_TRUE(wave.finish());
    album.push_back(song(name));
  }

  RecordingTransmitter transmitter;
  transmitter.lengths = lengths;
  FakeAudioRoute noDevice;
  auto player = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{kRateHz}; }, noDevice.route());
  player->engine()->setOfflineRenderPacing(false);
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(player));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<NullPresets>();
  environment.random = seededRandom(1);
  environment.lhdc = &transmitter;
  MusicPlayManager manager(std::move(environment));
  std::vector<std::string> current;  // the controller's current item at each change
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangeMusicNotification, &manager, [&](const platform::Notification&) {
        current.push_back(manager.selectedMediaItem()->assetURL().lastPathComponent());
        transmitter.noteChange();
      });

  manager.lhdcDiPrepared(transmitter);
  ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, album, album[0]));
  // Two passes over the album and into the third.
  const size_t albumFrames = lengths[0] + lengths[1] + lengths[2];
  const size_t wanted = 2 * albumFrames + lengths[0];
  const bool done = platform::RunLoop::main().runUntil([&] { return transmitter.collected.load() >= wanted; },
                                                       std::chrono::seconds(120));
  transmitter.release();
  manager.stop();
  ASSERT_TRUE(done) << "rendered " << transmitter.collected.load() << " of " << wanted << " frames";
  EXPECT_FALSE(transmitter.gateTimedOut);
  EXPECT_FALSE(transmitter.badBlocks);
  EXPECT_EQ(transmitter.startedRateHz, OvLHDC::kSamplingRateHz);
  EXPECT_EQ(transmitter.startedChannels, 2u);

  std::lock_guard lock(transmitter.mutex);
  // Leading silence before the first frame is allowed; after it, every frame is the album's.
  size_t start = 0;
  while (start < transmitter.left.size() && transmitter.left[start] == 0.0f) ++start;
  ASSERT_LT(start + wanted, transmitter.left.size() + 1);
  size_t frame = start;
  for (size_t pass = 0; pass < 3; ++pass) {
    for (size_t k = 0; k < lengths.size() && frame < start + wanted; ++k) {
      for (size_t n = 0; n < lengths[k] && frame < start + wanted; ++n, ++frame) {
        ASSERT_EQ(transmitter.left[frame], sampleOf(k, n)) << "pass " << pass << " file " << k << " frame " << n;
        ASSERT_EQ(transmitter.right[frame], -sampleOf(k, n)) << "pass " << pass << " file " << k << " frame " << n;
      }
    }
  }
  // The controller followed the engine round the album: its current item is the one playing.
  ASSERT_GE(current.size(), 7u);
  for (size_t i = 0; i < current.size(); ++i) {
    EXPECT_EQ(current[i], "track" + std::to_string(i % 3 + 1) + ".wav") << "change " << i;
  }
}
