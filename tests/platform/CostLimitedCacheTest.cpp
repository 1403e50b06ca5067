// The cost-limited cache: eviction of the least recently used entries keeps the total within
// the limit, entries over the limit are not kept, and concurrent use keeps the books right.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/CostLimitedCache.h"

namespace {

using Cache = platform::CostLimitedCache<std::string, int>;

std::shared_ptr<const int> value(int v) { return std::make_shared<const int>(v); }

std::vector<std::string> keysPresent(Cache& cache, std::initializer_list<const char*> keys) {
  std::vector<std::string> present;
  for (const char* key : keys)
    if (cache.objectForKey(key)) present.push_back(key);
  return present;
}

TEST(CostLimitedCache, EvictsLeastRecentlyUsedBeyondTheLimit) {
  Cache cache(100);
  EXPECT_TRUE(cache.setObject("a", value(1), 40));
  EXPECT_TRUE(cache.setObject("b", value(2), 40));
  ASSERT_TRUE(cache.objectForKey("a"));  // "b" is now the least recently used
  EXPECT_TRUE(cache.setObject("c", value(3), 40));
  EXPECT_EQ(cache.totalCost(), 80u);
  EXPECT_EQ(keysPresent(cache, {"a", "b", "c"}), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(*cache.objectForKey("c"), 3);

  // Replacing an entry counts only its new cost.
  EXPECT_TRUE(cache.setObject("a", value(10), 60));
  EXPECT_EQ(cache.totalCost(), 100u);
  EXPECT_EQ(*cache.objectForKey("a"), 10);
  EXPECT_EQ(cache.count(), 2u);

  // One large entry pushes out as many as it must.
  EXPECT_TRUE(cache.setObject("d", value(4), 100));
  EXPECT_EQ(keysPresent(cache, {"a", "c", "d"}), (std::vector<std::string>{"d"}));
  EXPECT_EQ(cache.totalCost(), 100u);
}

TEST(CostLimitedCache, AnEntryOverTheLimitIsNotKeptAndDropsItsOldValue) {
  Cache cache(100);
  EXPECT_TRUE(cache.setObject("a", value(1), 50));
  EXPECT_TRUE(cache.setObject("b", value(2), 50));
  EXPECT_FALSE(cache.setObject("a", value(3), 101));
  EXPECT_FALSE(cache.objectForKey("a"));
  EXPECT_TRUE(cache.objectForKey("b"));
  EXPECT_EQ(cache.totalCost(), 50u);
  EXPECT_FALSE(cache.setObject("n", nullptr, 1));
  EXPECT_EQ(cache.count(), 1u);
}

TEST(CostLimitedCache, RemovalAndALowerLimit) {
  Cache cache(0);  // no limit
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(cache.setObject(std::to_string(i), value(i), 1000));
  EXPECT_EQ(cache.totalCost(), 10000u);
  cache.removeObjectForKey("3");
  cache.removeObjectForKey("absent");
  EXPECT_EQ(cache.totalCost(), 9000u);
  cache.setTotalCostLimit(2500);  // keeps the two most recently stored
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_TRUE(cache.objectForKey("8"));
  EXPECT_TRUE(cache.objectForKey("9"));
  cache.removeAllObjects();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.totalCost(), 0u);
}

TEST(CostLimitedCache, ConcurrentWritersAndReadersNeverExceedTheLimit) {
  constexpr uint64_t kLimit = 10'000;
  Cache cache(kLimit);
  std::atomic<bool> overLimit{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string key = std::to_string((i * 7 + t) % 300);
        if (i % 3 == 0) {
          cache.objectForKey(key);
        } else {
          cache.setObject(key, value(i), 100 + uint64_t(i % 17) * 60);
        }
        if (cache.totalCost() > kLimit) overLimit = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overLimit.load());
  // The books agree with the entries left.
  size_t present = 0;
  for (int k = 0; k < 300; ++k)
    if (cache.objectForKey(std::to_string(k))) ++present;
  EXPECT_EQ(present, cache.count());
  cache.setTotalCostLimit(1);  // evicts everything: the total must come out at zero
  EXPECT_EQ(cache.totalCost(), 0u);
  EXPECT_EQ(cache.count(), 0u);
}

}  // namespace
