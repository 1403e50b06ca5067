#include "platform/freedesktop/SleepWatcher.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <mutex>

#include "platform/AudioSession.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/dbus/BusEventLoop.h"

namespace platform {

namespace {

// logind's delay lock: the sleep waits while its file descriptor is open.
struct DelayLock {
  std::mutex mutex;
  sdbus::UnixFd fd;

  void hold(sdbus::UnixFd taken) {
    std::lock_guard lock(mutex);
    fd = std::move(taken);
  }
  void release() {
    std::lock_guard lock(mutex);
    fd.reset();
  }
};

void postInterruption(AudioSession::InterruptionType type) {
  NotificationCenter::defaultCenter().post(AudioSession::kInterruptionNotification, nullptr,
                                           {{AudioSession::kInterruptionTypeKey, Value(int64_t(type))}});
}

}  // namespace

struct SleepWatcher::State {
  std::string appName;
  std::shared_ptr<DelayLock> lock = std::make_shared<DelayLock>();

  std::mutex mutex;
  bool stopping = false;
  // Made on the starting task, then used on the loop's thread only.
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> manager;
  std::unique_ptr<BusEventLoop> loop;

  // Connects and listens; throws sdbus::Error without a system bus.
  void connect() {
    connection = sdbus::createSystemBusConnection();
    manager = sdbus::createProxy(*connection, kBusName, kObjectPath);
    manager->uponSignal("PrepareForSleep").onInterface(kInterface).call([this](bool sleeping) {
      prepareForSleep(sleeping);
    });
    manager->finishRegistration();
    takeLock();
  }

  void dropBus() {
    manager.reset();
    connection.reset();
  }

  // Without logind (or when it refuses) the sleep does not wait for the pause; the signal still
  // comes, and the pause is made on the wake at the latest.
  void takeLock() {
    try {
      sdbus::UnixFd fd;
      manager->callMethod("Inhibit")
          .onInterface(kInterface)
          .withArguments(std::string("sleep"), appName, std::string("Pausing playback"), std::string("delay"))
          .storeResultsTo(fd);
      lock->hold(std::move(fd));
    } catch (const sdbus::Error&) {
    }
  }

  void prepareForSleep(bool sleeping) {
    if (sleeping) {
      // The lock goes back once the players have paused, so the sleep comes after the pause.
      MainQueue::async([lock = lock] {
        postInterruption(AudioSession::InterruptionType::Began);
        lock->release();
      });
      return;
    }
    // Held again for the next sleep.
    takeLock();
    MainQueue::async([] { postInterruption(AudioSession::InterruptionType::Ended); });
  }

  static void start(const std::shared_ptr<State>& self) {
    try {
      self->connect();
    } catch (const sdbus::Error&) {
      // No system bus: the computer's sleep goes unnoticed, as on a desktop without logind.
      self->dropBus();
      return;
    }
    std::lock_guard lock(self->mutex);
    if (self->stopping) return;
    State* s = self.get();
    self->loop = std::make_unique<BusEventLoop>("orvalo.sleep", *self->connection,
                                                BusEventLoop::Hooks{[s](const std::string&) { s->dropBus(); },
                                                                    [s]() -> sdbus::IConnection& {
                                                                      try {
                                                                        s->connect();
                                                                      } catch (const sdbus::Error&) {
                                                                        s->dropBus();
                                                                        throw;
                                                                      }
                                                                      return *s->connection;
                                                                    }});
  }
};

SleepWatcher::SleepWatcher(std::string appName) : state_(std::make_shared<State>()) {
  state_->appName = std::move(appName);
  // Connecting may wait on a slow bus: not on the caller's thread.
  DispatchQueue::globalAsync([state = state_] { State::start(state); });
}

SleepWatcher::~SleepWatcher() {
  std::unique_ptr<BusEventLoop> loop;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    loop = std::move(state_->loop);
  }
  // The connection and the proxy go with the state, after the loop (or the start) let go of them.
  loop.reset();
  state_->lock->release();
}

}  // namespace platform
