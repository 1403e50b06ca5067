#include "library/db/RowArena.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records its destruction, and holds a text in the arena.
struct Probe {
  Probe(std::pmr::memory_resource* texts, std::vector<int>& destroyed, int number, size_t bytes)
      : text(bytes, static_cast<char>('a' + number % 26), texts),
        destroyed(destroyed),
        number(number) {}
  ~Probe() { destroyed.push_back(number); }
  std::pmr::string text;
  std::vector<int>& destroyed;
  int number;
};

// Texts inside the row, in the small lead blocks, in pooled blocks, and allocated apart.
size_t textBytes(int number) {
  constexpr size_t kSizes[] = {3, 40, 5000, 300 * 1024};
  return kSizes[number % 4];
}

TEST(RowArenaTest, RowsLiveUntilTheLastIsDroppedAndGoInTheOrderMade) {
  std::vector<int> destroyed;
  std::shared_ptr<Probe> kept;
  {
    auto arena = RowArena::create();
    std::vector<std::shared_ptr<Probe>> rows;
    for (int i = 0; i < 400; ++i)
      rows.push_back(arena->makeShared<Probe>(arena->resource(), destroyed, i, textBytes(i)));
    for (int i = 0; i < 400; ++i)
      ASSERT_EQ(std::string(rows[i]->text), std::string(textBytes(i), static_cast<char>('a' + i % 26)));
    kept = rows[123];
  }
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(std::string(kept->text), std::string(textBytes(123), static_cast<char>('a' + 123 % 26)));
  kept->text.assign(2000, 'z');  // grows in the arena
  kept.reset();
  ASSERT_EQ(destroyed.size(), 400u);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(destroyed[i], i);
}

TEST(RowArenaTest, ShortListsKeepOffThePoolAndLongOnesGiveTheirBlocksBack) {
  std::vector<int> destroyed;
  const auto fill = [&](RowArena& arena, int rows, size_t bytes) {
    std::vector<std::shared_ptr<Probe>> made;
    for (int i = 0; i < rows; ++i)
      made.push_back(arena.makeShared<Probe>(arena.resource(), destroyed, i, bytes));
    return made;
  };
  // A long list first, so that the pool has blocks to lend.
  { auto arena = RowArena::create(); fill(*arena, 40, 100 * 1024); }
  const size_t pooled = RowArena::pooledBlocks();
  ASSERT_GE(pooled, 2u);
  {
    auto arena = RowArena::create();
    auto rows = fill(*arena, 20, 100);
    EXPECT_EQ(RowArena::pooledBlocks(), pooled);  // a short list draws nothing from the pool
  }
  {
    auto arena = RowArena::create();
    auto rows = fill(*arena, 40, 100 * 1024);
    EXPECT_LT(RowArena::pooledBlocks(), pooled);  // a long one reuses the pooled blocks
  }
  EXPECT_EQ(RowArena::pooledBlocks(), pooled);  // and gives them back
  EXPECT_LE(pooled, RowArena::kPoolBlocks);
}

TEST(RowArenaTest, TextsOfListedRowsCanChangeOnSeveralThreadsAtOnce) {
  std::vector<int> destroyed;
  auto arena = RowArena::create();
  std::vector<std::shared_ptr<Probe>> rows;
  for (int i = 0; i < 8; ++i)
    rows.push_back(arena->makeShared<Probe>(arena->resource(), destroyed, i, 1));
  std::vector<std::thread> threads;
  std::latch start(8);  // all at once, so that they do overlap
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 20000; ++round)
        rows[t]->text = std::pmr::string(100 + round % 50, static_cast<char>('a' + (t + round) % 26),
                                         arena->resource());
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(std::string(rows[t]->text),
              std::string(100 + 19999 % 50, static_cast<char>('a' + (t + 19999) % 26)));
}

}  // namespace
