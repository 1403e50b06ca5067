/*
 * Drives Timer through the main run loop: single and repeated firing, a timer ending itself from
 * its own block, and invalidation before a firing or from another thread. Blocks run on the main
 * thread, so nothing fires until a test pumps RunLoop::main(). Tests that await a firing use
 * runUntil, bounded by kHangLimit, then pump on with runFor to catch firings that must not come.
 */
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using platform::RunLoop;
using platform::Timer;

TEST(Timer, OneShotFiresOnceOnTheMainThreadAfterItsInterval) {
  int fired = 0;
  bool onMain = false;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration after{};
  Timer timer(10ms, false, [&] {
    ++fired;
    onMain = platform::MainQueue::isMainThread();
    after = std::chrono::steady_clock::now() - start;
  });
  EXPECT_TRUE(timer.isValid());
  EXPECT_EQ(timer.interval(), 10ms);
  EXPECT_FALSE(timer.repeats());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired > 0; }, testsupport::kHangLimit));
  // 25ms covers two more intervals of 10ms, so a one-shot that repeated would be counted.
  RunLoop::main().runFor(25ms);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(onMain);
  EXPECT_GE(after, 10ms);
  EXPECT_FALSE(timer.isValid());
}

TEST(Timer, RepeatingFiresUntilItInvalidatesItself) {
  int fired = 0;
  std::unique_ptr<Timer> timer;
  // The block reaches the timer through the variable, captured by reference, because scheduled()
  // has not returned yet when the lambda is made.
  timer = Timer::scheduled(1ms, true, [&] {
    if (++fired == 3) timer->invalidate();
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired >= 3; }, testsupport::kHangLimit));
  RunLoop::main().runFor(10ms);
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(timer->isValid());
}

TEST(Timer, ATimerMayDestroyItselfFromItsBlock) {
  int fired = 0;
  std::unique_ptr<Timer> timer;
  timer = Timer::scheduled(1ms, true, [&] {
    ++fired;
    // This destroys the Timer while its block is still running, so nothing may follow it here that
    // needs the timer.
    timer.reset();
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return fired > 0; }, testsupport::kHangLimit));
  RunLoop::main().runFor(10ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST(Timer, InvalidatedOrDestroyedTimersNeverFireAndReleaseTheirBlock) {
  int fired = 0;
  auto held = std::make_shared<int>(0);
  {
    Timer destroyed(1ms, false, [&fired, held] { ++fired; });
  }
  Timer invalidated(1ms, true, [&fired, held] { ++fired; });
  invalidated.invalidate();
  EXPECT_FALSE(invalidated.isValid());
  // The test's own pointer counts 1; each block still alive would hold a copy and add one.
  EXPECT_EQ(held.use_count(), 1);  // neither timer keeps the block's captures alive
  RunLoop::main().runFor(15ms);
  EXPECT_EQ(fired, 0);
}

TEST(Timer, NoDeliveryHappensAfterInvalidateReturnsOnAnotherThread) {
  std::atomic<int> fired{0};
  Timer timer(1ms, true, [&] {
    ++fired;
    // Not a wait: the pause widens the window in which invalidate() races a firing; the
    // outcome must be the same at any speed.
    std::this_thread::sleep_for(1ms);
  });
  // -1 means that invalidate() has not returned yet; afterwards this holds at least 3.
  std::atomic<int> countAtInvalidate{-1};
  std::thread other([&] {
    while (fired < 3) std::this_thread::yield();
    timer.invalidate();
    countAtInvalidate = fired.load();
  });
  // The loop must be pumped before the join: the other thread waits for three firings, which only
  // this thread can deliver.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return countAtInvalidate >= 0; }, testsupport::kHangLimit));
  other.join();
  RunLoop::main().runFor(10ms);
  EXPECT_EQ(fired, countAtInvalidate);
}
