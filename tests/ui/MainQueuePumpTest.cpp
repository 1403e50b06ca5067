#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <optional>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "ui/kit/MainQueuePump.h"

using namespace std::chrono_literals;

namespace {

// Runs only Qt's loop (never the main queue directly) until `done` or a generous deadline.
template <typename Done>
bool spinQt(Done done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

}  // namespace

TEST(MainQueuePump, QtsLoopRunsTasksQueuedFromAnyThreadAndDelayedOnesInOrder) {
  ui::MainQueuePump pump;
  std::vector<int> order;
  bool onMain = false;
  // The worker's task is queued before the delayed one, whatever the threads' speed.
  std::thread worker([&] {
    platform::MainQueue::async([&] {
      onMain = platform::MainQueue::isMainThread();
      order.push_back(1);
    });
  });
  worker.join();
  platform::MainQueue::asyncAfter(30ms, [&] { order.push_back(2); });
  ASSERT_TRUE(spinQt([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(onMain);
}

TEST(MainQueuePump, ABacklogRunsInSlicesWithQtsLoopTurningBetween) {
  // Queued before the pump exists, so that one pass of the pump finds both tasks due.
  bool qtTurned = false;
  std::optional<bool> turnedBeforeSecond;
  platform::MainQueue::async([&] {
    // What Qt has to do meanwhile (a paint, a click) arrives as posted events.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { qtTurned = true; }, Qt::QueuedConnection);
    std::this_thread::sleep_for(60ms);  // a busy task, longer than a slice whatever the machine
  });
  platform::MainQueue::async([&] { turnedBeforeSecond = qtTurned; });
  ui::MainQueuePump pump;
  ASSERT_TRUE(spinQt([&] { return turnedBeforeSecond.has_value() && qtTurned; }));
  EXPECT_TRUE(*turnedBeforeSecond) << "the second task ran in the same slice as the long first one";
}

TEST(MainQueuePump, AfterThePumpIsGoneQueueingNoLongerReachesIt) {
  {
    ui::MainQueuePump pump;
  }
  bool ran = false;
  platform::MainQueue::async([&] { ran = true; });  // must not touch the destroyed pump
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  ui::MainQueuePump again;
  EXPECT_TRUE(spinQt([&] { return ran; })) << "a new pump picks up what was queued before it";
}
