// The now-playing pushes: one per song or playing-state notification, position pushes at most
// every half second on a clock the test sets, and the throttle moving even when nothing is
// connected.
#include <gtest/gtest.h>

#include "extras/watch/RecordingWatchSession.h"
#include "extras/watch/WatchAPIManager.h"
#include "extras/watch/WatchSenderManager.h"
#include "extras/watch/WatchTestValues.h"
#include "playback/control/MusicPlayManager.h"

namespace {

using watchtest::i32;

class WatchSenderManagerTest : public ::testing::Test {
 protected:
  WatchSenderManagerTest() : api(session) {
    WatchSenderManager::Environment env;
    env.center = &center;
    env.api = &api;
    env.playingItem = [this] { return item; };
    env.now = [this] { return now; };
    sender = std::make_unique<WatchSenderManager>(std::move(env));
  }

  std::vector<int32_t> pushedTypes() const {
    std::vector<int32_t> out;
    for (const auto& m : session.messages) {
      EXPECT_EQ(m.at("command"), WatchValue("UpdatePlayingItem"));
      out.push_back(*m.at("data").dictionaryValue().at("UpdateType").readInt32());
    }
    return out;
  }
  void post(const char* name) { center.post(name); }

  platform::NotificationCenter center;
  RecordingWatchSession session;
  WatchAPIManager api;
  PlayingItem item;
  double now = 1'700'000'000.0;
  std::unique_ptr<WatchSenderManager> sender;
};

TEST_F(WatchSenderManagerTest, SongAndPlayingChangesArePushedAtOnceWithTheirTypes) {
  item.title = "Blue 1";
  item.repeatType = 2;
  post(MusicPlayManagerDidChangeMusicNotification);
  post(MusicPlayManagerDidChangePlayingNotification);
  post(MusicPlayManagerDidChangePlayingNotification);
  EXPECT_EQ(pushedTypes(), (std::vector<int32_t>{1, 16, 16}));
  const auto& playing = session.messages[0].at("data").dictionaryValue().at("PlayingItem").dictionaryValue();
  EXPECT_EQ(playing.at("title"), WatchValue("Blue 1"));
  EXPECT_EQ(playing.at("repeatType"), i32(2));
}

TEST_F(WatchSenderManagerTest, PositionPushesAreThrottledToOnePerHalfSecond) {
  struct Step {
    double advance;
    bool pushed;
  };
  // The first goes out (the last push time starts at 0); 0.3 s later is dropped; 0.5 s after
  // the last push goes out; exactly at the limit counts as past it.
  const Step steps[] = {{0, true}, {0.3, false}, {0.2, true}, {0.49, false}, {0.01, true}};
  size_t expected = 0;
  for (const auto& step : steps) {
    now += step.advance;
    post(MusicPlayManagerDidChangeSeekPositionNotification);
    if (step.pushed) ++expected;
    EXPECT_EQ(session.messages.size(), expected) << "at +" << step.advance;
  }
  for (auto type : pushedTypes()) EXPECT_EQ(type, 2);
}

TEST_F(WatchSenderManagerTest, AnUnreachableWatchStillMovesTheThrottle) {
  session.reachable = false;
  post(MusicPlayManagerDidChangeSeekPositionNotification);
  EXPECT_EQ(sender->lastSendSeekPositionTime(), now);
  session.reachable = true;
  now += 0.3;
  post(MusicPlayManagerDidChangeSeekPositionNotification);
  EXPECT_TRUE(session.messages.empty());
  now += 0.2;
  post(MusicPlayManagerDidChangeSeekPositionNotification);
  EXPECT_EQ(session.messages.size(), 1u);
}

TEST_F(WatchSenderManagerTest, ADestroyedSenderObservesNothing) {
  sender.reset();
  post(MusicPlayManagerDidChangeMusicNotification);
  EXPECT_TRUE(session.messages.empty());
}

}  // namespace
