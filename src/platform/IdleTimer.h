// The application's idle timer: while it is disabled the screen is kept from blanking. The
// desktop's screen-saver inhibit interface serves the program (installed at start-up); until
// then, and in tests, nothing is kept awake.
#pragma once

#include <memory>

namespace platform {

class IdleTimer {
 public:
  virtual ~IdleTimer() = default;
  // Disabling twice keeps one inhibition; enabling lifts it.
  virtual void setIdleTimerDisabled(bool disabled) = 0;
  virtual bool isIdleTimerDisabled() const = 0;

  static std::shared_ptr<IdleTimer> shared();
  // nullptr restores the fallback.
  static void install(std::shared_ptr<IdleTimer> timer);
};

}  // namespace platform
