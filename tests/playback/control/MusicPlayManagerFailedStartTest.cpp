// A network song whose open fails after another song played: the engine keeps the song before's
// rates and place, and the controller must not hand them out as the selected song's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/control/ControllerTestSupport.h"

using namespace controltest;

namespace {

struct Shown {
  uint32_t outputRate, inputRate, bits;
  double position, duration;
};

Shown shownOf(MusicPlayManager& manager) {
  return {manager.outputSamplingRate(), manager.selectedMediaItemSamplingrate(), manager.selectedMediaItemBitCount(),
          manager.selectedMediaItemCurrentPosition(), manager.selectedMediaItemDuration()};
}

}  // namespace

// While the open is pending and after it failed, nothing of the first song; the screens are told
// of the failure before the error; the next song that opens gives its own state again.
TEST(MusicPlayManagerFailedStart, ASongThatDidNotStartShowsNoStateOfTheSongBefore) {
  Controller controller;
  FakePlayEngine& engine = *controller.engine;
  engine.formatType = 3;
  engine.rateHz = 96000;
  engine.bits = 24;
  engine.outputRateHz = 192000;
  std::vector<std::string> told;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto failed = center.addObserver(MusicPlayManagerDidFailToStartMusicNotification, nullptr,
                                   [&](const platform::Notification&) { told.push_back("failed to start"); });
  auto error = center.addObserver(MusicPlayManagerDidOccurErrorNotification, nullptr,
                                  [&](const platform::Notification&) { told.push_back("error"); });
  MusicPlayManager::ItemList items{song("a.flac"), urlItem("http://server/MediaItems/22.dsd"), song("c.flac")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  engine.announceSource();
  engine.playing = true;
  engine.position = 83;
  const Shown first = shownOf(*controller.manager);
  ASSERT_EQ(first.outputRate, 192000u);
  ASSERT_EQ(first.position, 83);

  ASSERT_TRUE(controller->playAtIndex(1));
  engine.delegate->audioPlayerWillChangeMusicURL(items[1]->assetURL());
  auto expectNothing = [&](const char* when) {
    SCOPED_TRACE(when);
    const Shown s = shownOf(*controller.manager);
    EXPECT_EQ(s.outputRate, 0u);
    EXPECT_EQ(s.inputRate, 0u);
    EXPECT_EQ(s.bits, 0u);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.duration, 0);
  };
  expectNothing("while the open is pending");

  engine.completeAsync(false);
  engine.playing = false;
  controller.manager->audioPlayerDidChangePlaying(false);
  drainMainQueue();
  ASSERT_EQ(controller->selectedMediaItem(), items[1]);
  expectNothing("after the open failed");
  EXPECT_EQ(told, (std::vector<std::string>{"failed to start", "error"}));

  engine.outputRateHz = 44100;
  engine.rateHz = 44100;
  engine.bits = 16;
  engine.position = 0;
  ASSERT_TRUE(controller->playAtIndex(2));
  engine.announceSource();
  const Shown third = shownOf(*controller.manager);
  EXPECT_EQ(third.outputRate, 44100u);
  EXPECT_EQ(third.inputRate, 44100u);
  EXPECT_EQ(third.duration, 300);
}

// At a song's end the player itself opens a following network song it cannot pre-open; that
// open fails. The song it announced is shown with nothing of the one before, and the failure is
// told as for a chosen song (it was not told at all).
TEST(MusicPlayManagerFailedStart, AFollowingSongThePlayerCouldNotOpenShowsNoStateOfTheSongBefore) {
  Controller controller;
  FakePlayEngine& engine = *controller.engine;
  engine.rateHz = 96000;
  engine.bits = 24;
  engine.outputRateHz = 192000;
  std::vector<std::string> errors;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidOccurErrorNotification, nullptr, [&](const platform::Notification& n) {
        errors.push_back(musicPlayManagerErrorFromValue(n.userInfo.at(MusicPlayManagerErrorUserInfoKey))->domain);
      });
  MusicPlayManager::ItemList items{song("a.flac"), urlItem("http://server/MediaItems/23.mp3")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items, items[0]));
  engine.announceSource();
  engine.playing = true;
  engine.position = 299;
  ASSERT_EQ(controller->outputSamplingRate(), 192000u);

  // The player's end of the song, its open of the next and the announcement of it.
  engine.delegate->audioPlayerDidFinishPlayingASong();
  engine.asyncLoading = true;
  engine.delegate->audioPlayerWillChangeMusicURL(items[1]->assetURL());
  ASSERT_EQ(controller->selectedMediaItem(), items[1]);
  engine.asyncLoading = false;
  engine.playing = false;
  engine.delegate->audioPlayerDidChangePlaying(false);
  engine.delegate->audioPlayerDidFinishAsyncOpen(false);
  drainMainQueue();

  EXPECT_EQ(controller->outputSamplingRate(), 0u);
  EXPECT_EQ(controller->selectedMediaItemSamplingrate(), 0u);
  EXPECT_EQ(controller->selectedMediaItemCurrentPosition(), 0);
  EXPECT_EQ(controller->selectedMediaItemDuration(), 0);
  EXPECT_EQ(errors, std::vector<std::string>{MusicPlayManagerFailedPlayErrorDomain});
}
