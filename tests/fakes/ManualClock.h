// A clock whose time moves only when the test advances it: calls scheduled on it run, in
// deadline order (queue order for equal deadlines), on the thread that advances past their
// deadline, including calls they schedule within the advanced span. Transfers timing out on it
// time out when the test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <utility>

#include "platform/Clock.h"

class ManualClock final : public platform::Clock {
 public:
  using ms = std::chrono::milliseconds;

  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return TimePoint{} + elapsed_;
  }
  void callAfter(ms delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    calls_[{elapsed_ + std::max(delay, ms(0)), ++lastId_}] = std::move(task);
    scheduled_.notify_all();
  }

  // Waits (at most `limit` of real time, a failure detector) until a call is scheduled.
  bool waitForPending(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return scheduled_.wait_for(lock, limit, [&] { return !calls_.empty(); });
  }

  void advance(ms span) {
    std::unique_lock lock(mutex_);
    const ms end = elapsed_ + span;
    while (!calls_.empty() && calls_.begin()->first.first <= end) {
      auto it = calls_.begin();
      elapsed_ = it->first.first;
      auto task = std::move(it->second);
      calls_.erase(it);
      lock.unlock();
      task();
      lock.lock();
    }
    elapsed_ = end;
  }

  size_t pending() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // The delay of the earliest scheduled call from now; none without one.
  std::optional<ms> nextDelay() {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return std::nullopt;
    return calls_.begin()->first.first - elapsed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable scheduled_;
  ms elapsed_{0};
  uint64_t lastId_ = 0;
  std::map<std::pair<ms, uint64_t>, std::function<void()>> calls_;
};
