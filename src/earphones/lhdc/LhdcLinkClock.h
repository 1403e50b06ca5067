// The time the transmitter link's thread waits on (the firmware upgrade's 10 ms pump, its answer
// time-outs and pauses). A wait is either for an event that time bounds (an answer) or a pause
// that only time ends; a test clock ends pauses at once and moves time for answers only when the
// test says, so a time-out is a step of the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class LhdcLinkClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  enum class Wait { Event, Pause };

  virtual ~LhdcLinkClock() = default;
  virtual TimePoint now() = 0;
  // Waits on `condition` (its mutex held by `lock`) until notified or `deadline`; may return early.
  virtual void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                         Wait kind) = 0;

  static LhdcLinkClock& steady();
};
