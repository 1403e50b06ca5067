/*
 * Runs delayed tasks on the main queue and lets them be cancelled by id. An id stays in the
 * pending set from callAfter() until its task starts or cancel() removes it, and the queued
 * closure runs the task only if it can still erase that id.
 */
#include "storage/removable/OvStorageScheduler.h"

#include <mutex>
#include <set>

#include "platform/MainQueue.h"

namespace {

class MainQueueScheduler final : public OvStorageScheduler, public std::enable_shared_from_this<MainQueueScheduler> {
 public:
  Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) override {
    Id id;
    {
      std::lock_guard lock(mutex_);
      id = ++last_;
      pending_.insert(id);
    }
    // A weak pointer, so a queued call does not keep the scheduler alive; tasks still waiting when
    // its last owner lets go are dropped.
    std::weak_ptr<MainQueueScheduler> weak = weak_from_this();
    platform::MainQueue::asyncAfter(delay, [weak, id, task = std::move(task)] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        if (self->pending_.erase(id) == 0) return;  // cancelled
      }
      // The lock is released by now, so the task may itself call callAfter() or cancel() without
      // deadlocking on the mutex.
      task();
    });
    return id;
  }
  void cancel(Id id) override {
    std::lock_guard lock(mutex_);
    pending_.erase(id);
  }

 private:
  std::mutex mutex_;
  Id last_ = 0;
  std::set<Id> pending_;
};

}  // namespace

std::shared_ptr<OvStorageScheduler> OvStorageScheduler::mainQueue() { return std::make_shared<MainQueueScheduler>(); }
