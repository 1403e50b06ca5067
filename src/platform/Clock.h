// The time that waits and time-outs of web clients are measured on, and the delayed calls they
// make: the steady clock and the main queue serve the program; tests give a clock of their own
// whose time moves only when they advance it, so that a retry one second later or a transfer
// timing out after twenty seconds is a step of the test, not a race with the machine.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Runs `task` on the main queue once `delay` has passed on this clock.
  virtual void callAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // std::chrono::steady_clock and MainQueue::asyncAfter.
  static Clock& steady();
};

}  // namespace platform
