// The computer going to sleep, as the audio session's interruption: logind announces a suspend or
// hibernation with PrepareForSleep(true) on the system bus and the wake with PrepareForSleep(false);
// each becomes AudioSession::kInterruptionNotification on the main queue (began, ended), so the
// players pause before the sleep and, when the user wants it, play again after. A delay lock
// holds the sleep back until the pause has been made (logind waits a few seconds at most).
//
// The bus is reached on a thread of its own: the start never waits for it, and without a system
// bus or logind nothing is posted and nothing fails. logind is never waited for: a logind or a bus
// that does not answer holds neither the wake nor the stop.
#pragma once

#include <memory>
#include <string>

namespace platform {

class SleepWatcher {
 public:
  static constexpr const char* kBusName = "org.freedesktop.login1";
  static constexpr const char* kObjectPath = "/org/freedesktop/login1";
  static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

  // Starts watching; `appName` names the program in logind's list of inhibitors.
  explicit SleepWatcher(std::string appName);
  // Stops watching and gives the lock back.
  ~SleepWatcher();
  SleepWatcher(const SleepWatcher&) = delete;
  SleepWatcher& operator=(const SleepWatcher&) = delete;

  // Connections to the system bus still being made, by watchers alive or stopped: one to a bus
  // that takes it but does not answer lasts until sd-bus gives up, and the stop does not wait
  // for it. The program's end, once the watcher has stopped, must not destroy what such a
  // thread may still use.
  static int connectionsUnderway();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
