/*
 * Runs operations one at a time on a worker thread, picking the highest priority among those
 * waiting. The worker sleeps until there is work it may take or it has to stop; an entry stays
 * listed while it runs and leaves only after its completion block, so counts and waits include it.
 * The state is shared with the worker, which keeps it valid even when an operation destroys its
 * own queue. The list and its key index change only under the state's mutex, while operations run
 * outside it.
 */
#include "platform/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/DispatchQueue.h"
#include "platform/Thread.h"

namespace platform {

void Operation::start() {
  // Cancellation is looked at once, before main(); a cancel that comes later has to be noticed by
  // main() itself. A cancelled operation is still marked finished, so code waiting for that flag
  // is not left hanging.
  if (!isCancelled()) {
    setExecuting(true);
    main();
    setExecuting(false);
  }
  setFinished(true);
}

struct OperationQueue::State {
  struct Entry {
    std::shared_ptr<Operation> operation;
    bool running = false;
    std::string key;  // the operation's queue key when it was added
  };

  mutable std::mutex mutex;
  std::condition_variable wake;     // the worker: work queued, resumed or stopping
  std::condition_variable drained;  // waiters: an operation left the queue
  std::list<Entry> entries;         // in the order added
  // The entries of each queue key, in the order added.
  std::unordered_map<std::string, std::vector<std::list<Entry>::iterator>> byKey;
  bool suspended = false;
  bool stopping = false;
  std::thread thread;

  void add(std::shared_ptr<Operation> operation) {
    // Read once and stored with the entry, so that remove() finds the same index list even if
    // queueKey() answers differently later.
    std::string key = operation->queueKey();
    entries.push_back({std::move(operation), false, std::move(key)});
    if (const auto added = std::prev(entries.end()); !added->key.empty()) byKey[added->key].push_back(added);
  }

  std::list<Entry>::iterator remove(std::list<Entry>::iterator entry) {
    if (!entry->key.empty()) {
      if (auto found = byKey.find(entry->key); found != byKey.end()) {
        auto& list = found->second;
        // The index gives up its iterator first; once the entry is erased from the list, that
        // iterator would dangle.
        list.erase(std::find(list.begin(), list.end(), entry));
        if (list.empty()) byKey.erase(found);
      }
    }
    return entries.erase(entry);
  }

  // The waiting entry that runs next: highest priority, first added among equals.
  std::list<Entry>::iterator next() {
    auto best = entries.end();
    int64_t bestPriority = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->running) continue;
      const int64_t priority = it->operation->queuePriority();
      // Strictly greater keeps the order of adding among equals: waiting priorities 0, 4, 4 pick
      // the second entry. The scan is repeated for each pick because priorities can change while
      // entries wait.
      if (best == entries.end() || priority > bestPriority) {
        best = it;
        bestPriority = priority;
      }
    }
    return best;
  }

  void run(const std::string& label) {
    setCurrentThreadName(label);
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] {
        const bool waiting = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.running; });
        // Stopping overrides suspension, so a suspended queue can still shut down.
        return (waiting && (!suspended || stopping)) || (stopping && entries.empty());
      });
      if (stopping && entries.empty()) return;
      const auto entry = next();
      // Marked before unlocking, so the destructor leaves this entry in place and the iterator is
      // still valid for remove() afterwards.
      entry->running = true;
      const std::shared_ptr<Operation> operation = entry->operation;
      lock.unlock();
      operation->start();
      // Runs for a cancelled operation too.
      if (const auto& block = operation->completionBlock()) block();
      lock.lock();
      remove(entry);
      drained.notify_all();
    }
  }
};

OperationQueue::OperationQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
  state_->thread = std::thread([state = state_, label = label_] { state->run(label); });
}

OperationQueue::~OperationQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Waiting operations are cancelled and dropped without being started, so their completion
    // blocks do not run either. One already running is not cancelled; it is left to finish.
    for (auto it = state_->entries.begin(); it != state_->entries.end();) {
      if (it->running) {
        ++it;
        continue;
      }
      it->operation->cancel();
      it = state_->remove(it);
    }
  }
  state_->wake.notify_all();
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    // The last operation destroyed its own queue: the thread ends by itself, joined later.
    detail::adoptOwnThread(std::move(state_->thread));
  } else {
    state_->thread.join();
  }
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  // The exchange claims the operation atomically: when two threads add the same one, a single call
  // gets past this line.
  if (!operation || operation->enqueued_.exchange(true)) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) {
      operation->cancel();  // the queue is going away: nothing more starts
      return;
    }
    state_->add(std::move(operation));
  }
  state_->wake.notify_all();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::shared_ptr<Operation>> out;
  out.reserve(state_->entries.size());
  for (const auto& entry : state_->entries) out.push_back(entry.operation);
  return out;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

std::shared_ptr<Operation> OperationQueue::firstOperation(const Match& match) const {
  // `match` runs under the lock, so it must not call back into this queue: the mutex is not
  // recursive.
  std::lock_guard lock(state_->mutex);
  for (const auto& entry : state_->entries)
    if (match(*entry.operation)) return entry.operation;
  return nullptr;
}

std::shared_ptr<Operation> OperationQueue::raisePriority(const Match& match) {
  std::lock_guard lock(state_->mutex);
  for (const auto& entry : state_->entries) {
    if (!match(*entry.operation)) continue;
    // A match that is already running is raised and returned too, though that no longer affects
    // when it runs.
    entry.operation->setQueuePriority(priorityRaisedOneStep(entry.operation->queuePriority()));
    return entry.operation;
  }
  return nullptr;
}

std::shared_ptr<Operation> OperationQueue::raisePriority(const std::string& queueKey, const Match& match) {
  std::lock_guard lock(state_->mutex);
  // Searches only operations that had this key when they were added. An empty key finds nothing,
  // since operations without a key are not indexed.
  const auto found = state_->byKey.find(queueKey);
  if (found == state_->byKey.end()) return nullptr;
  for (const auto& entry : found->second) {
    if (!match(*entry->operation)) continue;
    entry->operation->setQueuePriority(priorityRaisedOneStep(entry->operation->queuePriority()));
    return entry->operation;
  }
  return nullptr;
}

int64_t OperationQueue::priorityRaisedOneStep(int64_t priority) {
  // Only the four named levels move, each by 4; any other value, such as one set between two
  // levels, comes back unchanged.
  switch (priority) {
    case kOperationQueuePriorityVeryLow:
    case kOperationQueuePriorityLow:
    case kOperationQueuePriorityNormal:
    case kOperationQueuePriorityHigh:
      return priority + 4;
    default:
      return priority;
  }
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard lock(state_->mutex);
  // Entries stay listed: the worker still takes each one, and start() then skips main(). On a
  // suspended queue they remain until it is resumed.
  for (auto& entry : state_->entries) entry.operation->cancel();
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(state_->mutex);
    state_->suspended = suspended;
  }
  state_->wake.notify_all();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(state_->mutex);
  // Must not be reached from one of this queue's own operations, whose entry leaves only after it
  // returns. With work waiting on a suspended queue, this blocks until the queue is resumed.
  state_->drained.wait(lock, [&] { return state_->entries.empty(); });
}

}  // namespace platform
