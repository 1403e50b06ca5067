// A held ⏭ over the real engine (null output) that winds a song to its end: the wind either ends
// there or goes on into the next song, never back to the start of the song it wound, whatever
// the two songs' formats (a FLAC file decoded by libFLAC, an MP3 file by the system decoders).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fakes/FakeAudioRoute.h"
#include "platform/NotificationCenter.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

using namespace controltest;

namespace {

// Long enough that each step of the wind (a hundredth of the song) is many times what plays
// between two steps: the last step lands on the end, not short of it.
constexpr double kSongSeconds = 240;

// A song as the ffmpeg tool makes it: a tone, so that every block decodes to sound.
bool makeSong(const std::string& name) {
  const std::string codec = name.ends_with(".mp3") ? "-c:a libmp3lame -b:a 64k" : "-c:a flac";
  return testsupport::madeOnce("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                                   std::to_string(int(kSongSeconds)) + " -ac 2 " + codec + " {out}",
                               platform::Paths::documents() / name) == 0;
}

}  // namespace

TEST(MusicPlayManagerHeldWind, AHeldForwardThatReachesTheEndNeverStartsTheSameSongAgain) {
  if (!testsupport::haveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
  struct Case {
    const char* first;
    const char* second;
  };
  const Case cases[] = {{"a.flac", "b.mp3"}, {"c.mp3", "d.mp3"}, {"e.flac", "f.flac"}};
  std::filesystem::create_directories(platform::Paths::documents());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    ASSERT_TRUE(makeSong(c.first));
    ASSERT_TRUE(makeSong(c.second));
    FakeAudioRoute noDevice;
    auto audio = std::make_unique<OvAudioPlayer>(OvAudioPlayer::SupportedRatesProvider{}, noDevice.route());
    OvAudioPlayer* engine = audio.get();
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(audio));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.random = seededRandom(1);
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    MusicPlayManager manager(std::move(environment));
    MusicPlayManager::ItemList songs{song(c.first), song(c.second)};
    auto isFirst = [&] { return engine->dataSource().lastPathComponent() == c.first; };

    // The first song's positions while it is the engine's source, and every change of song.
    std::vector<double> firstPositions;
    std::vector<int64_t> changes;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto seeking = center.addObserver(MusicPlayManagerDidChangeSeekPositionNotification, &manager,
                                      [&](const platform::Notification&) {
                                        if (isFirst()) firstPositions.push_back(manager.selectedMediaItemCurrentPosition());
                                      });
    auto changing = center.addObserver(MusicPlayManagerDidChangeMusicNotification, &manager,
                                       [&](const platform::Notification&) {
                                         changes.push_back(manager.selectedMediaItemIndex());
                                       });
    auto run = [](const std::function<bool()>& condition) {
      return platform::RunLoop::main().runUntil(condition, testsupport::kHangLimit);
    };
    // Played again from near its start (a report at its start alone is the switch's).
    auto playedAgain = [](const std::vector<double>& positions) {
      for (size_t i = 1; i < positions.size(); ++i)
        if (positions[i - 1] < kSongSeconds - 10 && positions[i] > positions[i - 1] + 0.5) return true;
      return false;
    };

    ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, songs, songs[0]));
    ASSERT_TRUE(run([&] { return !changes.empty() && manager.isPlaying() && manager.selectedMediaItemCurrentPosition() > 0; }));
    ASSERT_TRUE(manager.seekTo(kSongSeconds - 10));
    ASSERT_TRUE(run([&] { return !firstPositions.empty() && firstPositions.back() >= kSongSeconds - 10; }));
    changes.clear();
    firstPositions.clear();

    // The window busy (its queue not run): the engine alone winds the song into its end, and
    // nothing moves on until the controller hears of the end. The song's own position either
    // reaches its end and stays there, or starts over.
    ASSERT_TRUE(manager.startForward());
    std::vector<double> engineFirst;
    const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (std::chrono::steady_clock::now() < limit && !playedAgain(engineFirst)) {
      const double position = engine->currentPosition();
      if (engineFirst.empty() || engineFirst.back() != position) engineFirst.push_back(position);
      if (position >= kSongSeconds - 0.05) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(playedAgain(engineFirst)) << "the wind took the song back to its start, to " << engineFirst.back();
    ASSERT_GE(engineFirst.back(), kSongSeconds - 0.05) << "the wind never reached the end";

    // The window's queue runs again: the wind goes on into the next song or ends.
    const bool over = run([&] {
      return (manager.selectedMediaItemIndex() == 1 && !isFirst()) || !manager.isPlaying() || playedAgain(firstPositions);
    });
    manager.stopForward();
    ASSERT_TRUE(over) << "the held wind neither ended nor moved on";
    EXPECT_FALSE(playedAgain(firstPositions)) << "the wound song played again from its start";
    for (int64_t index : changes) EXPECT_EQ(index, 1) << "the wound song was started again";
    manager.stop();
    testsupport::drainMainQueue();
  }
}

// A song played to its end: the engine takes the next one before the window hears of it. Until
// then the song shown is the one that ended, and it reads as ended (its length), never as the
// next song's first moments, which looked like the same song starting again.
TEST(MusicPlayManagerSongEnd, TheSongThatEndedReadsAsEndedUntilTheNextIsAnnounced) {
  if (!testsupport::haveProgram("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
  struct Case {
    const char* first;
    const char* second;
  };
  // Another format (opened at the end) and the same format (opened ahead and joined).
  const Case cases[] = {{"short-a.flac", "short-b.mp3"}, {"short-c.flac", "short-d.flac"}};
  constexpr int kShortSeconds = 2;
  std::filesystem::create_directories(platform::Paths::documents());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    for (const char* name : {c.first, c.second}) {
      const std::string codec = std::string(name).ends_with(".mp3") ? "-c:a libmp3lame -b:a 64k" : "-c:a flac";
      ASSERT_EQ(testsupport::madeOnce("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                                          std::to_string(kShortSeconds) + " -ac 2 " + codec + " {out}",
                                      platform::Paths::documents() / name),
                0);
    }
    FakeAudioRoute noDevice;
    auto audio = std::make_unique<OvAudioPlayer>(OvAudioPlayer::SupportedRatesProvider{}, noDevice.route());
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<OvAudioPlayerEngine>(std::move(audio));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.random = seededRandom(1);
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    MusicPlayManager manager(std::move(environment));
    MusicPlayManager::ItemList songs{song(c.first), song(c.second)};

    // What the window reads at the moment the first song's end is handled, before the change of
    // song comes through the main queue.
    struct Seen {
      int64_t index;
      double position;
      double duration;
    };
    std::vector<Seen> atEnd;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto ending = center.addObserver(MusicPlayManagerDidFinishPlayingASongNotification, &manager,
                                     [&](const platform::Notification&) {
                                       atEnd.push_back({manager.selectedMediaItemIndex(),
                                                        manager.selectedMediaItemCurrentPosition(),
                                                        manager.selectedMediaItemDuration()});
                                     });
    ASSERT_TRUE(manager.playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, songs, songs[0]));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !atEnd.empty() && manager.selectedMediaItemIndex() == 1; }, testsupport::kHangLimit));
    const Seen seen = atEnd.front();
    EXPECT_EQ(seen.index, 0);
    EXPECT_NEAR(seen.duration, kShortSeconds, 0.1) << "the length read is the ended song's";
    EXPECT_EQ(seen.position, seen.duration) << "the ended song reads as ended, not at " << seen.position << " s";
    // Announced, the next song reads as itself.
    EXPECT_LT(manager.selectedMediaItemCurrentPosition(), kShortSeconds);
    manager.stop();
    testsupport::drainMainQueue();
  }
}
