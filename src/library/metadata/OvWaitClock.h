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

// At most this many blocks that outlived their wait may still be running; while they are,
// OvRunBounded refuses at once (a device that stalled that often is not waited for again).
constexpr int kOvMaxAbandonedRuns = 8;

// Runs `block` on a thread of its own and waits for it at most `limit` on `clock`. True when
// the block finished in time; false when the wait ran out or too many earlier blocks are
// still running after theirs. A block that outlives the wait still runs to its end: it must
// own (by shared ownership) everything it touches. Its own thread keeps a stalled block from
// holding a thread of the shared pool, which others wait on.
bool OvRunBounded(std::function<void()> block, std::chrono::milliseconds limit, OvWaitClock& clock);

// Blocks that outlived their wait and are still running.
int OvAbandonedRuns();
// Waits (at most `limit` of real time) until no more than `count` such blocks are running.
bool OvWaitForAbandonedRuns(int count, std::chrono::milliseconds limit);
