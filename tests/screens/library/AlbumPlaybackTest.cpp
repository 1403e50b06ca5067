// Playing an album from its screen through the real play controller and engine, rendered
// offline (the wireless-transmitter path at 96 kHz): the output is the album's files joined
// end to end, sample for sample, on both sources.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/core/OvAudioEngine.h"
#include "fakes/FakeAudioRoute.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/db/QueryItem.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "screens/library/LibraryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"

namespace {

constexpr uint32_t kRateHz = 96000;

// Keeps every rendered block. Before taking a block that starts in the s-th file it waits until
// the controller has handled that file's change, so an unpaced render never runs past a file's
// end before the next was named; past the album it takes blocks as they come.
struct RecordingTransmitter : OvLHDC {
  bool opened() override { return true; }
  bool startWithSamplingrate(uint32_t rateHz, uint32_t) override {
    startedRateHz = rateHz;
    return true;
  }
  void writeNonInterleavedFloatBuffer(const float* const* channels, uint32_t frames, uint32_t channelCount) override {
    std::unique_lock lock(mutex);
    const size_t position = left.size();
    size_t segment = 0, end = 0;
    for (; segment < lengths.size(); ++segment) {
      end += lengths[segment];
      if (position < end) break;
    }
    if (segment < lengths.size() &&
        !changed.wait_for(lock, std::chrono::seconds(30), [&] { return released || changes > segment; }))
      gateTimedOut = true;
    if (channelCount < 2 || !channels[0] || !channels[1]) return;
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
  std::vector<float> left, right;
  std::atomic<size_t> collected{0};
  uint32_t startedRateHz = 0;
};

class AlbumPlayback : public testing::TestWithParam<int64_t> {};

TEST_P(AlbumPlayback, ARowTapRendersTheAlbumSampleExactlyAndGaplessly) {
  const int64_t source = GetParam();
  screens::registerLibraryScreens();
  librarytest::LibraryFixture fixture;
  if (source == 1)
    fixture.importDocuments();
  else
    fixture.indexMusicFolder();

  // The album's files in track order, as the ffmpeg tool decodes them.
  std::vector<const librarytest::FixtureSong*> tracks;
  for (const auto& song : librarytest::fixtureSongs())
    if (song.album == "Blue Harbour") tracks.push_back(&song);
  std::sort(tracks.begin(), tracks.end(), [](auto* a, auto* b) { return a->track < b->track; });
  std::vector<float> expected;
  RecordingTransmitter transmitter;
  for (const auto* track : tracks) {
    const auto samples = librarytest::decodedSamples(librarytest::fixtureFile(*track));
    ASSERT_FALSE(samples.empty());
    transmitter.lengths.push_back(samples.size() / 2);
    expected.insert(expected.end(), samples.begin(), samples.end());
  }

  FakeAudioRoute noDevice;
  auto player = std::make_unique<OvAudioPlayer>([] { return std::vector<uint32_t>{kRateHz}; }, noDevice.route());
  player->engine()->setOfflineRenderPacing(false);
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(player));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<controltest::NullPresets>();
  environment.random = controltest::seededRandom(1);
  environment.lhdc = &transmitter;
  MusicPlayManager manager(std::move(environment));
  manager.setRepeatMode(MusicRepeatModeNone);
  manager.setPrefPlayMode(MusicPlayModeNormal);
  shell::installListPlayManager(&manager);
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangeMusicNotification, &manager,
      [&](const platform::Notification&) { transmitter.noteChange(); });
  manager.lhdcDiPrepared(transmitter);

  {
    // The album list, then the album, as a user opens them.
    auto* container = new shell::ListContainerViewController(ViewTypeAlbumList);
    container->setFilter(BaseMediaQueryFilter::filter());
    container->setDeviceType(source);
    shell::TabContentsNavigationController stack(container);
    stack.resize(390, 760);
    stack.show();
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    librarytest::settle();
    auto* albums = qobject_cast<screens::OvAlbumListViewController*>(container->contentVC());
    ASSERT_NE(albums, nullptr);
    albums->didSelectRow({1, 0});  // section "B": Blue Harbour
    librarytest::settle();
    auto* opened = dynamic_cast<shell::ListContainerViewController*>(stack.topScreen());
    ASSERT_NE(opened, nullptr);
    auto* album = qobject_cast<screens::OvAlbumViewController*>(opened->contentVC());
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->songs().size(), tracks.size());
    album->didSelectRow({1, 0});

    const size_t wanted = expected.size() / 2;
    const bool done = platform::RunLoop::main().runUntil([&] { return transmitter.collected.load() >= wanted; },
                                                         std::chrono::seconds(120));
    transmitter.release();
    manager.stop();
    ASSERT_TRUE(done) << "rendered " << transmitter.collected.load() << " of " << wanted << " frames";
  }
  EXPECT_FALSE(transmitter.gateTimedOut);
  EXPECT_EQ(transmitter.startedRateHz, OvLHDC::kSamplingRateHz);

  std::lock_guard lock(transmitter.mutex);
  // Silence may lead; from the first sound on, every frame is the album's, with no gap.
  size_t start = 0;
  while (start < transmitter.left.size() && transmitter.left[start] == 0.0f && transmitter.right[start] == 0.0f) ++start;
  const size_t frames = expected.size() / 2;
  // The files start with a zero sample on the left (a sine at 0): the album's first sound is
  // its first non-zero frame.
  size_t lead = 0;
  while (lead < frames && expected[2 * lead] == 0.0f && expected[2 * lead + 1] == 0.0f) ++lead;
  ASSERT_GE(start, lead);
  start -= lead;
  ASSERT_LE(start + frames, transmitter.left.size());
  size_t differing = 0, first = frames;
  for (size_t n = 0; n < frames; ++n) {
    const bool same = transmitter.left[start + n] == expected[2 * n] && transmitter.right[start + n] == expected[2 * n + 1];
    if (!same && differing++ == 0) first = n;
  }
  EXPECT_EQ(differing, 0u) << "first differing frame " << first << " of " << frames;
  shell::installListPlayManager(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothSources, AlbumPlayback, testing::Values(int64_t(0), int64_t(1)),
                         [](const testing::TestParamInfo<int64_t>& info) {
                           return info.param == 0 ? std::string("MusicFolder") : std::string("ImportedFiles");
                         });

}  // namespace
