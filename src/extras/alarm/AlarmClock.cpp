/*
 * Implements one-shot timers at a wall-clock date on top of the main queue's relative delays. Each
 * timer shares a small state with the wake-up it has queued: the wake-up holds it weakly, reads
 * the clock, and either queues another wake-up or runs the block.
 */
#include "extras/alarm/AlarmClock.h"

#include <algorithm>

#include "platform/MainQueue.h"

namespace {

class SystemAlarmTimer final : public AlarmClock::Timer {
 public:
  struct State {
    AlarmClock::TimePoint fireDate;
    std::function<void()> block;
    bool valid = true;
  };

  SystemAlarmTimer(AlarmClock::TimePoint fireDate, std::function<void()> block)
      : state_(std::make_shared<State>(State{fireDate, std::move(block)})) {
    arm(state_);
  }
  ~SystemAlarmTimer() override { invalidate(); }

  void invalidate() override {
    state_->valid = false;
    state_->block = nullptr;
  }
  bool isValid() const override { return state_->valid; }
  AlarmClock::TimePoint fireDate() const override { return state_->fireDate; }

 private:
  // The main queue waits on the steady clock; the wall clock is read again at each wake-up.
  static void arm(const std::shared_ptr<State>& state) {
    const auto left = state->fireDate - std::chrono::system_clock::now();
    // A date 70 s away is reached in waits of 30, 30 and 10 s; one already past gives a negative
    // rest, raised to 0.
    const auto step = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                                 std::chrono::milliseconds(0),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(AlarmClock::kRecheckInterval));
    std::weak_ptr<State> weak = state;
    platform::MainQueue::asyncAfter(step, [weak] {
      auto state = weak.lock();
      if (!state || !state->valid) return;
      if (std::chrono::system_clock::now() < state->fireDate) {
        arm(state);
        return;
      }
      // The timer is spent and its block moved out before the call, so the block may destroy or
      // replace its own timer without destroying the function that is running.
      state->valid = false;
      auto block = std::move(state->block);
      if (block) block();
    });
  }

  std::shared_ptr<State> state_;
};

class SystemAlarmClock final : public AlarmClock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
  std::unique_ptr<Timer> scheduleAt(TimePoint fireDate, std::function<void()> block) override {
    return std::make_unique<SystemAlarmTimer>(fireDate, std::move(block));
  }
};

}  // namespace

AlarmClock& AlarmClock::system() {
  static SystemAlarmClock clock;
  return clock;
}
