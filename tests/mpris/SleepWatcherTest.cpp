// The computer's sleep and wake as logind tells them on the system bus (a private dbus-daemon
// standing in for it, a fake logind on it) reach the play controller on the real engine and the
// null output: playing music pauses before the sleep goes ahead, and plays again on the wake only
// with "resume after interruption" on; what was paused before the sleep stays paused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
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

// Asks again until `condition` holds; false only after the hang limit.
bool eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class SleepAndWake : public testing::Test {
 protected:
  void SetUp() override {
    // A call to a logind that does not answer would otherwise end after sd-bus's 25 s, inside
    // the tests' limits: here it lasts past them, so that nothing may wait for it.
    ::setenv("SYSTEMD_BUS_TIMEOUT", "1h", 1);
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
    // What a test left waiting on logind ends first.
    if (login_) login_->withholdAnswers(false);
    watcher_.reset();
    observation_.remove();
    if (manager_) {
      manager_->stop();
      manager_.reset();
    }
    testsupport::drainMainQueue();
    // A connection left to a bus that did not answer has given up by now (its bus is gone).
    EXPECT_TRUE(eventually([] { return platform::SleepWatcher::connectionsUnderway() == 0; }));
    ::unsetenv("SYSTEMD_BUS_TIMEOUT");
  }

  // Destroys the watcher on a thread of the test's own; true once that returned, false when it
  // still waited after the hang limit (then `unblock` lets it end, and it is joined).
  bool stopReturns(const std::function<void()>& unblock) {
    std::promise<void> done;
    auto returned = done.get_future();
    std::thread stopper([&] {
      watcher_.reset();
      done.set_value();
    });
    const bool inTime = returned.wait_for(testsupport::kHangLimit) == std::future_status::ready;
    if (!inTime) unblock();
    stopper.join();
    return inTime;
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

TEST_F(SleepAndWake, ALogindThatDoesNotAnswerHoldsNeitherTheWakeNorTheStop) {
  manager_->setResumeMusicCallOn(true);
  play();
  goToSleep();
  // On the wake logind takes the call for the next lock and does not answer.
  login_->withholdAnswers(true);
  login_->prepareForSleep(false);
  ASSERT_TRUE(login_->waitForInhibitors(2));
  ASSERT_TRUE(runUntil([&] { return posted_.size() == 2 && manager_->isPlaying(); }))
      << "the music waits for logind's answer to play again";
  EXPECT_EQ(posted_.back(), int64_t(AudioSession::InterruptionType::Ended));
  EXPECT_TRUE(stopReturns([&] { login_->withholdAnswers(false); })) << "the stop waits for logind's answer";
}

TEST_F(SleepAndWake, ASleepAndWakeBeforeThePauseLeaveTheNewLockHeld) {
  // Both reach the watcher while the main queue (the window) has not yet run the pause.
  login_->prepareForSleep(true);
  login_->prepareForSleep(false);
  ASSERT_TRUE(login_->waitForInhibitors(2));
  // The wake ends the slept lock's use, and the next lock is held.
  ASSERT_TRUE(login_->waitForRelease(0));
  ASSERT_TRUE(runUntil([&] { return posted_.size() == 2; }));
  EXPECT_TRUE(login_->waitForHeldLocks(1)) << "the late pause closed the lock taken on the wake";
  // The next sleep waits for its pause again (announced once the lock's answer has gone out).
  ASSERT_TRUE(login_->answeredAll());
  posted_.clear();
  goToSleep();
  wake();
}

// A socket at the system bus's address that takes connections and never answers: a dbus-daemon
// that came back hung.
class HungBus {
 public:
  explicit HungBus(const std::string& address) {
    const std::string prefix = "unix:path=";
    if (address.rfind(prefix, 0) != 0) return;
    const std::string path = address.substr(prefix.size());
    ::unlink(path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (listener_ < 0 || path.size() >= sizeof where.sun_path) return;
    std::memcpy(where.sun_path, path.c_str(), path.size());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 8) != 0) {
      ::close(listener_);
      listener_ = -1;
    }
  }
  ~HungBus() { hangUp(); }
  bool ok() const { return listener_ >= 0; }

  // Until a client connected (its connection then waits for the bus's first answer).
  bool waitForClient() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, int(testsupport::kHangLimit.count())) != 1) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }
  // The clients' waits end.
  void hangUp() {
    if (client_ >= 0) ::close(client_);
    if (listener_ >= 0) ::close(listener_);
    client_ = listener_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
};

TEST_F(SleepAndWake, ABusThatComesBackHungDoesNotHoldTheStop) {
  // logind leaves first: its own connection is not the one under test.
  login_.reset();
  systemBus_->kill();
  HungBus hung(systemBus_->address());
  ASSERT_TRUE(hung.ok());
  ASSERT_TRUE(hung.waitForClient()) << "the watcher never looked for the bus again";
  EXPECT_TRUE(stopReturns([&] { hung.hangUp(); })) << "the stop waits for the hung bus";
  hung.hangUp();
}

TEST_F(SleepAndWake, AfterTheBusComesBackTheWatcherListensAndHoldsItsLockAgain) {
  login_.reset();
  std::string why;
  ASSERT_TRUE(systemBus_->restart(&why)) << why;
  login_ = fakes::FakeLogin1::start();
  ASSERT_TRUE(login_);
  // Told again until the watcher, back on the bus, hears it.
  const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (posted_.empty() && std::chrono::steady_clock::now() < limit) {
    login_->prepareForSleep(true);
    platform::RunLoop::main().runUntil([&] { return !posted_.empty(); }, std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(posted_.empty()) << "the watcher never heard the sleep on the new bus";
  EXPECT_EQ(posted_.back(), int64_t(AudioSession::InterruptionType::Began));
  login_->prepareForSleep(false);
  ASSERT_TRUE(runUntil([&] { return posted_.back() == int64_t(AudioSession::InterruptionType::Ended); }));
  EXPECT_TRUE(login_->waitForHeldLocks(1)) << "no lock is held for the next sleep";
}

}  // namespace
