/*
 * Answers notification and screen saver calls on the session bus and keeps a record of them for
 * the test. start() registers both objects, takes both names and then starts sdbus-c++'s event
 * loop thread, on which the handlers run. They update the shared state under one mutex and signal
 * one condition variable; the test's getters copy that state out, and its waits block on the
 * signal until a count fits.
 */
#include "fakes/desktop/FakeDesktopBus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <cstdio>
#include <map>

namespace fakes {

struct FakeDesktopBus::State {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> notifications;
  std::unique_ptr<sdbus::IObject> screenSaver;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Notification> received;
  std::set<uint32_t> held;
  std::vector<std::string> apps;
  // Serves notification ids and inhibition cookies alike, starting at 1: Notify, Inhibit, Notify
  // in turn give 1, 2 and 3.
  uint32_t nextId = 1;
};

FakeDesktopBus::FakeDesktopBus() : state_(std::make_unique<State>()) {}

FakeDesktopBus::~FakeDesktopBus() {
  // The connection is null when opening the bus failed. Otherwise the event loop ends here, before
  // the state its handlers use is destroyed.
  if (state_->connection) state_->connection->leaveEventLoop();
}

std::unique_ptr<FakeDesktopBus> FakeDesktopBus::start() {
  std::unique_ptr<FakeDesktopBus> bus(new FakeDesktopBus);
  State* s = bus->state_.get();
  try {
    s->connection = sdbus::createSessionBusConnection();
    s->notifications = sdbus::createObject(*s->connection, "/org/freedesktop/Notifications");
    const char* kNotify = "org.freedesktop.Notifications";
    s->notifications->registerMethod("GetServerInformation").onInterface(kNotify).implementedAs([] {
      return std::make_tuple(std::string("fake-notifications"), std::string("orvalo tests"), std::string("1"),
                             std::string("1.2"));
    });
    s->notifications->registerMethod("GetCapabilities").onInterface(kNotify).implementedAs([] {
      return std::vector<std::string>{"body", "sound"};
    });
    s->notifications->registerMethod("Notify").onInterface(kNotify).implementedAs(
        [s](const std::string& appName, const uint32_t& replacesId, const std::string& appIcon, const std::string& summary,
            const std::string& body, const std::vector<std::string>& actions,
            const std::map<std::string, sdbus::Variant>& hints, const int32_t& expireTimeout) {
          (void)replacesId, (void)actions, (void)hints;
          std::lock_guard lock(s->mutex);
          // replacesId is ignored: a notification meant to replace another is added as a further
          // entry with an id of its own.
          s->received.push_back({appName, appIcon, summary, body, expireTimeout});
          s->changed.notify_all();
          return s->nextId++;
        });
    s->notifications->finishRegistration();
    s->screenSaver = sdbus::createObject(*s->connection, "/org/freedesktop/ScreenSaver");
    const char* kSaver = "org.freedesktop.ScreenSaver";
    s->screenSaver->registerMethod("Inhibit").onInterface(kSaver).implementedAs(
        [s](const std::string& appName, const std::string& reason) {
          (void)reason;
          std::lock_guard lock(s->mutex);
          const uint32_t cookie = s->nextId++;
          s->held.insert(cookie);
          s->apps.push_back(appName);
          s->changed.notify_all();
          return cookie;
        });
    s->screenSaver->registerMethod("UnInhibit").onInterface(kSaver).implementedAs([s](const uint32_t& cookie) {
      std::lock_guard lock(s->mutex);
      // A cookie that is not held is ignored and still answered with success; the name in apps
      // stays after the release.
      s->held.erase(cookie);
      s->changed.notify_all();
    });
    s->screenSaver->finishRegistration();
    // Both names are taken after the objects are complete, and calls arriving before the loop
    // starts wait on the connection.
    s->connection->requestName(kNotify);
    s->connection->requestName(kSaver);
    s->connection->enterEventLoopAsync();
  } catch (const sdbus::Error& error) {
    std::fprintf(stderr, "fake desktop bus: %s\n", error.what());
    return nullptr;
  }
  return bus;
}

std::vector<FakeDesktopBus::Notification> FakeDesktopBus::notifications() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::set<uint32_t> FakeDesktopBus::inhibitions() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

bool FakeDesktopBus::waitForNotifications(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->received.size() >= count; });
}

bool FakeDesktopBus::waitForInhibitions(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Wants the exact count, unlike the wait for notifications, because held shrinks as well as
  // grows: waiting for 0 sees the last inhibition lifted.
  return state_->changed.wait_for(lock, limit, [&] { return state_->held.size() == count; });
}

std::vector<std::string> FakeDesktopBus::inhibitingApps() const {
  std::lock_guard lock(state_->mutex);
  return state_->apps;
}

}  // namespace fakes
