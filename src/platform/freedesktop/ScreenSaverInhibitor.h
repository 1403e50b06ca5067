// The idle timer over org.freedesktop.ScreenSaver: disabling it calls Inhibit (the program's
// name and a reason) and keeps the cookie and the connection that holds the inhibition;
// enabling it calls UnInhibit. Bus calls run on a queue of their own; a desktop without the
// interface keeps nothing awake and nothing fails.
#pragma once

#include <memory>
#include <string>

#include "platform/IdleTimer.h"

namespace platform {

class ScreenSaverInhibitor final : public IdleTimer {
 public:
  static constexpr const char* kBusName = "org.freedesktop.ScreenSaver";
  static constexpr const char* kObjectPath = "/org/freedesktop/ScreenSaver";
  static constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

  ScreenSaverInhibitor(std::string appName, std::string reason);
  ~ScreenSaverInhibitor() override;

  void setIdleTimerDisabled(bool disabled) override;
  bool isIdleTimerDisabled() const override { return disabled_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool disabled_ = false;
};

}  // namespace platform
