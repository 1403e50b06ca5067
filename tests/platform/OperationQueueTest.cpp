// The one-at-a-time operation queue: priority order, raising a queued operation, cancelling,
// completion blocks and shutdown. Orderings are forced by suspending the queue or by an
// operation that waits on a gate the test opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <mutex>
#include <vector>

#include "platform/OperationQueue.h"
#include "platform/Thread.h"

namespace {

using platform::Operation;
using platform::OperationQueue;

// An operation known by a number: the queue runs main(), which hands that number to the given
// work, so a test can tell afterwards which operations ran and in what order.
class TestOperation : public Operation {
 public:
  TestOperation(int name, std::function<void(int)> work) : name_(name), work_(std::move(work)) {}
  int name() const { return name_; }

 protected:
  void main() override { work_(name_); }

 private:
  int name_;
  std::function<void(int)> work_;
};

// Collects the order of the runs and how many overlapped. The work it hands out keeps a pointer to
// the recorder, so the recorder has to outlive the queue; the tests declare it first.
struct Recorder {
  std::mutex mutex;
  std::vector<int> ran;
  int running = 0;
  int mostAtOnce = 0;

  std::function<void(int)> work() {
    return [this](int name) {
      {
        // The lock is released between counting up and counting down. Held throughout, it would
        // itself keep operations apart, and mostAtOnce would be 1 whatever the queue did.
        std::lock_guard lock(mutex);
        mostAtOnce = std::max(mostAtOnce, ++running);
        ran.push_back(name);
      }
      std::lock_guard lock(mutex);
      --running;
    };
  }
};

// The priority is set before the operation is queued, so the queue sees it from the start.
std::shared_ptr<TestOperation> op(int name, int64_t priority, Recorder& recorder) {
  auto o = std::make_shared<TestOperation>(name, recorder.work());
  o->setQueuePriority(priority);
  return o;
}

TEST(OperationQueue, RunsOneAtATimeHighestPriorityFirstAndFirstQueuedAmongEquals) {
  Recorder recorder;
  OperationQueue queue("test.ops");
  // Suspended while filling, or the worker could take the first operation before the more urgent
  // ones had arrived.
  queue.setSuspended(true);
  const int64_t priorities[] = {-8, 0, 8, -4, 4, 0, 8, -8};
  for (int i = 0; i < 8; ++i) queue.addOperation(op(i, priorities[i], recorder));
  EXPECT_EQ(queue.operationCount(), 8u);
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  // Names are indexes into the priorities: 2 and 6 have 8, then 4 has 4, 1 and 5 have 0, 3 has -4,
  // and 0 and 7 have -8. Equal ones keep the order they were added in.
  EXPECT_EQ(recorder.ran, (std::vector<int>{2, 6, 4, 1, 5, 3, 0, 7}));
  EXPECT_EQ(recorder.mostAtOnce, 1);
  EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, PriorityRisesOneStepOnTheFiveLevelsOnly) {
  // The top level stays at 8, and values off the five levels (3, -12, 16) come back unchanged
  // instead of being rounded or clamped.
  const std::pair<int64_t, int64_t> steps[] = {{-8, -4}, {-4, 0}, {0, 4}, {4, 8}, {8, 8}, {3, 3}, {-12, -12}, {16, 16}};
  for (const auto& [from, to] : steps) EXPECT_EQ(OperationQueue::priorityRaisedOneStep(from), to) << from;
}

TEST(OperationQueue, RaisingLiftsTheFirstMatchOnlyAndChangesTheOrder) {
  Recorder recorder;
  OperationQueue queue("test.raise");
  queue.setSuspended(true);
  // Two operations answer to the same match (odd names); the first of them is raised.
  queue.addOperation(op(0, -4, recorder));
  const auto first = op(1, -8, recorder);
  const auto second = op(3, -8, recorder);
  queue.addOperation(first);
  queue.addOperation(second);
  // The cast holds because the test puts nothing but TestOperation objects in the queue.
  const auto odd = [](const Operation& o) { return static_cast<const TestOperation&>(o).name() % 2 == 1; };
  EXPECT_EQ(queue.raisePriority(odd), first);
  // Raising does not change which match comes first: the same operation goes from -8 to -4 and now
  // to 0, while the second match stays at -8.
  EXPECT_EQ(queue.raisePriority(odd), first);
  EXPECT_EQ(first->queuePriority(), 0);
  EXPECT_EQ(second->queuePriority(), -8);
  EXPECT_EQ(queue.raisePriority([](const Operation&) { return false; }), nullptr);
  EXPECT_EQ(queue.firstOperation(odd), first);
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  // Operation 1, raised to 0, overtakes operation 0 at -4; operation 3 at -8 comes last.
  EXPECT_EQ(recorder.ran, (std::vector<int>{1, 0, 3}));
}

TEST(OperationQueue, ARunningOperationIsStillFoundAndRaised) {
  std::promise<void> started, gate;
  auto gateOpen = gate.get_future().share();
  OperationQueue queue("test.running");
  auto blocker = std::make_shared<TestOperation>(7, [&](int) {
    started.set_value();
    gateOpen.wait();
  });
  queue.addOperation(blocker);
  // Once the promise is set the operation is inside its work, and the gate holds it there while
  // its state is checked.
  started.get_future().wait();
  EXPECT_TRUE(blocker->isExecuting());
  EXPECT_FALSE(blocker->isFinished());
  EXPECT_EQ(queue.raisePriority([](const Operation&) { return true; }), blocker);
  // No priority was set on it, so 4 is one step up from a default of 0.
  EXPECT_EQ(blocker->queuePriority(), 4);
  gate.set_value();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(blocker->isFinished());
  EXPECT_FALSE(blocker->isExecuting());
  EXPECT_EQ(queue.firstOperation([](const Operation&) { return true; }), nullptr);
}

TEST(OperationQueue, ACancelledOperationFinishesWithoutRunningAndItsCompletionStillRuns) {
  Recorder recorder;
  OperationQueue queue("test.cancel");
  queue.setSuspended(true);
  const auto kept = op(1, 0, recorder);
  const auto cancelled = op(2, 8, recorder);
  std::mutex mutex;
  std::vector<std::pair<int, bool>> completions;  // name, finished when the block ran
  std::string completionThread;
  for (const auto& o : {kept, cancelled}) {
    // Captures a plain pointer: a shared one inside the operation's own block would make the
    // operation own itself.
    o->setCompletionBlock([&, o = o.get()] {
      std::lock_guard lock(mutex);
      completions.emplace_back(static_cast<TestOperation*>(o)->name(), o->isFinished());
      completionThread = platform::currentThreadName();
    });
    queue.addOperation(o);
  }
  cancelled->cancel();
  queue.setSuspended(false);
  // The results below are read without the mutex, so this wait has to cover the completion blocks
  // as well as the work.
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(recorder.ran, (std::vector<int>{1}));
  EXPECT_TRUE(cancelled->isCancelled());
  EXPECT_TRUE(cancelled->isFinished());
  // The cancelled operation keeps its place in the order: with priority 8 its completion comes
  // before that of the one that ran. Both already count as finished when their blocks run.
  EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{2, true}, {1, true}}));
  // Completion blocks run on the queue's own thread, which carries the queue's name.
  EXPECT_EQ(completionThread, "test.cancel");
}

TEST(OperationQueue, OperationsAddedRaisedAndCancelledFromOtherThreadsEachEndOnce) {
  constexpr int kPerThread = 300;
  std::mutex mutex;
  std::vector<int> ran;
  // One counter per operation, indexed by its name, so a missed or repeated completion shows up as
  // a value other than 1.
  std::vector<int> completed(3 * kPerThread, 0);
  {
    OperationQueue queue("test.busy");
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const int name = t * kPerThread + i;
          auto o = std::make_shared<TestOperation>(name, [&](int n) {
            std::lock_guard lock(mutex);
            ran.push_back(n);
          });
          // Cycles through the five levels: i % 5 from 0 to 4 gives -8, -4, 0, 4 and 8.
          o->setQueuePriority((i % 5) * 4 - 8);
          o->setCompletionBlock([&, name] {
            std::lock_guard lock(mutex);
            ++completed[name];
          });
          queue.addOperation(o);
          // The queue is already working, so the cancel races with the run: the operation may be
          // waiting, running or done. The raise below may likewise find nothing, so neither result
          // is checked.
          if (i % 7 == 0) o->cancel();
          if (i % 3 == 0) queue.raisePriority([name](const Operation& op) {
            return static_cast<const TestOperation&>(op).name() == name;
          });
        }
      });
    }
    for (auto& thread : threads) thread.join();
    queue.waitUntilAllOperationsAreFinished();
  }
  // Every operation ended once; the cancelled ones before they had started never ran.
  EXPECT_EQ(std::count(completed.begin(), completed.end(), 1), 3 * kPerThread);
  // Sorting puts equal names side by side, so adjacent_find detects an operation that ran twice.
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(std::adjacent_find(ran.begin(), ran.end()), ran.end());
  EXPECT_LE(ran.size(), size_t(3 * kPerThread));
  // Each thread cancels the multiples of 7 below 300, which are 300 / 7 + 1 = 43. So at most 129
  // of the 900 can be skipped, and at least 771 must have run.
  EXPECT_GE(ran.size(), size_t(3 * kPerThread - 3 * (kPerThread / 7 + 1)));
}

TEST(OperationQueue, AnOperationIsQueuedOnce) {
  Recorder recorder;
  OperationQueue queue("test.once");
  queue.setSuspended(true);
  const auto o = op(1, 0, recorder);
  queue.addOperation(o);
  queue.addOperation(o);
  // A null operation is ignored, as is the second add of the same one, which leaves a count of 1.
  queue.addOperation(nullptr);
  EXPECT_EQ(queue.operationCount(), 1u);
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  queue.addOperation(o);  // it has run: not again
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(recorder.ran, (std::vector<int>{1}));
}

TEST(OperationQueue, AQueueKeyFindsWhatAScanFindsAcrossCancelRaiseAndFinish) {
  Recorder recorder;
  std::vector<int> keyless;
  {
    OperationQueue queue("test.keys");
    queue.setSuspended(true);
    const char* keys[] = {"a", "b", "a", "c", "b", ""};
    std::vector<std::shared_ptr<TestOperation>> ops;
    for (int i = 0; i < 6; ++i) {
      ops.push_back(op(i, -8, recorder));
      ops.back()->setQueueKey(keys[i]);
      queue.addOperation(ops.back());
    }
    const auto live = [](const Operation& o) { return !o.isCancelled(); };
    // The slow reference: it walks the queue comparing current keys, and the lookup by key has to
    // agree with it.
    const auto scan = [&](const std::string& key) {
      return queue.firstOperation([&](const Operation& o) { return o.queueKey() == key && !o.isCancelled(); });
    };
    // A key changed after adding does not move the operation in the index.
    ops[3]->setQueueKey("moved");
    // Put back because the scan compares the current key; left as "moved", the operation would not
    // be found by a scan for "c".
    ops[3]->setQueueKey("c");
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(queue.raisePriority(key, live), scan(key)) << key;
    EXPECT_EQ(ops[0]->queuePriority(), -4);
    ops[0]->cancel();
    // The cancelled operation is still queued under "a", but the predicate turns it down, so the
    // lookup goes on to the next one with that key.
    EXPECT_EQ(queue.raisePriority("a", live), ops[2]);
    EXPECT_EQ(ops[2]->queuePriority(), -4);
    EXPECT_EQ(queue.raisePriority("a", [](const Operation&) { return false; }), nullptr);
    EXPECT_EQ(queue.raisePriority("none", live), nullptr);
    // An operation without a key is found only by a scan.
    EXPECT_EQ(queue.raisePriority("", live), nullptr);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // Finished operations have left the index; new ones under the same keys are found.
    EXPECT_EQ(queue.raisePriority("a", live), nullptr);
    queue.setSuspended(true);
    auto again = op(9, -8, recorder);
    again->setQueueKey("a");
    queue.addOperation(again);
    EXPECT_EQ(queue.raisePriority("a", live), again);
    // Dropped unstarted by the destructor: it leaves the index with its entry.
  }
  // Operations 1, 2 and 3 were raised to -4 and run in the order they were added, then 4 and 5,
  // still at -8.
  EXPECT_EQ(recorder.ran, (std::vector<int>{1, 2, 3, 4, 5}));  // the raised ones first; 0 was cancelled
}

TEST(OperationQueue, DestructionLetsTheRunningOperationEndAndDropsTheWaitingOnes) {
  Recorder recorder;
  std::promise<void> started, gate;
  auto gateOpen = gate.get_future().share();
  std::vector<std::shared_ptr<TestOperation>> waiting;
  std::atomic<int> completions{0};
  std::shared_ptr<TestOperation> blocker;
  // Declared outside the block because it is joined after the queue's destructor, which cannot
  // finish until this thread opens the gate.
  std::thread opener;
  {
    OperationQueue queue("test.end");
    blocker = std::make_shared<TestOperation>(0, [&](int name) {
      started.set_value();
      gateOpen.wait();
      recorder.work()(name);
    });
    queue.addOperation(blocker);
    started.get_future().wait();
    // Whenever the gate opens, before or during the destruction, the waiting ones stay put.
    queue.setSuspended(true);
    for (int i = 1; i <= 3; ++i) {
      waiting.push_back(op(i, 8, recorder));
      waiting.back()->setCompletionBlock([&] { ++completions; });
      queue.addOperation(waiting.back());
    }
    // The gate opens while the destructor below waits for the running operation.
    opener = std::thread([&] { gate.set_value(); });
  }
  opener.join();
  EXPECT_EQ(recorder.ran, (std::vector<int>{0}));
  EXPECT_TRUE(blocker->isFinished());
  for (const auto& o : waiting) {
    EXPECT_TRUE(o->isCancelled());
    // Dropped operations end up cancelled but not finished, and their completion blocks do not
    // run, so code waiting for either would wait for ever.
    EXPECT_FALSE(o->isFinished());
  }
  EXPECT_EQ(completions.load(), 0);
}

}  // namespace
