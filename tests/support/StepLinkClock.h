// The link's clock in tests: pauses (waits that only time ends) pass at once; a wait for an answer
// ends when the answer comes or when the test moves the time past its limit, never by itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "earphones/lhdc/LhdcLinkClock.h"

class StepLinkClock final : public LhdcLinkClock {
 public:
  TimePoint now() override {
    std::lock_guard guard(mutex_);
    return now_;
  }

  void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, TimePoint deadline,
                 Wait kind) override {
    {
      std::lock_guard guard(mutex_);
      if (kind == Wait::Pause) {
        now_ = std::max(now_, deadline);
        return;
      }
      if (now_ >= deadline) return;
      waiters_.emplace_back(&condition, lock.mutex());
      ++answerWaits_;
      changed_.notify_all();
    }
    // The waiter's mutex is held from the check to the wait, so an advance cannot slip between.
    condition.wait(lock);
    std::lock_guard guard(mutex_);
    auto it = std::find(waiters_.begin(), waiters_.end(), std::make_pair(&condition, lock.mutex()));
    if (it != waiters_.end()) waiters_.erase(it);
  }

  void advance(std::chrono::milliseconds by) {
    std::vector<std::pair<std::condition_variable*, std::mutex*>> waiters;
    {
      std::lock_guard guard(mutex_);
      now_ += by;
      waiters = waiters_;
    }
    for (auto [condition, mutex] : waiters) {
      { std::lock_guard held(*mutex); }
      condition->notify_all();
    }
  }

  // Waits (at most `limit` of real time) until `count` waits for an answer have begun.
  bool waitForAnswerWaits(uint64_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return answerWaits_ >= count; });
  }
  uint64_t answerWaits() {
    std::lock_guard guard(mutex_);
    return answerWaits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_ = TimePoint(std::chrono::hours(1));
  std::vector<std::pair<std::condition_variable*, std::mutex*>> waiters_;
  uint64_t answerWaits_ = 0;
};
