#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using platform::MainQueue;
using platform::RunLoop;

namespace {

// Runs the main loop until the queue holds nothing due within `horizon`, so one test's leftovers
// never run inside the next.
void drainMainQueue() {
  RunLoop::main().runUntil(
      [] {
        auto next = RunLoop::main().nextDeadline();
        return !next || *next > RunLoop::Clock::now() + 1s;
      },
      2s);
}

class MainQueueTest : public ::testing::Test {
 protected:
  void TearDown() override { drainMainQueue(); }
};

}  // namespace

TEST_F(MainQueueTest, TheTestThreadIsTheMainThreadAndOthersAreNot) {
  EXPECT_TRUE(MainQueue::isMainThread());
  bool onOther = true;
  std::thread([&] { onOther = MainQueue::isMainThread(); }).join();
  EXPECT_FALSE(onOther);
}

TEST_F(MainQueueTest, AsyncTasksRunInOrderOnTheMainThreadAndNeverInline) {
  std::vector<int> order;
  bool allOnMain = true;
  for (int i = 0; i < 5; ++i)
    MainQueue::async([&, i] {
      allOnMain = allOnMain && MainQueue::isMainThread();
      order.push_back(i);
      // Queued from a task: runs after everything queued before it.
      if (i == 0) MainQueue::async([&] { order.push_back(99); });
    });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 6; }, 2s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
  EXPECT_TRUE(allOnMain);
}

TEST_F(MainQueueTest, AsyncAfterRunsByDeadlineAndEqualDeadlinesInQueueOrder) {
  std::vector<std::string> order;
  MainQueue::async([&] { order.push_back("now"); });
  MainQueue::asyncAfter(-5ms, [&] { order.push_back("negative"); });
  // One base for every later deadline: a busy machine may stall this thread between the calls.
  auto base = std::chrono::steady_clock::now();
  MainQueue::asyncAt(base + 30ms, [&] { order.push_back("30"); });
  MainQueue::asyncAt(base + 10ms, [&] { order.push_back("10"); });
  MainQueue::asyncAt(base + 20ms, [&] { order.push_back("20"); });
  MainQueue::asyncAt(base + 15ms, [&] { order.push_back("15a"); });
  MainQueue::asyncAt(base + 15ms, [&] { order.push_back("15b"); });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 7; }, 2s));
  EXPECT_EQ(order, (std::vector<std::string>{"now", "negative", "10", "15a", "15b", "20", "30"}));
}

TEST_F(MainQueueTest, AsyncAfterWaitsAtLeastItsDelay) {
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ranAt{};
  MainQueue::asyncAfter(20ms, [&] { ranAt = std::chrono::steady_clock::now(); });
  // Whatever the loop's timing on a loaded machine: the task never runs before its delay.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return ranAt != std::chrono::steady_clock::time_point{}; }, 2s));
  EXPECT_GE(ranAt - start, 20ms);
}

TEST_F(MainQueueTest, SyncFromAnotherThreadWaitsForTheMainLoopToRunIt) {
  std::atomic<bool> returned{false};
  bool ranOnMain = false;
  int value = 0;
  std::thread worker([&] {
    MainQueue::sync([&] {
      ranOnMain = MainQueue::isMainThread();
      value = 42;
    });
    // sync returned, so the task's effects are visible here.
    EXPECT_EQ(value, 42);
    returned = true;
  });
  // The worker's start and its call may come late on a busy machine: only a hang reaches the limit.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, testsupport::kHangLimit));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(MainQueueTest, SyncOnTheMainThreadRunsInlineEvenInsideATask) {
  std::vector<int> order;
  MainQueue::sync([&] { order.push_back(1); });
  EXPECT_EQ(order, (std::vector<int>{1}));
  MainQueue::async([&] {
    MainQueue::sync([&] { order.push_back(2); });
    order.push_back(3);
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 3; }, 2s));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, SyncPassesTheTasksExceptionToTheCaller) {
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    try {
      MainQueue::sync([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
  });
  // Should the loop stop running before the worker's call came, the join would wait for ever.
  RunLoop::main().runUntil([&] { return caught.load(); }, testsupport::kHangLimit);
  worker.join();
  EXPECT_TRUE(caught);
}

TEST_F(MainQueueTest, RunUntilNoticesAConditionSetOnAnotherThreadAndTimesOut) {
  std::atomic<bool> flag{false};
  std::thread setter([&] { flag = true; });
  auto start = std::chrono::steady_clock::now();
  // Noticed well before the limit, however slowly the setter thread starts.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag.load(); }, 120s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  setter.join();
  EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 5ms));
}

TEST_F(MainQueueTest, RunEndsWhenATaskOrAnotherThreadStopsIt) {
  int ran = 0;
  MainQueue::async([&] { ++ran; });
  MainQueue::async([&] { RunLoop::main().stop(); });
  RunLoop::main().run();
  EXPECT_EQ(ran, 1);

  std::thread stopper([] { RunLoop::main().stop(); });
  RunLoop::main().run();
  stopper.join();
}

TEST_F(MainQueueTest, RunningTheLoopOffTheMainThreadIsRefused) {
  bool refused = false;
  std::thread([&] {
    try {
      RunLoop::main().runFor(1ms);
    } catch (const std::logic_error&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST_F(MainQueueTest, AForeignLoopIsWokenAndRunsOnlyWhatIsDue) {
  std::atomic<int> wakeUps{0};
  RunLoop::main().setWakeUpHandler([&] { ++wakeUps; });
  std::vector<int> order;
  MainQueue::async([&] {
    order.push_back(1);
    MainQueue::async([&] { order.push_back(3); });  // queued during the pass: the next pass
  });
  MainQueue::async([&] { order.push_back(2); });
  auto late = std::make_shared<int>(0);  // outlives the test: the task is still queued after it
  MainQueue::asyncAfter(1h, [late] { ++*late; });
  EXPECT_EQ(wakeUps, 3);
  EXPECT_EQ(RunLoop::main().performDueTasks(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(RunLoop::main().performDueTasks(), 1u);
  EXPECT_EQ(RunLoop::main().performDueTasks(), 0u);
  ASSERT_TRUE(RunLoop::main().nextDeadline().has_value());
  EXPECT_GT(*RunLoop::main().nextDeadline(), RunLoop::Clock::now() + 30min);
  RunLoop::main().setWakeUpHandler(nullptr);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, AForeignLoopsSliceEndsAfterTheTaskThatPassesItsEnd) {
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) MainQueue::async([&order, i] { order.push_back(i); });
  // An end already past: one task runs, the rest stay due for the next slice.
  EXPECT_EQ(RunLoop::main().performDueTasks(RunLoop::Clock::now() - 1s), 1u);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(RunLoop::main().performDueTasks(RunLoop::Clock::now() + 1h), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
