// The main thread's run loop: it owns the main queue's tasks (immediate and timed) and runs them
// on the main thread, in deadline order and, for equal deadlines, in the order they were queued.
// Programs call run()/stop(); tests call runUntil()/runFor(); another toolkit's event loop can
// drive it through setWakeUpHandler(), performDueTasks() and nextDeadline().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

class RunLoop {
 public:
  using Clock = std::chrono::steady_clock;

  static RunLoop& main();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Run the loop on the main thread; each throws std::logic_error when called on another thread.
  // Runs tasks until stop() is called (from any thread or from a task); a stop() made while the
  // loop was not running ends the next run() at once.
  void run();
  void stop();
  // Runs tasks until `condition` holds or `timeout` passed; returns whether it holds.
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Runs tasks for `duration`.
  void runFor(std::chrono::milliseconds duration);
  // Runs the tasks due now (not those they queue); returns how many ran. With `until`, stops
  // after the first task that ends past it, leaving the rest due, so that a foreign event loop
  // driving this one turns between slices of a long backlog.
  size_t performDueTasks(std::optional<Clock::time_point> until = std::nullopt);

  // The deadline of the earliest queued task, if any.
  std::optional<Clock::time_point> nextDeadline() const;
  // Called from the queueing thread each time a task is queued, so a foreign event loop can
  // schedule performDueTasks() on the main thread. An empty handler removes it.
  void setWakeUpHandler(std::function<void()> handler);

  // Queues `task` to run at `deadline` (the main queue's entry point).
  void enqueue(Clock::time_point deadline, std::function<void()> task);

 private:
  RunLoop() = default;
  void requireMainThread() const;
  // Waits until a task is due (then runs it and returns true), `limit` passes or stop() is called.
  bool runOne(Clock::time_point limit, bool stopsOnRequest);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> tasks_;
  uint64_t nextSequence_ = 0;
  bool stopRequested_ = false;
  std::shared_ptr<const std::function<void()>> wakeUpHandler_;
};

}  // namespace platform
