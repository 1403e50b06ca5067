// The clock a bounded wait measures its limit with. The steady clock serves the program; tests
// give a clock of their own whose time moves only when they say, so that a limit running out
// is a step of the test rather than a race with the machine's speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class OvWaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~OvWaitClock() = default;
  virtual TimePoint now() = 0;
  // Waits on `condition` (its mutex held by `lock`) until it is notified or `deadline` has
  // passed on this clock. May return early: callers check their state and the time again.
  virtual void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) = 0;

  // std::chrono::steady_clock.
  static OvWaitClock& steady();
};

// Runs `block` on the shared pool and waits for it at most `limit` on `clock`. True when the
// block finished in time. A block that outlives the wait still runs to its end: it must own
// (by shared ownership) everything it touches.
bool OvRunBounded(std::function<void()> block, std::chrono::milliseconds limit, OvWaitClock& clock);
