/*
 * Runs queued tasks on the main thread in order of deadline, then of queueing, while any thread
 * may add tasks or request a stop. The mutex guards the queue, the sequence counter, the stop flag
 * and the wake-up handler, and it is released before a task or handler is called, so these can
 * call back into the loop. run(), runUntil() and runFor() wait through runOne(); performDueTasks()
 * does not wait.
 */
#include "platform/RunLoop.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "platform/MainQueue.h"

namespace platform {

namespace {
// A condition may turn true on another thread without a task being queued: look again this often.
constexpr std::chrono::milliseconds kConditionPollMs{2};
// run() waits in slices so that no wait reaches the far end of the clock.
constexpr std::chrono::hours kRunSlice{1};
}  // namespace

RunLoop& RunLoop::main() {
  // Never destroyed: threads may still queue work while the process exits.
  static RunLoop* loop = new RunLoop;
  return *loop;
}

void RunLoop::requireMainThread() const {
  if (!MainQueue::isMainThread()) throw std::logic_error("the main run loop runs only on the main thread");
}

void RunLoop::enqueue(Clock::time_point deadline, std::function<void()> task) {
  if (!task) return;
  std::shared_ptr<const std::function<void()>> handler;
  {
    std::lock_guard lock(mutex_);
    tasks_.emplace(std::make_pair(deadline, nextSequence_++), std::move(task));
    // The shared copy keeps the handler alive through the call below even if setWakeUpHandler()
    // replaces it meanwhile.
    handler = wakeUpHandler_;
  }
  wake_.notify_all();
  if (handler) (*handler)();
}

void RunLoop::setWakeUpHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  wakeUpHandler_ = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

std::optional<RunLoop::Clock::time_point> RunLoop::nextDeadline() const {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return std::nullopt;
  return tasks_.begin()->first.first;
}

bool RunLoop::runOne(Clock::time_point limit, bool stopsOnRequest) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Clock::time_point now = Clock::now();
    // Due work is tested before the limit and the stop flag, so one due task runs even when the
    // limit has passed.
    if (!tasks_.empty() && tasks_.begin()->first.first <= now) {
      auto node = tasks_.extract(tasks_.begin());
      lock.unlock();
      node.mapped()();
      return true;
    }
    if (now >= limit || (stopsOnRequest && stopRequested_)) return false;
    Clock::time_point until = limit;
    if (!tasks_.empty()) until = std::min(until, tasks_.begin()->first.first);
    // Waits for the nearer of limit and first deadline; any wake-up just repeats the checks, so an
    // earlier task queued meanwhile is noticed.
    wake_.wait_until(lock, until);
  }
}

void RunLoop::run() {
  requireMainThread();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_) {
        // Clearing the flag uses up the request: a stop() made before run() ends that run at once,
        // and the next one starts normally.
        stopRequested_ = false;
        return;
      }
    }
    runOne(Clock::now() + kRunSlice, true);
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  requireMainThread();
  const Clock::time_point end = Clock::now() + timeout;
  for (;;) {
    // Tested before the time, so a zero timeout still checks the condition once.
    if (condition()) return true;
    Clock::time_point now = Clock::now();
    if (now >= end) return false;
    // Passing false leaves a stop request pending for run().
    runOne(std::min(end, now + kConditionPollMs), false);
  }
}

void RunLoop::runFor(std::chrono::milliseconds duration) {
  requireMainThread();
  const Clock::time_point end = Clock::now() + duration;
  while (Clock::now() < end) runOne(end, false);
}

size_t RunLoop::performDueTasks(std::optional<Clock::time_point> until) {
  requireMainThread();
  uint64_t lastQueued;
  Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    // Tasks queued from here on get this number or higher and are left for a later call, so a task
    // that requeues itself cannot keep the pass going. If it is 7, tasks 0 to 6 may run.
    lastQueued = nextSequence_;
  }
  size_t ran = 0;
  for (;;) {
    std::unique_lock lock(mutex_);
    // The search restarts from the front each time because the queue may have changed while
    // unlocked.
    auto due = tasks_.begin();
    while (due != tasks_.end() && due->first.first <= now && due->first.second >= lastQueued) ++due;
    if (due == tasks_.end() || due->first.first > now) return ran;
    auto node = tasks_.extract(due);
    lock.unlock();
    node.mapped()();
    ++ran;
    // Checked after a task, so at least one due task runs however early `until` is.
    if (until && Clock::now() >= *until) return ran;
  }
}

}  // namespace platform
