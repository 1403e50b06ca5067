#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extras/AlarmTestSupport.h"
#include "platform/IdleTimer.h"
#include "platform/LocalizedString.h"
#include "platform/UserNotificationCenter.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

using namespace std::chrono;

namespace {

class AlarmManagerTest : public ::testing::Test {
 protected:
  AlarmManagerTest() : rig(&center), clock(rig.clock), player(rig.player), musicPlaying(rig.musicPlaying),
                       musicPauses(rig.musicPauses), manager(rig.manager) {
    fired = center.addObserver(AlarmManagerDidFireOffTimerNotification, nullptr, [this](const auto&) { ++offTimerFired; });
    paused = center.addObserver(AlarmManagerDidPauseNotification, nullptr, [this](const auto&) { ++pausedPosts; });
  }

  static AlarmItemData alarmAt(int hour, int minute) { return AlarmItemData(hour, minute, 1, 42, true); }

  platform::NotificationCenter center;
  alarmtest::AlarmRig rig;
  ManualAlarmClock& clock;
  std::shared_ptr<alarmtest::FakeAlarmPlayer::Log>& player;
  bool& musicPlaying;
  int& musicPauses;
  std::unique_ptr<AlarmManager>& manager;
  int offTimerFired = 0;
  int pausedPosts = 0;
  platform::ObserverToken fired, paused;
};

TEST_F(AlarmManagerTest, OffTimerPausedAfter900sOf3900FiresExactly3000sAfterResume) {
  ASSERT_TRUE(manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(1, 5, true)));
  EXPECT_TRUE(manager->isOffTimerRunning());
  EXPECT_DOUBLE_EQ(manager->offTimerRemainingTimeInterval(), 3900);
  EXPECT_TRUE(platform::IdleTimer::shared()->isIdleTimerDisabled());

  clock.advance(900s);
  manager->pause();
  EXPECT_TRUE(manager->isPause());
  EXPECT_FALSE(manager->isOffTimerRunning());
  EXPECT_DOUBLE_EQ(manager->remainingOffTimerTimeInterval(), 3000);
  EXPECT_DOUBLE_EQ(manager->offTimerRemainingTimeInterval(), 0);
  EXPECT_FALSE(platform::IdleTimer::shared()->isIdleTimerDisabled());

  clock.advance(10h);  // paused: nothing fires however long
  EXPECT_EQ(offTimerFired, 0);
  ASSERT_TRUE(manager->resume());
  EXPECT_FALSE(manager->isPause());
  clock.advance(2999s);
  EXPECT_EQ(offTimerFired, 0);
  EXPECT_TRUE(musicPlaying);
  clock.advance(1s);
  EXPECT_EQ(offTimerFired, 1);
  EXPECT_FALSE(musicPlaying);
  EXPECT_FALSE(manager->isOffTimerRunning());
  EXPECT_FALSE(manager->resume()) << "resume only from a pause";
}

TEST_F(AlarmManagerTest, AlarmPausesTheMusicAndLoopsItsSongOnItsOwnPlayer) {
  ASSERT_TRUE(manager->startWithAlarmItemData(alarmAt(7, 0), std::nullopt));
  EXPECT_EQ(player->opened, std::vector<std::string>{"/music/wake.flac"});
  EXPECT_TRUE(player->looping);
  EXPECT_FALSE(player->analyze);
  ASSERT_TRUE(manager->alarmDate());
  EXPECT_EQ(*manager->alarmDate(), alarmtest::kBerlinMorning + 1h);
  EXPECT_TRUE(manager->isAlarmRunning());

  clock.advance(3599s);
  EXPECT_FALSE(manager->isAlarmPlaying());
  clock.advance(1s);
  EXPECT_TRUE(manager->isAlarmPlaying());
  EXPECT_FALSE(manager->isAlarmRunning());
  EXPECT_EQ(musicPauses, 1);
  EXPECT_FALSE(musicPlaying);
  // Firing again while it sounds changes nothing.
  manager->fireAlarmTimer();
  EXPECT_EQ(player->plays, 1);

  manager->stop();
  EXPECT_FALSE(manager->isAlarmPlaying());
  EXPECT_FALSE(manager->alarmItemData());
  EXPECT_FALSE(manager->mediaItem());
}

TEST_F(AlarmManagerTest, OffTimerFiringPausesTheMusicButNotASoundingAlarm) {
  ASSERT_TRUE(manager->startWithAlarmItemData(alarmAt(6, 30), OffTimerItemData(1, 0, true)));
  clock.advance(30min);
  ASSERT_TRUE(manager->isAlarmPlaying());
  musicPlaying = true;  // the user started music again beside the alarm
  clock.advance(30min);
  EXPECT_EQ(offTimerFired, 1);
  EXPECT_FALSE(musicPlaying);
  EXPECT_TRUE(manager->isAlarmPlaying());
}

TEST_F(AlarmManagerTest, ResumedAlarmIsArmedForItsNextDate) {
  ASSERT_TRUE(manager->startWithAlarmItemData(alarmAt(7, 0), std::nullopt));
  clock.advance(2h);  // sounded at 07:00
  manager->pause();
  EXPECT_FALSE(manager->alarmDate());
  ASSERT_TRUE(manager->resume());
  ASSERT_TRUE(manager->alarmDate());
  EXPECT_EQ(*manager->alarmDate(), alarmtest::kBerlinMorning + 25h);
}

TEST_F(AlarmManagerTest, RefusedStartsLeaveNothingRunning) {
  struct Case {
    const char* what;
    std::optional<AlarmItemData> alarm;
    std::optional<OffTimerItemData> offTimer;
    bool refuseSource;
  };
  const Case cases[] = {
      {"song not in its library", AlarmItemData(7, 0, 1, 99, true), std::nullopt, false},
      {"no song chosen", AlarmItemData(7, 0, -1, 0, true), std::nullopt, false},
      {"song without an asset URL", AlarmItemData(7, 0, 0, 7, true), std::nullopt, false},
      {"player refuses the song", alarmAt(7, 0), std::nullopt, true},
      {"off timer of 0 minutes", std::nullopt, OffTimerItemData(0, 0, true), false},
      {"neither enabled", AlarmItemData(7, 0, 1, 42, false), OffTimerItemData(0, 5, false), false},
      {"nothing at all", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Each start first stops what ran before.
    ASSERT_TRUE(manager->startWithAlarmItemData(std::nullopt, OffTimerItemData(0, 5, true)));
    player->refuse = c.refuseSource;
    EXPECT_FALSE(manager->startWithAlarmItemData(c.alarm, c.offTimer)) << c.what;
    EXPECT_FALSE(manager->isAlarmRunning()) << c.what;
    EXPECT_FALSE(manager->isOffTimerRunning()) << c.what;
    EXPECT_FALSE(manager->isPause()) << c.what;
    EXPECT_FALSE(platform::IdleTimer::shared()->isIdleTimerDisabled()) << c.what;
    EXPECT_FALSE(manager->resume()) << c.what;
  }
  clock.advance(48h);
  EXPECT_EQ(player->plays, 0);
  EXPECT_EQ(offTimerFired, 0);
}

TEST_F(AlarmManagerTest, GoingToTheBackground) {
  struct Case {
    const char* what;
    std::optional<AlarmItemData> alarm;
    std::optional<OffTimerItemData> offTimer;
    minutes before;       // time passed before the window is minimised
    bool pausedFirst;
    bool expectPause;     // paused and resumable
    bool expectStopped;   // back to idle
    int expectPosts;
  };
  const Case cases[] = {
      {"off timer running pauses", std::nullopt, OffTimerItemData(1, 0, true), 10min, false, true, false, 1},
      {"off timer running beside a sounding alarm pauses", alarmAt(6, 5), OffTimerItemData(1, 0, true), 10min,
       false, true, false, 1},
      {"only the alarm sounding stops", alarmAt(6, 5), std::nullopt, 10min, false, false, true, 1},
      {"an armed alarm keeps running", alarmAt(7, 0), std::nullopt, 10min, false, false, false, 0},
      {"already paused changes nothing", std::nullopt, OffTimerItemData(1, 0, true), 10min, true, true, false, 0},
  };
  for (const Case& c : cases) {
    pausedPosts = 0;
    clock.set(alarmtest::kBerlinMorning);
    ASSERT_TRUE(manager->startWithAlarmItemData(c.alarm, c.offTimer)) << c.what;
    clock.advance(c.before);
    if (c.pausedFirst) manager->pause();
    center.post(ApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(manager->isPause(), c.expectPause) << c.what;
    EXPECT_EQ(!manager->alarmItemData() && !manager->offTimerItemData(), c.expectStopped) << c.what;
    EXPECT_FALSE(manager->isAlarmPlaying() && (c.expectPause || c.expectStopped)) << c.what;
    EXPECT_EQ(pausedPosts, c.expectPosts) << c.what;
    EXPECT_EQ(manager->resume(), c.expectPause) << c.what;
    manager->stop();
  }
}

// Armed at 06:00 in Berlin; ten minutes later the machine's zone changes. The alarm keeps its
// time of day: it sounds when the new zone's clock shows it, earlier or later than it would
// have in Berlin, and the date it shows says so.
TEST(AlarmTimeZoneTest, AnArmedAlarmSoundsAtItsTimeOfDayInTheNewZone) {
  struct Case {
    int hour;
    const char* zone;
    hours after;  // from 06:00 Berlin (05:00 UTC) to the alarm
  };
  const Case cases[] = {
      {7, "Europe/London", 2h},      // 05:10 there: today 07:00, an hour later than in Berlin
      {7, "America/New_York", 7h},   // 00:10 there
      {7, "Asia/Tokyo", 17h},        // 14:10 there: 07:00 tomorrow
      {8, "Europe/Helsinki", 1h},    // 07:10 there: 08:00 comes an hour sooner than in Berlin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    alarmtest::AlarmRig rig;
    ASSERT_TRUE(rig.manager->startWithAlarmItemData(AlarmItemData(c.hour, 0, 1, 42, true), std::nullopt));
    rig.clock.advance(10min);
    rig.clock.setTimeZoneId(c.zone);
    rig.clock.advanceTo(alarmtest::kBerlinMorning + c.after - 1s);
    EXPECT_FALSE(rig.manager->isAlarmPlaying());
    ASSERT_TRUE(rig.manager->alarmDate());
    EXPECT_EQ(*rig.manager->alarmDate(), alarmtest::kBerlinMorning + c.after);
    rig.clock.advance(1s);
    EXPECT_TRUE(rig.manager->isAlarmPlaying());
    EXPECT_EQ(rig.player->plays, 1);
  }
}

// A notification centre that shows everything and records what it was given.
struct NotificationLog : platform::UserNotificationCenter {
  std::vector<std::string> bodies;
  void getNotificationSettings(std::function<void(bool)> handler) override { handler(true); }
  void addNotificationRequest(const std::string&, const std::string&, const std::string& body,
                              std::function<void(bool)> handler) override {
    bodies.push_back(body);
    if (handler) handler(true);
  }
};

// The music is paused when the alarm sounds: a song that then will not play must not leave the
// user in silence. The built-in tone sounds in its place and a notification says so; when even
// the tone will not play, the notification says that the alarm is silent.
TEST(AlarmFallbackTest, ASongThatWillNotPlayGivesWayToTheBuiltInTone) {
  const testsupport::ScopedEnv tmpdir("TMPDIR", testsupport::makeTempDir("alarm-tone").string());
  auto notifications = std::make_shared<NotificationLog>();
  platform::UserNotificationCenter::install(notifications);
  struct Case {
    const char* what;
    bool tonePlays;
    const char* message;
  };
  const Case cases[] = {
      {"the tone sounds instead", true, "IDS_LBL_ALARM_TONE_INSTEAD"},
      {"nothing sounds", false, "IDS_LBL_ALARM_SILENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notifications->bodies.clear();
    alarmtest::AlarmRig rig;
    const bool tonePlays = c.tonePlays;
    rig.player->playable = [tonePlays](const std::string& path) { return tonePlays && path != "/music/wake.flac"; };
    ASSERT_TRUE(rig.manager->startWithAlarmItemData(AlarmItemData(7, 0, 1, 42, true), std::nullopt));
    rig.clock.advance(1h);
    EXPECT_EQ(rig.musicPauses, 1);
    EXPECT_EQ(rig.manager->isAlarmPlaying(), c.tonePlays);
    ASSERT_EQ(rig.player->opened.size(), 2u);
    const std::string tone = rig.player->opened.back();
    const auto bytes = testsupport::readFile(tone);
    ASSERT_GT(bytes.size(), 44u) << tone;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    const std::string message = platform::localizedString(c.message);
    EXPECT_NE(message, c.message) << "a text of the string table";
    EXPECT_EQ(notifications->bodies, std::vector<std::string>{message});

    // The next time it sounds, the song is tried first again.
    rig.manager->pause();
    ASSERT_TRUE(rig.manager->resume());
    rig.player->playable = nullptr;
    rig.clock.advance(24h);
    EXPECT_TRUE(rig.manager->isAlarmPlaying());
    EXPECT_EQ(rig.player->opened.back(), "/music/wake.flac");
    EXPECT_EQ(notifications->bodies.size(), 1u);
  }
  platform::UserNotificationCenter::install(nullptr);
}

// A song that opens and starts but then gives no sound (cut, replaced or on a volume that went
// after the alarm was set) must not leave the alarm silent while it counts as sounding: the
// position is watched for as long as the alarm sounds, and a stall or an end, early or late,
// gives way to the tone. A song that plays on is kept, and so is one whose position stood still
// only while the machine slept.
TEST(AlarmFallbackTest, ASongThatStallsOrEndsWhileTheAlarmSoundsGivesWayToTheTone) {
  const testsupport::ScopedEnv tmpdir("TMPDIR", testsupport::makeTempDir("alarm-stall").string());
  auto notifications = std::make_shared<NotificationLog>();
  platform::UserNotificationCenter::install(notifications);
  struct Case {
    const char* what;
    double stallsAt;    // seconds into the song; < 0: plays on
    seconds endsAfter;  // the player stops by itself this long after the alarm sounded; < 0: never
    bool sleeps;        // the machine sleeps an hour, half a minute after the alarm sounded
    bool toneExpected;
  };
  const Case cases[] = {
      {"plays on", -1, -1s, false, false},
      {"stalls at once", 0, -1s, false, true},
      {"stalls after two seconds", 2, -1s, false, true},
      {"stalls after eleven seconds", 11, -1s, false, true},
      {"stalls after an hour", 3600, -1s, false, true},
      {"ends early", -1, 1s, false, true},
      {"ends after a minute", -1, 60s, false, true},
      {"plays on across the machine's sleep", -1, -1s, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notifications->bodies.clear();
    alarmtest::AlarmRig rig;
    if (c.stallsAt >= 0) {
      rig.player->stallsAt = c.stallsAt;
      rig.player->stalls = [](const std::string& path) { return path == "/music/wake.flac"; };
    }
    ASSERT_TRUE(rig.manager->startWithAlarmItemData(AlarmItemData(7, 0, 1, 42, true), std::nullopt));
    rig.clock.advanceTo(*rig.manager->alarmDate());
    ASSERT_TRUE(rig.manager->isAlarmPlaying());
    if (c.endsAfter >= 0s) {
      rig.clock.advance(c.endsAfter);
      rig.player->playing = false;
    }
    if (c.sleeps) {
      rig.clock.advance(30s);
      // Nothing runs and the song stands still until the machine wakes.
      rig.player->asleep += 1h;
      rig.clock.set(rig.clock.now() + 1h);
    }
    rig.clock.advance(2h);
    EXPECT_TRUE(rig.manager->isAlarmPlaying());
    const std::string sounding = rig.player->opened.back();
    if (c.toneExpected) {
      EXPECT_NE(sounding, "/music/wake.flac");
      EXPECT_EQ(notifications->bodies, std::vector<std::string>{platform::localizedString("IDS_LBL_ALARM_TONE_INSTEAD")});
    } else {
      EXPECT_EQ(sounding, "/music/wake.flac");
      EXPECT_TRUE(notifications->bodies.empty());
    }
    // Nothing is left watching once stopped.
    rig.manager->stop();
    EXPECT_EQ(rig.clock.pending(), 0u);
  }
  platform::UserNotificationCenter::install(nullptr);
}

}  // namespace
