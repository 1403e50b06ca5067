// The computer's sleep and wake as logind tells them on the system bus (a private dbus-daemon
// standing in for it, a fake logind on it) reach the play controller on the real engine and the
// null output: playing music pauses before the sleep goes ahead, and plays again on the wake only
// with "resume after interruption" on; what was paused before the sleep stays paused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "fakes/FakeAudioRoute.h"
#include "fakes/desktop/FakeLogin1.h"
#include "fakes/desktop/PrivateSessionBus.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/AudioSession.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/freedesktop/SleepWatcher.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

using platform::AudioSession;

namespace {

bool runUntil(const std::function<bool()>& condition) {
  return platform::RunLoop::main().runUntil(condition, testsupport::kHangLimit);
}

class SleepAndWake : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    systemBus_ = fakes::PrivateSessionBus::start(&why, ORVALO_SYSTEM_BUS_TEST_CONFIG, "DBUS_SYSTEM_BUS_ADDRESS");
    if (!systemBus_) GTEST_SKIP() << "no stand-in system bus: " << why;
    login_ = fakes::FakeLogin1::start();
    ASSERT_TRUE(login_);

    std::filesystem::create_directories(platform::Paths::documents());
    testsupport::writeWav(platform::Paths::documents() / "long.wav", 44100 * 60, 44100, [](uint32_t i) {
      return int16_t((i % 200) * 50);
    });
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<OvAudioPlayerEngine>(
        std::make_unique<OvAudioPlayer>(OvAudioPlayer::SupportedRatesProvider{}, devices_.route()));
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<controltest::NullPresets>();
    environment.random = controltest::seededRandom(1);
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    manager_ = std::make_unique<MusicPlayManager>(std::move(environment));

    observation_ = platform::NotificationCenter::defaultCenter().addObserver(
        AudioSession::kInterruptionNotification, nullptr, [this](const platform::Notification& n) {
          auto type = n.userInfo.find(AudioSession::kInterruptionTypeKey);
          posted_.push_back(type != n.userInfo.end() && type->second.isNumber() ? type->second.toInt() : -1);
        });
    watcher_ = std::make_unique<platform::SleepWatcher>("Orvalo");
    // It listens by the time it holds its lock.
    ASSERT_TRUE(login_->waitForHeldLocks(1));
    const auto inhibitors = login_->inhibitors();
    ASSERT_EQ(inhibitors.size(), 1u);
    EXPECT_EQ(inhibitors[0].what, "sleep");
    EXPECT_EQ(inhibitors[0].who, "Orvalo");
    EXPECT_EQ(inhibitors[0].mode, "delay");
  }

  void TearDown() override {
    watcher_.reset();
    observation_.remove();
    if (manager_) {
      manager_->stop();
      manager_.reset();
    }
    testsupport::drainMainQueue();
  }

  void play() {
    auto row = std::make_shared<SongItemData>();
    row->path = "long.wav";
    row->title = "Long";
    MusicPlayManager::ItemList songs{std::make_shared<DocumentItem>(row)};
    ASSERT_TRUE(manager_->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, songs, songs[0]));
    ASSERT_TRUE(runUntil([&] { return manager_->isPlaying() && manager_->selectedMediaItemCurrentPosition() > 0; }));
  }

  // logind's announcement, and the main queue run until the sleep may go ahead: the lock given back.
  void goToSleep() {
    login_->prepareForSleep(true);
    ASSERT_TRUE(runUntil([&] { return login_->heldLocks() == 0; })) << "the sleep is held back";
    EXPECT_EQ(posted_, std::vector<int64_t>{int64_t(AudioSession::InterruptionType::Began)});
  }

  // The wake, and the main queue run until it was posted and the lock is held for the next sleep.
  void wake() {
    login_->prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return posted_.size() == 2 && login_->heldLocks() == 1; }));
    EXPECT_EQ(posted_, (std::vector<int64_t>{int64_t(AudioSession::InterruptionType::Began),
                                             int64_t(AudioSession::InterruptionType::Ended)}));
  }

  FakeAudioRoute devices_;  // no ports: the null output
  std::unique_ptr<fakes::PrivateSessionBus> systemBus_;
  std::unique_ptr<fakes::FakeLogin1> login_;
  std::unique_ptr<MusicPlayManager> manager_;
  platform::ObserverToken observation_;
  std::vector<int64_t> posted_;
  std::unique_ptr<platform::SleepWatcher> watcher_;
};

TEST_F(SleepAndWake, PlayingMusicPausesBeforeTheSleepAndResumesOnlyWhenTheUserWantsIt) {
  struct Case {
    const char* name;
    bool resume;
    bool expectPlaying;
  };
  const Case cases[] = {{"resume on", true, true}, {"resume off", false, false}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (first) play();
    else {
      // Back to playing, and logind's next sleep on a fresh count.
      ASSERT_TRUE(manager_->play());
      ASSERT_TRUE(runUntil([&] { return manager_->isPlaying(); }));
      posted_.clear();
    }
    first = false;
    manager_->setResumeMusicCallOn(c.resume);
    goToSleep();
    EXPECT_FALSE(manager_->isPlaying()) << "still playing when the sleep goes ahead";
    wake();
    EXPECT_EQ(manager_->isPlaying(), c.expectPlaying);
    if (c.expectPlaying) {
      // The engine really runs again, not only the flag.
      const double atWake = manager_->selectedMediaItemCurrentPosition();
      EXPECT_TRUE(runUntil([&] { return manager_->selectedMediaItemCurrentPosition() > atWake; }));
    }
  }
}

TEST_F(SleepAndWake, MusicPausedBeforeTheSleepStaysPausedOnTheWake) {
  manager_->setResumeMusicCallOn(true);
  play();
  ASSERT_TRUE(manager_->pause());
  ASSERT_TRUE(runUntil([&] { return !manager_->isPlaying(); }));
  goToSleep();
  wake();
  EXPECT_FALSE(manager_->isPlaying());
}

}  // namespace
