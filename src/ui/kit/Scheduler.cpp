/*
 * Runs delayed tasks through the platform main queue and lets an owner cancel its own. A queued
 * block is not withdrawn: cancel sets a flag the block shares, and the block returns early when
 * its time comes. DelayedCall keeps the ids of its waiting calls, which its destructor cancels, so
 * the captured this stays valid in its tasks.
 */
#include "ui/kit/Scheduler.h"

#include <map>
#include <memory>

#include "platform/MainQueue.h"

namespace ui {
namespace {

class MainQueueScheduler final : public Scheduler {
 public:
  Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    const Id id = ++lastId_;
    auto cancelled = std::make_shared<bool>(false);
    live_[id] = cancelled;
    platform::MainQueue::asyncAfter(delay, [this, id, cancelled, task = std::move(task)] {
      if (*cancelled) return;
      live_.erase(id);
      task();
    });
    return id;
  }
  void cancel(Id id) override {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    *it->second = true;
    live_.erase(it);
  }

 private:
  Id lastId_ = 0;
  std::map<Id, std::shared_ptr<bool>> live_;
};

Scheduler* gReplacement = nullptr;

}  // namespace

Scheduler& Scheduler::main() {
  static MainQueueScheduler queueScheduler;
  return gReplacement ? *gReplacement : queueScheduler;
}

void Scheduler::setMain(Scheduler* scheduler) { gReplacement = scheduler; }

void DelayedCall::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  // The id is known only after callAfter returns; the task finds it through this cell.
  auto idCell = std::make_shared<Scheduler::Id>(0);
  const Scheduler::Id id = scheduler().callAfter(delay, [this, idCell, task = std::move(task)] {
    // Dropped before the task runs, so inside the task isPending tells only of other calls, and
    // the task may schedule again.
    pending_.erase(*idCell);
    task();
  });
  *idCell = id;
  pending_.insert(id);
}

void DelayedCall::cancelAll() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (Scheduler::Id id : pending) scheduler().cancel(id);
}

}  // namespace ui
