// A serial work queue with a label, in the manner of a GCD serial queue: tasks run one at a time,
// in the order they were queued, on the queue's own thread (named after the label). A shared,
// growing pool of threads runs tasks that need no order (`globalAsync`). At the program's end
// shutdownWorkers() ends the shared threads, so none runs while statics are destroyed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class DispatchQueue {
 public:
  explicit DispatchQueue(std::string label);
  // Runs every task already queued (and those they queue), then ends the thread. When the last
  // task itself destroys the queue, the thread finishes the queue's work after it returns.
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }

  void async(std::function<void()> task);
  // Runs `task` on the queue and waits for it; run at once when called from the queue itself.
  // An exception thrown by the task reaches the caller.
  void sync(const std::function<void()>& task);
  // Whether the calling thread is this queue's thread.
  bool isCurrent() const;

  // Runs `task` on the shared concurrent pool; once the pool is shut down, on the calling thread
  // before this returns (the work still gets done, and no thread outlives the pool).
  static void globalAsync(std::function<void()> task);

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;
};

// The program's end (its quit, the end of a tool or benchmark), once the work that feeds them
// was stopped: the program's HTTP worker cancels its transfers (each completes as cancelled) and
// its thread ends; the shared pool runs the tasks it holds and its threads end; the threads of
// queues that their own task destroyed finish and end. Waits at most `limit` in all and joins
// every thread that ended; false when one still runs, and the caller must then not destroy what
// that thread may use. Afterwards the pool runs tasks on the caller's thread and the HTTP worker
// refuses transfers. Never call it from a pool task.
bool shutdownWorkers(std::chrono::milliseconds limit);

namespace detail {
// A queue destroyed by its own running task hands its thread over here (on that thread): the
// thread finishes the queue's work and ends by itself, and is joined once it has.
void adoptOwnThread(std::thread self);
}  // namespace detail

}  // namespace platform
