#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/OvEngineEventQueue.h"
#include "platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;

// What reached the main queue, in order.
struct Delivered {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<OvEngineEvent> events;
  void add(const OvEngineEvent& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
    arrived.notify_all();
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

// A push onto an empty queue must wake the consumer asleep on it: one event at a time, each
// pushed only once the one before was delivered, so every push finds the consumer sleeping or
// on its way to sleep. A lost wake-up leaves the run loop waiting.
TEST(OvEngineEventQueue, EachPushOntoAnEmptyQueueWakesTheSleepingConsumer) {
  Delivered delivered;
  OvEngineEventQueue queue([&](const OvEngineEvent& e) { delivered.add(e); });
  constexpr uint32_t kEvents = 2000;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kEvents; ++i) {
      ASSERT_TRUE(queue.push({OvEngineEvent::Type::Finish, i, 1}));
      std::unique_lock lock(delivered.mutex);
      if (!delivered.arrived.wait_for(lock, 10s, [&] { return delivered.events.size() > i; })) return;
    }
  });
  const bool all = platform::RunLoop::main().runUntil([&] { return delivered.size() == kEvents; }, 60s);
  producer.join();
  ASSERT_TRUE(all) << "delivered " << delivered.size();
  for (uint32_t i = 0; i < kEvents; ++i) EXPECT_EQ(delivered.events[i].value, i);
}

// Several producers at once: every accepted event arrives once, each producer's in its order.
TEST(OvEngineEventQueue, ConcurrentProducersEachKeepTheirOrder) {
  Delivered delivered;
  OvEngineEventQueue queue([&](const OvEngineEvent& e) { delivered.add(e); });
  constexpr uint32_t kProducers = 4, kEach = 500;
  std::atomic<uint32_t> accepted{0};
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (uint32_t i = 0; i < kEach; ++i) {
        if (queue.push({OvEngineEvent::Type::Finish, (p << 16) | i, 1})) ++accepted;
      }
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delivered.size() == accepted.load(); }, 60s));
  std::vector<int64_t> last(kProducers, -1);
  for (const auto& e : delivered.events) {
    const uint32_t p = e.value >> 16, i = e.value & 0xffff;
    ASSERT_LT(p, kProducers);
    EXPECT_GT(int64_t(i), last[p]);
    last[p] = i;
  }
}

}  // namespace

namespace {

// A consumer that falls behind (a loaded machine, a fast null device) must not lose the rare
// reports to the frequent ones: position reports stop at half the ring, end reports at seven
// eighths, and an error still gets in.
TEST(OvEngineEventQueue, PositionReportsNeverCrowdOutEndsAndErrors) {
  std::vector<OvEngineEvent> delivered;
  OvEngineEventQueue queue([&](const OvEngineEvent& e) { delivered.push_back(e); },
                           OvEngineEventQueue::Forwarding::Manual);
  using Type = OvEngineEvent::Type;
  constexpr size_t kCapacity = OvEngineEventQueue::kCapacity;
  size_t positions = 0, finishes = 0;
  for (uint32_t i = 0; i < kCapacity; ++i) positions += queue.push({Type::SeekPosition, i, 1});
  EXPECT_EQ(positions, kCapacity / 2);
  for (uint32_t i = 0; i < kCapacity; ++i) finishes += queue.push({Type::Finish, i, 1});
  EXPECT_EQ(positions + finishes, kCapacity - kCapacity / 8);
  for (uint32_t i = 0; i < kCapacity / 8; ++i) EXPECT_TRUE(queue.push({Type::Error, i, 1})) << i;
  EXPECT_FALSE(queue.push({Type::Error, 0, 1}));  // full now

  queue.drainNow();
  const auto count = [&](Type type) {
    return std::count_if(delivered.begin(), delivered.end(), [&](const OvEngineEvent& e) { return e.type == type; });
  };
  EXPECT_EQ(count(Type::Error), ptrdiff_t(kCapacity / 8));
  EXPECT_EQ(count(Type::Finish), ptrdiff_t(finishes));
  // Once taken, the room is there again for every kind.
  delivered.clear();
  EXPECT_TRUE(queue.push({Type::SeekPosition, 7, 2}));
  queue.drainNow();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].value, 7u);
}

}  // namespace
