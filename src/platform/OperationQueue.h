// Operations and a queue that runs them one at a time on a thread of its own, in the manner
// of a phone platform's operation queue limited to one concurrent operation. The waiting
// operation of highest priority runs next, the first queued among equals. Priorities are the
// five levels -8 (very low), -4 (low), 0 (normal), 4 (high) and 8 (very high).
//
// A repeated request for the same work should not queue it twice: the caller finds the
// queued operation (raisePriority) and lifts it one level instead. An operation given a queue
// key before it is added is found by that key without looking at the others. Cancelling only marks an
// operation; the queue still starts it so that it finishes and leaves the queue, and the
// operation decides what a cancelled start does (the default runs nothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum OperationQueuePriority : int64_t {
  kOperationQueuePriorityVeryLow = -8,
  kOperationQueuePriorityLow = -4,
  kOperationQueuePriorityNormal = 0,
  kOperationQueuePriorityHigh = 4,
  kOperationQueuePriorityVeryHigh = 8,
};

class OperationQueue;

class Operation {
 public:
  Operation() = default;
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Any value; the queue orders waiting operations by it. Safe on any thread.
  int64_t queuePriority() const { return queuePriority_.load(); }
  void setQueuePriority(int64_t priority) { queuePriority_.store(priority); }

  // The work it does, for finding it in its queue; read once, when it is added.
  void setQueueKey(std::string key) { queueKey_ = std::move(key); }
  const std::string& queueKey() const { return queueKey_; }

  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }

  // Run once by the queue on its thread. The default marks the operation executing, runs
  // main() unless it was cancelled before, and marks it finished. An override must leave the
  // operation finished.
  virtual void start();

  // Called on the queue's thread after start() returned, also for a cancelled operation.
  void setCompletionBlock(std::function<void()> block) { completionBlock_ = std::move(block); }
  const std::function<void()>& completionBlock() const { return completionBlock_; }

 protected:
  virtual void main() {}
  void setExecuting(bool executing) { executing_.store(executing); }
  void setFinished(bool finished) { finished_.store(finished); }

 private:
  std::atomic<int64_t> queuePriority_{kOperationQueuePriorityNormal};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::function<void()> completionBlock_;
  std::string queueKey_;
  std::atomic<bool> enqueued_{false};
  friend class OperationQueue;
};

class OperationQueue {
 public:
  using Match = std::function<bool(const Operation&)>;

  // The queue's thread carries the label as its name.
  explicit OperationQueue(std::string label);
  // Lets the running operation end and ends the thread; waiting operations are cancelled and
  // dropped without being started (no one is left to hear of them, and an operation that
  // ignores cancellation would otherwise hold the shutdown).
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues an operation; one that is already queued or has run is refused.
  void addOperation(std::shared_ptr<Operation> operation);

  // The operations waiting or running, in the order they were added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;
  // The first operation, in the order added, that is waiting or running and matches.
  std::shared_ptr<Operation> firstOperation(const Match& match) const;
  // Raises the first matching operation one level (priorityRaisedOneStep) and answers it;
  // null when none matches.
  std::shared_ptr<Operation> raisePriority(const Match& match);
  // The same among the operations added with this queue key only.
  std::shared_ptr<Operation> raisePriority(const std::string& queueKey, const Match& match);
  // -8 -> -4 -> 0 -> 4 -> 8; 8 and values off the five levels stay as they are.
  static int64_t priorityRaisedOneStep(int64_t priority);

  void cancelAllOperations();
  // A suspended queue starts no further operation (the running one goes on).
  void setSuspended(bool suspended);
  bool isSuspended() const;
  // Waits until no operation is waiting or running (on a suspended queue holding waiting
  // operations: until it is resumed). Never call it from the queue's thread.
  void waitUntilAllOperationsAreFinished();

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
