// The playing status the desktop is shown follows the players: the end of the queue and a stop
// publish Stopped, a pause reported by the player (an interruption, a renderer) publishes Paused
// with the position it stopped at, and later position reports do not bring "Playing" back.
#include <gtest/gtest.h>

#include "playback/control/ControllerTestSupport.h"
#include "platform/mpris/NowPlayingCenter.h"

using namespace controltest;
using Status = platform::NowPlayingCenter::PlaybackStatus;

namespace {

struct StatusRecordingCenter : platform::NowPlayingCenter {
  std::optional<platform::NowPlayingInfo> info;
  std::vector<Status> statuses;
  void setNowPlayingInfo(std::optional<platform::NowPlayingInfo> i) override { info = std::move(i); }
  void setPlaybackStatus(Status status) override { statuses.push_back(status); }
  void seeked() override {}
  Status status() const { return statuses.empty() ? Status::Stopped : statuses.back(); }
};

class MusicPlayManagerPlayingStatus : public testing::Test {
 protected:
  void SetUp() override {
    items_ = {urlItem(documentsURL("a.flac")), urlItem(documentsURL("b.flac"))};
    controller_->setNowPlayingCenter(&center_);
    ASSERT_TRUE(controller_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, items_, items_[0]));
    controller_.engine->announceSource();
    report(true);
    ASSERT_EQ(center_.status(), Status::Playing);
  }
  void TearDown() override { controller_->setNowPlayingCenter(nullptr); }
  // The engine's own report of a change of its playing state.
  void report(bool playing) {
    controller_.engine->playing = playing;
    controller_.engine->delegate->audioPlayerDidChangePlaying(playing);
  }

  Controller controller_;
  StatusRecordingCenter center_;
  MusicPlayManager::ItemList items_;
};

}  // namespace

TEST_F(MusicPlayManagerPlayingStatus, TheEndOfTheQueueIsStoppedAndStaysSo) {
  controller_.engine->finishSongAndAdvance();  // a -> b
  EXPECT_EQ(center_.status(), Status::Playing);
  controller_.engine->position = 179.5;
  controller_.engine->finishSongAndAdvance();  // b ends the list
  EXPECT_EQ(center_.status(), Status::Stopped);
  ASSERT_TRUE(center_.info);
  EXPECT_EQ(center_.info->playbackRate, 0.0) << "the desktop's clock must not run";
  EXPECT_DOUBLE_EQ(*center_.info->elapsedPlaybackTime, 179.5);

  // A late position report of the stopped player is no reason to show it playing or paused.
  controller_.engine->delegate->audioPlayerDidChangeSeekPosition(0);
  EXPECT_EQ(center_.status(), Status::Stopped);

  // Playing again shows it playing again.
  ASSERT_TRUE(controller_->play());
  report(true);
  EXPECT_EQ(center_.status(), Status::Playing);
  EXPECT_EQ(center_.info->playbackRate, 1.0);
}

TEST_F(MusicPlayManagerPlayingStatus, APauseThePlayerReportsHoldsThePosition) {
  controller_.engine->position = 42.0;
  report(false);
  EXPECT_EQ(center_.status(), Status::Paused);
  EXPECT_EQ(center_.info->playbackRate, 0.0);
  EXPECT_DOUBLE_EQ(*center_.info->elapsedPlaybackTime, 42.0);
  report(true);
  EXPECT_EQ(center_.status(), Status::Playing);
}

TEST_F(MusicPlayManagerPlayingStatus, StopIsStopped) {
  controller_.engine->position = 10;
  ASSERT_TRUE(controller_->stop());
  EXPECT_EQ(center_.status(), Status::Stopped);
  EXPECT_EQ(center_.info->playbackRate, 0.0);
}
