#include "platform/freedesktop/SleepWatcher.h"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/AudioSession.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Thread.h"
#include "platform/dbus/BusEventLoop.h"

namespace platform {

namespace {

// One of logind's delay locks: the sleep waits while its file descriptor is open. Whoever ends
// its use closes it (the pause made, the wake, the stop); a second close does nothing, and no
// close reaches a lock taken after it.
class DelayLock {
 public:
  explicit DelayLock(sdbus::UnixFd fd) : fd_(std::move(fd)) {}
  void release() {
    std::lock_guard lock(mutex_);
    fd_.reset();
  }

 private:
  std::mutex mutex_;
  sdbus::UnixFd fd_;
};

void postInterruption(AudioSession::InterruptionType type) {
  NotificationCenter::defaultCenter().post(AudioSession::kInterruptionNotification, nullptr,
                                           {{AudioSession::kInterruptionTypeKey, Value(int64_t(type))}});
}

// Connection attempts still running, each on a thread of its own that nothing joins.
std::atomic<int> attemptsUnderway{0};

}  // namespace

struct SleepWatcher::State {
  std::string appName;
  std::weak_ptr<State> weakSelf;

  std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  // The lock held for the next sleep (replaced by each answer of logind's).
  std::shared_ptr<DelayLock> held;
  // Made by a connecting thread, then used on the loop's thread only.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> manager;
  std::unique_ptr<BusEventLoop> loop;

  // The loop's thread only (one loop after another).
  bool sleeping = false;
  // The lock the last sleep took, until its pause was made or the wake came.
  std::shared_ptr<DelayLock> sleepLock;

  // Connects and listens, and asks for the lock; throws sdbus::Error without a system bus. The
  // answer comes on the loop once it runs.
  void connect() {
    connection = sdbus::createSystemBusConnection();
    manager = sdbus::createProxy(*connection, kBusName, kObjectPath);
    manager->uponSignal("PrepareForSleep").onInterface(kInterface).call([this](bool sleeping) {
      prepareForSleep(sleeping);
    });
    manager->finishRegistration();
    askForLock();
  }

  void dropBus() {
    manager.reset();
    connection.reset();
  }

  // Asked without waiting for the answer: a logind that does not answer holds neither the wake
  // nor the stop, both of which wait for this thread.
  void askForLock() {
    try {
      manager->callMethodAsync("Inhibit")
          .onInterface(kInterface)
          .withArguments(std::string("sleep"), appName, std::string("Pausing playback"), std::string("delay"))
          .uponReplyInvoke([this](const sdbus::Error* error, sdbus::UnixFd fd) { lockAnswered(error, std::move(fd)); });
    } catch (const sdbus::Error&) {
    }
  }

  // Without logind (or when it refuses) the sleep does not wait for the pause; the signal still
  // comes, and the pause is made on the wake at the latest.
  void lockAnswered(const sdbus::Error* error, sdbus::UnixFd fd) {
    // A lock that arrives while the computer goes to sleep would only hold that sleep back; the
    // wake asks again.
    if (error || sleeping || !fd.isValid()) return;
    std::shared_ptr<DelayLock> replaced;
    {
      std::lock_guard lock(mutex);
      replaced = std::exchange(held, std::make_shared<DelayLock>(std::move(fd)));
    }
    if (replaced) replaced->release();
  }

  void prepareForSleep(bool sleep) {
    if (sleep) {
      sleeping = true;
      // The lock held now goes back once the players have paused, so the sleep comes after the
      // pause; a lock taken after it is not this pause's to close.
      std::shared_ptr<DelayLock> mine;
      {
        std::lock_guard lock(mutex);
        mine = std::move(held);
      }
      sleepLock = mine;
      MainQueue::async([mine] {
        postInterruption(AudioSession::InterruptionType::Began);
        if (mine) mine->release();
      });
      return;
    }
    sleeping = false;
    // The sleep is over: its lock has nothing left to hold back, whether or not the pause came.
    if (sleepLock) sleepLock->release();
    sleepLock.reset();
    MainQueue::async([] { postInterruption(AudioSession::InterruptionType::Ended); });
    // Held again for the next sleep.
    askForLock();
  }

  // Waits out the retry interval; false once stopped.
  bool waitToRetry() {
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, BusEventLoop::kRetryInterval, [&] { return stopping; });
  }

  // Connects on a thread of its own, which the stop does not wait for: a bus that takes the
  // connection but does not answer holds that thread until sd-bus gives up (a minute and a
  // half), and neither the stop nor the quit waits that long. The first attempt is made at once
  // and only once (without a system bus the sleep goes unnoticed, as on a desktop without
  // logind); after a lost bus it tries again until the bus is back or the watcher stops.
  static void connectElsewhere(const std::shared_ptr<State>& self, bool afterLoss) {
    attemptsUnderway.fetch_add(1);
    std::thread([self, afterLoss] {
      setCurrentThreadName("orvalo.sleepbus");
      for (;;) {
        if (afterLoss && !self->waitToRetry()) break;
        try {
          self->connect();
        } catch (const sdbus::Error&) {
          self->dropBus();
          if (afterLoss) continue;
          break;
        }
        std::unique_lock lock(self->mutex);
        if (self->stopping) {
          lock.unlock();
          self->dropBus();
          break;
        }
        // The loop that lost its bus has ended: its thread started this one as its last step.
        std::unique_ptr<BusEventLoop> ended = std::move(self->loop);
        State* s = self.get();
        self->loop = std::make_unique<BusEventLoop>(
            "orvalo.sleep", *self->connection, BusEventLoop::Hooks{[s](const std::string&) { s->lost(); }, {}});
        lock.unlock();
        ended.reset();
        break;
      }
      attemptsUnderway.fetch_sub(1);
    }).detach();
  }

  // On the loop's thread, its last step: what lived on the lost bus goes, and the bus is looked
  // for again elsewhere.
  void lost() {
    dropBus();
    std::shared_ptr<State> self;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      self = weakSelf.lock();
    }
    if (self) connectElsewhere(self, true);
  }
};

SleepWatcher::SleepWatcher(std::string appName) : state_(std::make_shared<State>()) {
  state_->appName = std::move(appName);
  state_->weakSelf = state_;
  // Connecting may wait on a slow bus: not on the caller's thread.
  State::connectElsewhere(state_, false);
}

SleepWatcher::~SleepWatcher() {
  std::unique_ptr<BusEventLoop> loop;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    loop = std::move(state_->loop);
  }
  state_->stopped.notify_all();
  // The connection and the proxy go with the state, after the loop (or a connecting thread) let
  // go of them.
  loop.reset();
  std::shared_ptr<DelayLock> held;
  {
    std::lock_guard lock(state_->mutex);
    held = std::move(state_->held);
  }
  if (held) held->release();
  // No loop runs any more: the last sleep's lock is the stop's to close.
  if (state_->sleepLock) state_->sleepLock->release();
}

int SleepWatcher::connectionsUnderway() { return attemptsUnderway.load(); }

}  // namespace platform
