// The wall clock the alarm and the off timer run on: the time now, the time zone the alarm's
// time of day is read in, and one-shot timers that fire on the main thread at a date. The
// system clock serves the program; tests and window checks drive one of their own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class AlarmClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  class Timer {
   public:
    virtual ~Timer() = default;
    // After it returns the block never runs.
    virtual void invalidate() = 0;
    // Scheduled, not yet fired nor invalidated.
    virtual bool isValid() const = 0;
    virtual TimePoint fireDate() const = 0;
  };

  virtual ~AlarmClock() = default;
  virtual TimePoint now() const = 0;
  // IANA name of the zone the alarm's time is read in; empty for the system's zone as it is now.
  virtual std::string timeZoneId() const { return {}; }
  // Runs `block` once, on the main thread, at `fireDate` (soon when it has passed). Destroying
  // the timer invalidates it.
  virtual std::unique_ptr<Timer> scheduleAt(TimePoint fireDate, std::function<void()> block) = 0;

  // The system's wall clock over the main queue. Its timers look at the clock again at least
  // every kRecheckInterval, so a suspended machine or a clock set by hand does not delay them
  // by more than that.
  static AlarmClock& system();
  static constexpr std::chrono::seconds kRecheckInterval{30};
};
