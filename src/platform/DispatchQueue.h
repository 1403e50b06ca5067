// A serial work queue with a label, in the manner of a GCD serial queue: tasks run one at a time,
// in the order they were queued, on the queue's own thread (named after the label). A shared,
// growing pool of threads runs tasks that need no order (`globalAsync`).
#pragma once

#include <functional>
#include <memory>
#include <string>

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

  // Runs `task` on the shared concurrent pool.
  static void globalAsync(std::function<void()> task);

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
