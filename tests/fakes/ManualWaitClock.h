// A wait clock whose time moves only when the test advances it: a bounded wait runs out
// exactly when the test says so, however fast the machine is. The test can also wait until
// someone waits on the clock, which tells it the waiter reached its wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "library/metadata/OvWaitClock.h"

class ManualWaitClock final : public OvWaitClock {
 public:
  TimePoint now() override {
    std::lock_guard guard(mutex_);
    return now_;
  }

  void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    auto waiter = std::make_shared<Waiter>();
    waiter->condition = &condition;
    waiter->mutex = lock.mutex();
    {
      std::lock_guard guard(mutex_);
      if (now_ >= deadline) return;
      waiters_.push_back(waiter);
      ++waits_;
      changed_.notify_all();
    }
    // The waiter's mutex stays held from the time check to the wait, so an advance (which
    // takes that mutex before notifying) cannot slip in between.
    condition.wait(lock);
    // Leave without holding the waiter's mutex, which an advance may be taking.
    lock.unlock();
    {
      std::lock_guard entry(waiter->entryMutex);
      waiter->active = false;
    }
    {
      std::lock_guard guard(mutex_);
      std::erase(waiters_, waiter);
    }
    lock.lock();
  }

  // Moves the time on and wakes every waiter.
  void advance(std::chrono::milliseconds by) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
      std::lock_guard guard(mutex_);
      now_ += by;
      waiters = waiters_;
    }
    for (const auto& waiter : waiters) {
      std::lock_guard entry(waiter->entryMutex);
      if (!waiter->active) continue;
      { std::lock_guard held(*waiter->mutex); }
      waiter->condition->notify_all();
    }
  }

  // How many waits have begun.
  uint64_t waits() {
    std::lock_guard guard(mutex_);
    return waits_;
  }

  // Waits (at most `limit` of real time, a failure detector) until `count` waits have begun.
  bool waitForWaits(uint64_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return waits_ >= count; });
  }

 private:
  struct Waiter {
    std::condition_variable* condition = nullptr;
    std::mutex* mutex = nullptr;
    std::mutex entryMutex;
    bool active = true;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{};
  uint64_t waits_ = 0;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};
