#include "platform/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "support/Waits.h"

using namespace std::chrono_literals;
using platform::DispatchQueue;

TEST(DispatchQueue, RunsTasksOneAtATimeInQueueOrderOnItsOwnNamedThread) {
  DispatchQueue queue("com.orvalo.test.serial-queue");
  EXPECT_EQ(queue.label(), "com.orvalo.test.serial-queue");
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::thread::id threadId;
  std::string threadName;
  for (int i = 0; i < 200; ++i)
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (i == 0) {
        threadId = std::this_thread::get_id();
        threadName = platform::currentThreadName();
      }
      EXPECT_EQ(std::this_thread::get_id(), threadId);
      order.push_back(i);
      running.fetch_sub(1);
    });
  queue.sync([] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_NE(threadId, std::this_thread::get_id());
  EXPECT_EQ(threadName, "com.orvalo.test");
}

TEST(DispatchQueue, KeepsEachProducersOrderWhenManyThreadsQueue) {
  DispatchQueue queue("producers");
  constexpr int kProducers = 4, kTasks = 250;
  std::vector<std::vector<int>> seen(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) queue.async([&, p, i] { seen[p].push_back(i); });
    });
  for (auto& t : producers) t.join();
  queue.sync([] {});
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[p][i], i);
  }
}

TEST(DispatchQueue, SyncWaitsForEarlierTasksAndRunsInlineFromItsOwnQueue) {
  DispatchQueue queue("sync");
  std::vector<int> order;
  // The earlier task is held until sync() waits (or has wrongly run its task already).
  std::promise<void> release;
  queue.async([&, released = release.get_future().share()] {
    released.wait();
    order.push_back(1);
  });
  {
    testsupport::WatchedThread caller([&] { queue.sync([&] { order.push_back(2); }); });
    EXPECT_TRUE(caller.waitUntilBlocked());
    release.set_value();
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  bool innerOnQueue = false;
  bool isCurrentInside = false;
  queue.sync([&] {
    isCurrentInside = queue.isCurrent();
    queue.sync([&] { innerOnQueue = queue.isCurrent(); });  // would deadlock if it queued
    order.push_back(3);
  });
  EXPECT_TRUE(innerOnQueue);
  EXPECT_TRUE(isCurrentInside);
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueue, SyncPassesTheTasksExceptionToTheCaller) {
  DispatchQueue queue("throws");
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  int after = 0;
  queue.sync([&] { after = 1; });  // the queue still works
  EXPECT_EQ(after, 1);
}

TEST(DispatchQueue, DestructionRunsEveryQueuedTaskFirst) {
  std::atomic<int> ran{0};
  auto queue = std::make_unique<DispatchQueue>("drain");
  DispatchQueue* q = queue.get();
  // The first task is held until the destructor waits, so the others are still queued then.
  std::promise<void> release;
  q->async([&, released = release.get_future().share()] {
    released.wait();
    ++ran;
  });
  for (int i = 0; i < 50; ++i) q->async([&] { ++ran; });
  q->async([&] { q->async([&] { ++ran; }); });  // queued while draining
  {
    testsupport::WatchedThread destroyer([&] { queue.reset(); });
    EXPECT_TRUE(destroyer.waitUntilBlocked());
    release.set_value();
  }
  EXPECT_EQ(ran, 52);
}

TEST(DispatchQueue, ATaskMayDestroyItsOwnQueue) {
  auto queue = std::make_shared<DispatchQueue>("self-destroying");
  std::weak_ptr<DispatchQueue> weak = queue;
  // Shared so that the tasks still running after the queue is gone own what they touch.
  auto released = std::make_shared<std::promise<void>>();
  auto laterRan = std::make_shared<std::promise<void>>();
  auto releasedFuture = released->get_future().share();
  // The last reference is dropped inside a task, on the queue's own thread; the task queued
  // after it must still run.
  queue->async([q = queue, releasedFuture]() mutable {
    releasedFuture.wait();
    q.reset();
  });
  queue->async([laterRan] { laterRan->set_value(); });
  queue.reset();
  released->set_value();
  EXPECT_EQ(laterRan->get_future().wait_for(testsupport::kHangLimit), std::future_status::ready);
  EXPECT_TRUE(weak.expired());
}

TEST(DispatchQueue, GlobalPoolRunsTasksConcurrentlyEvenWhenTheyWaitForEachOther) {
  // Every task waits until all have started: this only finishes if they run at the same time,
  // however few cores the machine has.
  constexpr int kTasks = 12;
  // Shared with the tasks: one that starts after the test gave up finds it still there.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, metAll = 0, left = 0;
    bool givenUp = false;
  };
  auto meeting = std::make_shared<Meeting>();
  for (int i = 0; i < kTasks; ++i)
    DispatchQueue::globalAsync([meeting] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->started;
      meeting->changed.notify_all();
      meeting->changed.wait(lock, [&] { return meeting->started == kTasks || meeting->givenUp; });
      if (meeting->started == kTasks) ++meeting->metAll;
      ++meeting->left;
      meeting->changed.notify_all();
    });
  std::unique_lock lock(meeting->mutex);
  EXPECT_TRUE(meeting->changed.wait_for(lock, testsupport::kHangLimit, [&] { return meeting->started == kTasks; }));
  meeting->givenUp = true;
  meeting->changed.notify_all();
  meeting->changed.wait(lock, [&] { return meeting->left == meeting->started; });
  EXPECT_EQ(meeting->metAll, kTasks);
}
