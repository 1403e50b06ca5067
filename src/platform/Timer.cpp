#include "platform/Timer.h"

#include <atomic>
#include <mutex>

#include "platform/MainQueue.h"

namespace platform {

struct Timer::State {
  using Clock = std::chrono::steady_clock;

  // Held while the block runs, so invalidate() on another thread waits for a firing in progress;
  // recursive so the block may invalidate or destroy its own timer.
  std::recursive_mutex mutex;
  std::atomic<bool> valid{true};
  bool firing = false;
  std::chrono::milliseconds interval;
  bool repeats;
  std::function<void()> block;

  static void schedule(const std::shared_ptr<State>& self, Clock::time_point deadline) {
    MainQueue::asyncAt(deadline, [self, deadline] { self->fire(self, deadline); });
  }

  void fire(const std::shared_ptr<State>& self, Clock::time_point deadline) {
    std::lock_guard lock(mutex);
    if (!valid) return;
    if (!repeats) valid = false;
    firing = true;
    block();
    firing = false;
    if (!valid) {
      block = nullptr;  // let go of what the block holds, as an invalidated timer should
      return;
    }
    Clock::time_point next = deadline + interval;
    Clock::time_point now = Clock::now();
    if (next <= now) next = now + interval;
    schedule(self, next);
  }
};

Timer::Timer(std::chrono::milliseconds interval, bool repeats, std::function<void()> block)
    : state_(std::make_shared<State>()) {
  if (repeats) interval = std::max(interval, std::chrono::milliseconds(1));
  else interval = std::max(interval, std::chrono::milliseconds(0));
  state_->interval = interval;
  state_->repeats = repeats;
  state_->block = std::move(block);
  if (!state_->block) state_->valid = false;
  else State::schedule(state_, State::Clock::now() + interval);
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
  std::lock_guard lock(state_->mutex);
  state_->valid = false;
  if (!state_->firing) state_->block = nullptr;
}

bool Timer::isValid() const { return state_->valid; }
std::chrono::milliseconds Timer::interval() const { return state_->interval; }
bool Timer::repeats() const { return state_->repeats; }

}  // namespace platform
