// Delayed calls on the main thread that their owner can cancel (the screens' "perform after a
// delay" and "cancel previous requests"). Behind an interface so a test moves time by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>

namespace ui {

class Scheduler {
 public:
  using Id = uint64_t;
  virtual ~Scheduler() = default;
  // Runs `task` on the main thread after `delay`; the id cancels it.
  virtual Id callAfter(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Cancelling a call that ran or was cancelled does nothing.
  virtual void cancel(Id id) = 0;

  // The scheduler the kit uses: the platform main queue unless a test replaced it.
  static Scheduler& main();
  // Replaces the main scheduler (nullptr restores the main queue's).
  static void setMain(Scheduler* scheduler);
};

// The pending delayed calls of one owner; destroying it cancels them, so a call never reaches
// an object that is gone.
class DelayedCall {
 public:
  explicit DelayedCall(Scheduler* scheduler = nullptr) : scheduler_(scheduler) {}
  ~DelayedCall() { cancelAll(); }
  DelayedCall(const DelayedCall&) = delete;
  DelayedCall& operator=(const DelayedCall&) = delete;

  void schedule(std::chrono::milliseconds delay, std::function<void()> task);
  void cancelAll();
  bool isPending() const { return !pending_.empty(); }

 private:
  Scheduler& scheduler() const { return scheduler_ ? *scheduler_ : Scheduler::main(); }
  Scheduler* scheduler_;
  std::set<Scheduler::Id> pending_;
};

}  // namespace ui
