// A session bus of the test's own: a dbus-daemon on a socket in a fresh folder, which the test can
// end at once (as a desktop session's bus that goes away, SIGKILL) and start again at the same
// address. While it lives, DBUS_SESSION_BUS_ADDRESS names it (or the variable given, e.g.
// DBUS_SYSTEM_BUS_ADDRESS for a stand-in system bus); the old value comes back after.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fakes {

class PrivateSessionBus {
 public:
  // Nullptr, with the reason in *why, when dbus-daemon is missing or does not start. A
  // configuration file of the test's replaces the daemon's session configuration.
  static std::unique_ptr<PrivateSessionBus> start(std::string* why, std::filesystem::path configFile = {},
                                                  std::string addressVariable = "DBUS_SESSION_BUS_ADDRESS");
  // Ends the daemon.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  // Kills the daemon and waits for its end: every connection to it breaks.
  void kill();
  // A new daemon at the same address; false (with why) when it does not start.
  bool restart(std::string* why);

 private:
  PrivateSessionBus() = default;
  bool launch(std::string* why);

  std::filesystem::path folder_;
  std::filesystem::path configFile_;
  std::string address_;
  std::string addressVariable_;
  pid_t pid_ = -1;
  std::optional<std::string> oldAddress_;
};

}  // namespace fakes
