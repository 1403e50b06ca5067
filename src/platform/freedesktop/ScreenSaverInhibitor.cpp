/*
 * Keeps the screen saver away by holding one inhibition on the session bus. The public side only
 * compares and stores the wanted flag, then queues the bus call; the cookie and connection are
 * used on the queue alone. The flag tells what was asked for, not whether the desktop agreed.
 */
#include "platform/freedesktop/ScreenSaverInhibitor.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <optional>

#include "platform/DispatchQueue.h"

namespace platform {

struct ScreenSaverInhibitor::State {
  std::string appName;
  std::string reason;
  // The inhibition lasts while this connection is open.
  std::unique_ptr<sdbus::IConnection> connection;
  std::optional<uint32_t> cookie;
  DispatchQueue queue{"orvalo.screensaver"};

  void inhibit() {
    // One cookie at a time: a second Inhibit would overwrite the first cookie, which UnInhibit
    // needs.
    if (cookie) return;
    try {
      if (!connection) connection = sdbus::createSessionBusConnection();
      auto proxy = sdbus::createProxy(*connection, kBusName, kObjectPath);
      uint32_t value = 0;
      proxy->callMethod("Inhibit").onInterface(kInterface).withArguments(appName, reason).storeResultsTo(value);
      cookie = value;
    } catch (const sdbus::Error&) {
    }
  }

  void uninhibit() {
    if (!cookie || !connection) return;
    try {
      auto proxy = sdbus::createProxy(*connection, kBusName, kObjectPath);
      proxy->callMethod("UnInhibit").onInterface(kInterface).withArguments(*cookie);
    } catch (const sdbus::Error&) {
    }
    // Cleared even when the call failed, or the next inhibit() would return early.
    cookie.reset();
  }
};

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string appName, std::string reason)
    : state_(std::make_shared<State>()) {
  state_->appName = std::move(appName);
  state_->reason = std::move(reason);
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  // The task owns State, so the connection and cookie outlive this object until uninhibit() has
  // run.
  std::shared_ptr<State> state = state_;
  state->queue.async([state] { state->uninhibit(); });
}

void ScreenSaverInhibitor::setIdleTimerDisabled(bool disabled) {
  if (disabled == disabled_) return;
  disabled_ = disabled;
  std::shared_ptr<State> state = state_;
  if (disabled)
    state->queue.async([state] { state->inhibit(); });
  else
    state->queue.async([state] { state->uninhibit(); });
}

}  // namespace platform
