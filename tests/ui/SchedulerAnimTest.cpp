/*
 * Checks delayed calls and animations, for the most part without real waiting. Delayed calls run
 * on a scheduler advanced by hand, apart from one test on the main queue. Animations get durations
 * of several seconds and are ended early by finishing, stopping, instant mode or the loss of their
 * owner; the completion receives true when the end was reached and false when stopped.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <chrono>
#include <vector>

#include "UiTestSupport.h"
#include "fakes/ManualScheduler.h"
#include "platform/RunLoop.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Scheduler.h"

using namespace std::chrono_literals;

TEST(DelayedCall, RunsInDeadlineOrderAndCancelsWhatIsPending) {
  ManualScheduler clock;
  std::vector<int> ran;
  ui::DelayedCall calls(&clock);
  // The later call is scheduled first, so the order of scheduling cannot pass for the order of
  // deadlines.
  calls.schedule(2000ms, [&] { ran.push_back(2); });
  calls.schedule(500ms, [&] { ran.push_back(1); });
  clock.advance(1999ms);
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_TRUE(calls.isPending());
  calls.cancelAll();
  clock.advance(10s);
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_FALSE(calls.isPending());
}

TEST(DelayedCall, DestroyingTheOwnerCancelsItsCalls) {
  ManualScheduler clock;
  bool ran = false;
  {
    ui::DelayedCall calls(&clock);
    calls.schedule(1ms, [&] { ran = true; });
  }
  clock.advance(1s);
  EXPECT_FALSE(ran);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST(DelayedCall, MainSchedulerRunsOnTheMainQueueAndCancels) {
  bool kept = false, cancelled = false;
  ui::DelayedCall keep, drop;
  keep.schedule(0ms, [&] { kept = true; });
  drop.schedule(0ms, [&] { cancelled = true; });
  drop.cancelAll();
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return kept; }, 5s));
  // The dropped call was queued after the kept one, so a cancel that failed might not show until
  // the queue is emptied.
  uitest::drain();
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(keep.isPending());
}

TEST(Anim, FinishAllCompletesRunningAnimationsWithTheirEndValue) {
  QWidget owner;
  double last = -1;
  int finished = 0;
  ui::Anim::run(&owner, 10000, 0.0, 1.0, [&](const QVariant& v) { last = v.toDouble(); },
                [&](bool done) { finished += done ? 1 : 100; });
  // The start value arrives during run() itself, before any event is processed.
  EXPECT_EQ(last, 0.0);
  EXPECT_EQ(ui::Anim::runningCount(), 1);
  ui::Anim::finishAll();
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(ui::Anim::runningCount(), 0);
}

TEST(Anim, ACompletionThatStartsTheNextStepIsFinishedToo) {
  QWidget owner;
  std::vector<int> steps;
  ui::Anim::run(&owner, 5000, 0, 1, {}, [&](bool) {
    steps.push_back(1);
    // This one starts while finishAll() is already running, and the same call has to finish it.
    ui::Anim::run(&owner, 5000, 0, 1, {}, [&](bool) { steps.push_back(2); });
  });
  ui::Anim::finishAll();
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

TEST(Anim, StopReportsNotFinishedAndInstantModeCompletesAtOnce) {
  QWidget owner;
  std::vector<bool> results;
  ui::Anim::run(&owner, 10000, 0, 1, {}, [&](bool done) { results.push_back(done); });
  ui::Anim::stopAll(&owner);
  EXPECT_EQ(results, std::vector<bool>{false});

  ui::Anim::setInstant(true);
  int value = 0;
  EXPECT_EQ(ui::Anim::run(&owner, 10000, 0, 7, [&](const QVariant& v) { value = v.toInt(); },
                          [&](bool done) { results.push_back(done); }),
            nullptr);
  // Instant mode is shared by all animations, so it is switched off before the checks and later
  // tests.
  ui::Anim::setInstant(false);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

TEST(Anim, AnOwnerThatGoesTakesItsAnimationsWithoutCompletion) {
  bool called = false;
  {
    QWidget owner;
    ui::Anim::run(&owner, 10000, 0, 1, {}, [&](bool) { called = true; });
  }
  // Gives a completion left in the queue the chance to run, so that it would be noticed.
  uitest::drain();
  EXPECT_EQ(ui::Anim::runningCount(), 0);
  ui::Anim::finishAll();
  EXPECT_FALSE(called);
}
