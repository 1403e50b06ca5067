// The event loop of one sdbus-c++ connection, on a thread of its own, that survives its bus: when
// the bus goes away (the session's dbus-daemon restarts or ends, the system bus restarts), the
// loop's error is caught on its thread instead of ending the program, a line goes to the log, and
// the owner drops what it made on the dead connection. With a way to reconnect, the thread then
// tries again every retry interval until the bus is back and the owner has set up anew.
//
// The owner keeps the connection and everything on it; both hooks run on the loop's thread, never
// at once, and never after stop() returned.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace sdbus {
class IConnection;
}

namespace platform {

class BusEventLoop {
 public:
  struct Hooks {
    // The bus went away (with the error that said so): drop everything made on the connection,
    // the connection last.
    std::function<void(const std::string& why)> lost;
    // Connects again and sets up what lives on the new connection; answers that connection.
    // Throws (sdbus::Error) while the bus is not there. Empty: the thread ends after `lost`.
    std::function<sdbus::IConnection&()> reconnect;
  };
  static constexpr std::chrono::milliseconds kRetryInterval{2000};

  // Runs the loop of `connection` (made and set up by the owner). `name` names the thread and the
  // log lines.
  BusEventLoop(std::string name, sdbus::IConnection& connection, Hooks hooks,
               std::chrono::milliseconds retryInterval = kRetryInterval);
  // stop()
  ~BusEventLoop();
  BusEventLoop(const BusEventLoop&) = delete;
  BusEventLoop& operator=(const BusEventLoop&) = delete;

  // Leaves the loop (or the wait for the bus) and joins the thread; from any thread but its own
  // (there it only asks the loop to end).
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
