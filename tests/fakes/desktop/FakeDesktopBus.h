// The desktop's notification server and screen saver as a test's peers on the session bus
// (a private one the test runs under): org.freedesktop.Notifications answers
// GetServerInformation and records every Notify; org.freedesktop.ScreenSaver hands out cookies
// for Inhibit and records which are held. Served by sdbus-c++ on a thread of their own; written
// from the two freedesktop.org interfaces, apart from the client code under test.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fakes {

class FakeDesktopBus {
 public:
  struct Notification {
    std::string appName;
    std::string appIcon;
    std::string summary;
    std::string body;
    int32_t expireTimeout = 0;
  };

  // Nullptr (with the reason on stderr) when the names cannot be owned on the session bus.
  static std::unique_ptr<FakeDesktopBus> start();
  ~FakeDesktopBus();

  std::vector<Notification> notifications() const;
  // Cookies of inhibitions not yet lifted.
  std::set<uint32_t> inhibitions() const;
  std::vector<std::string> inhibitingApps() const;
  // Bounded waits for the peers' state (the limit only a hang reaches).
  bool waitForNotifications(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  bool waitForInhibitions(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  FakeDesktopBus();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fakes
