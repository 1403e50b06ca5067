// A wall clock whose time moves only when the test says: timers fire, in date order (schedule
// order for equal dates), as advance() passes their dates, including timers scheduled while
// advancing. The time zone is the test's to choose.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "extras/alarm/AlarmClock.h"

class ManualAlarmClock final : public AlarmClock {
 public:
  explicit ManualAlarmClock(TimePoint start = TimePoint{}, std::string zone = "UTC")
      : now_(start), zone_(std::move(zone)) {}

  TimePoint now() const override { return now_; }
  std::string timeZoneId() const override { return zone_; }
  void setTimeZoneId(std::string zone) { zone_ = std::move(zone); }

  std::unique_ptr<Timer> scheduleAt(TimePoint fireDate, std::function<void()> block) override {
    auto state = std::make_shared<State>(State{fireDate, std::move(block), true});
    timers_.emplace(std::make_pair(fireDate, ++sequence_), state);
    return std::make_unique<ManualTimer>(state);
  }

  void advance(std::chrono::system_clock::duration span) { advanceTo(now_ + span); }
  void advanceTo(TimePoint end) {
    while (!timers_.empty() && timers_.begin()->first.first <= end) {
      auto it = timers_.begin();
      std::shared_ptr<State> state = it->second.lock();
      timers_.erase(it);
      if (!state || !state->valid) continue;
      if (state->fireDate > now_) now_ = state->fireDate;
      state->valid = false;
      auto block = std::move(state->block);
      if (block) block();
    }
    if (end > now_) now_ = end;
  }
  // Sets the time without firing anything (a clock set by hand); the next advance fires
  // what is due.
  void set(TimePoint now) { now_ = now; }

  // Timers scheduled and still valid.
  size_t pending() const {
    size_t count = 0;
    for (const auto& [key, weak] : timers_)
      if (auto state = weak.lock(); state && state->valid) ++count;
    return count;
  }

 private:
  struct State {
    TimePoint fireDate;
    std::function<void()> block;
    bool valid;
  };
  class ManualTimer final : public Timer {
   public:
    explicit ManualTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~ManualTimer() override { invalidate(); }
    void invalidate() override {
      state_->valid = false;
      state_->block = nullptr;
    }
    bool isValid() const override { return state_->valid; }
    TimePoint fireDate() const override { return state_->fireDate; }

   private:
    std::shared_ptr<State> state_;
  };

  TimePoint now_;
  std::string zone_;
  uint64_t sequence_ = 0;
  std::map<std::pair<TimePoint, uint64_t>, std::weak_ptr<State>> timers_;
};
