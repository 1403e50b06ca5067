// A scheduler whose time moves only when the test advances it: delayed calls run in deadline
// order (queue order for equal deadlines) as the test passes their deadlines, including calls
// they schedule within the advanced span.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "ui/kit/Scheduler.h"

class ManualScheduler final : public ui::Scheduler {
 public:
  using ms = std::chrono::milliseconds;

  Id callAfter(ms delay, std::function<void()> task) override {
    const Id id = ++lastId_;
    calls_[{now_ + std::max(delay, ms(0)), id}] = std::move(task);
    return id;
  }
  void cancel(Id id) override {
    for (auto it = calls_.begin(); it != calls_.end(); ++it)
      if (it->first.second == id) {
        calls_.erase(it);
        return;
      }
  }

  void advance(ms span) {
    const ms end = now_ + span;
    while (!calls_.empty() && calls_.begin()->first.first <= end) {
      auto it = calls_.begin();
      now_ = it->first.first;
      auto task = std::move(it->second);
      calls_.erase(it);
      task();
    }
    now_ = end;
  }

  ms now() const { return now_; }
  size_t pending() const { return calls_.size(); }

 private:
  ms now_{0};
  Id lastId_ = 0;
  std::map<std::pair<ms, Id>, std::function<void()>> calls_;
};
