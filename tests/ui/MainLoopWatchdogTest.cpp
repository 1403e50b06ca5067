#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "ui/kit/MainLoopWatchdog.h"

using namespace std::chrono_literals;
using ui::StallMeter;

namespace {

struct LookCase {
  const char* name;
  // Each look: turns, the watcher's clock and the main thread's queued time, in ms.
  std::vector<std::tuple<uint64_t, int, int>> looks;
  // What the looks tell, in order: the stall's length in ms, and whether it ended.
  std::vector<std::pair<int, bool>> told;
};

TEST(StallMeter, TellsAStallPastTheLimitOnceAndItsEndLessTheTimeSpentWaitingForAProcessor) {
  const std::vector<LookCase> cases = {
      {"a turning loop", {{0, 0, 0}, {1, 900, 0}, {2, 1800, 0}, {3, 2700, 0}}, {}},
      {"stands just at the limit", {{0, 0, 0}, {0, 1000, 0}, {1, 1100, 0}}, {}},
      {"stands past the limit, told once, then its end",
       {{0, 0, 0}, {0, 500, 0}, {0, 1100, 0}, {0, 1700, 0}, {1, 2500, 0}},
       {{1100, false}, {2500, true}}},
      {"a loaded machine: most of it waiting for a processor",
       {{0, 0, 0}, {0, 3000, 2500}, {1, 4000, 3500}}, {}},
      {"waiting for a processor counts off, what is left still passes",
       {{0, 0, 0}, {0, 3000, 1500}, {1, 3200, 1500}}, {{1500, false}, {1700, true}}},
      {"a stall counts from the last turn seen",
       {{0, 0, 0}, {4, 5000, 0}, {4, 5900, 0}, {4, 6100, 0}, {5, 6200, 0}}, {{1100, false}, {1200, true}}},
      {"two stalls are told apart",
       {{0, 0, 0}, {0, 1200, 0}, {1, 1300, 0}, {1, 2400, 0}, {2, 2500, 0}},
       {{1200, false}, {1300, true}, {1100, false}, {1200, true}}},
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    StallMeter meter(1000ms);
    std::vector<std::pair<int, bool>> told;
    for (const auto& [turns, now, queued] : c.looks) {
      auto stall = meter.look({turns, std::chrono::milliseconds(now), std::chrono::milliseconds(queued)});
      if (stall)
        told.emplace_back(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stall->length).count()),
                          stall->ended);
    }
    EXPECT_EQ(told, c.told);
  }
}

TEST(StallMeter, ReadsThisThreadsTimeWaitingForAProcessor) {
  // Every Linux this runs on tells it; a watchdog without it would take load for a block.
  const auto first = ui::runQueueWait(static_cast<int>(gettid()));
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(first->count(), 0);
  EXPECT_FALSE(ui::runQueueWait(0).has_value());
}

// The watchdog on Qt's real loop: a main thread held until the stall is told (a gate, not a
// time) is told once with its end after; one that turns on is never told.
class MainLoopWatchdogTest : public ::testing::Test {
 protected:
  void record(const StallMeter::Stall& stall) {
    std::lock_guard lock(mutex_);
    stalls_.push_back(stall);
    if (!stall.ended && !toldStall_) {
      toldStall_ = true;
      told_.set_value();
    }
  }
  std::vector<StallMeter::Stall> stalls() {
    std::lock_guard lock(mutex_);
    return stalls_;
  }
  // Turns Qt's loop until `done` or a generous deadline.
  template <typename Done>
  bool spin(Done done) {
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
  }

  std::mutex mutex_;
  std::vector<StallMeter::Stall> stalls_;
  bool toldStall_ = false;
  std::promise<void> told_;
};

TEST_F(MainLoopWatchdogTest, AMainThreadHeldPastTheLimitIsToldWithItsEnd) {
  ui::MainLoopWatchdog watchdog(1000ms, [this](const StallMeter::Stall& s) { record(s); });
  watchdog.start();
  // Held off the processor, as a thread waiting on a disk or a lock is, until the watchdog told.
  ASSERT_EQ(told_.get_future().wait_for(120s), std::future_status::ready);
  ASSERT_TRUE(spin([this] { return stalls().size() >= 2; }));
  const auto seen = stalls();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].ended);
  EXPECT_GT(seen[0].length, 1000ms);
  EXPECT_TRUE(seen[1].ended);
  EXPECT_GE(seen[1].length, seen[0].length);
}

TEST_F(MainLoopWatchdogTest, AMainThreadThatTurnsOnIsNeverTold) {
  ui::MainLoopWatchdog watchdog(1000ms, [this](const StallMeter::Stall& s) { record(s); });
  watchdog.start();
  // Short waits between turns of the loop, each far under the limit: a busy but answering window.
  int turns = 0;
  spin([&] {
    std::this_thread::sleep_for(50ms);
    return ++turns >= 60;
  });
  EXPECT_TRUE(stalls().empty());
}

TEST(MainLoopWatchdogFromEnvironment, OnlyAPositiveNumberOfMillisecondsMakesOne) {
  for (const char* text : {"", "abc", "0", "-5", "12x"}) {
    SCOPED_TRACE(text);
    qputenv("ORVALO_MAIN_LOOP_LIMIT_MS", text);
    EXPECT_EQ(ui::MainLoopWatchdog::fromEnvironment(), nullptr);
  }
  qputenv("ORVALO_MAIN_LOOP_LIMIT_MS", "1000");
  EXPECT_NE(ui::MainLoopWatchdog::fromEnvironment(), nullptr);
  qunsetenv("ORVALO_MAIN_LOOP_LIMIT_MS");
}

}  // namespace
