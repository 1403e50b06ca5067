/*
 * Checks the audio queue's byte order, fill notifications and channel handling by pushing small
 * hand-numbered blocks and comparing what comes back. The two stereo helpers turn vectors into the
 * per-channel pointer arrays that push and read take. The first two tests run on one thread, so
 * callback counts can be checked between calls; the last has a producer thread race the reading
 * one.
 */
#include "engine/net/OvAudioQueueBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct CountingCallback : IOvAudioQueueCallback {
  int full = 0, low = 0;
  void onQueueFull() override { ++full; }
  void onQueueLow() override { ++low; }
};

// The block length comes from `left` alone, so `right` must hold at least as many bytes.
void pushStereo(OvAudioQueueBuffer& queue, std::vector<uint8_t> left, std::vector<uint8_t> right) {
  const void* buffers[2] = {left.data(), right.data()};
  queue.push(buffers, uint32_t(left.size()), 2);
}

// The 0xEE fill keeps bytes the queue never wrote distinct from the zeros expected as silence; the
// tail beyond the returned count is cut off.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> readStereo(OvAudioQueueBuffer& queue, uint32_t bytes) {
  std::vector<uint8_t> left(bytes, 0xEE), right(bytes, 0xEE);
  void* buffers[2] = {left.data(), right.data()};
  const uint32_t got = queue.read(buffers, bytes, 2);
  left.resize(got);
  right.resize(got);
  return {left, right};
}

TEST(AudioQueueBuffer, ReadsTheSameRangeOfEveryChannelOldestFirst) {
  CountingCallback callback;
  OvAudioQueueBuffer queue(&callback, 2);
  pushStereo(queue, {1, 2, 3}, {11, 12, 13});
  EXPECT_EQ(callback.full, 0);
  pushStereo(queue, {4, 5, 6, 7, 8}, {14, 15, 16, 17, 18});
  EXPECT_EQ(callback.full, 1) << "two blocks reach the mark";
  EXPECT_EQ(queue.bytesQueued(), 8u);

  // Crosses a block boundary: three bytes finish the first block and one comes from the second,
  // leaving 5 to 8.
  auto [l1, r1] = readStereo(queue, 4);
  EXPECT_EQ(l1, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(r1, (std::vector<uint8_t>{11, 12, 13, 14}));
  EXPECT_EQ(callback.low, 1) << "one block left, below the mark";
  auto [l2, r2] = readStereo(queue, 100);
  EXPECT_EQ(l2, (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(r2, (std::vector<uint8_t>{15, 16, 17, 18}));
  EXPECT_EQ(readStereo(queue, 10).first.size(), 0u);
  EXPECT_EQ(queue.blockCount(), 0u);

  pushStereo(queue, {9}, {19});
  // Earlier reads may have reported low too, so only the increase caused by clearing is checked.
  const int lowBefore = callback.low;
  queue.clear();
  EXPECT_EQ(callback.low, lowBefore + 1);
  EXPECT_EQ(queue.bytesQueued(), 0u);
  EXPECT_EQ(readStereo(queue, 10).first.size(), 0u);
}

TEST(AudioQueueBuffer, AChannelTheBlockLacksReadsAsSilence) {
  OvAudioQueueBuffer queue(nullptr);
  std::vector<uint8_t> mono{7, 7, 7};
  const void* buffers[1] = {mono.data()};
  queue.push(buffers, 3, 1);
  auto [left, right] = readStereo(queue, 3);
  EXPECT_EQ(left, mono);
  EXPECT_EQ(right, (std::vector<uint8_t>{0, 0, 0}));
}

// One thread pushes numbered bytes while another reads: every byte arrives once, in order.
TEST(AudioQueueBuffer, ConcurrentPushAndReadKeepTheOrder) {
  OvAudioQueueBuffer queue(nullptr);
  // Reads of 50 bytes don't line up with 37-byte blocks, so a read can span two, such as 37 + 13.
  constexpr uint32_t kBlocks = 2000, kBlockBytes = 37;
  std::thread producer([&] {
    for (uint32_t b = 0; b < kBlocks; ++b) {
      std::vector<uint8_t> left(kBlockBytes), right(kBlockBytes);
      for (uint32_t i = 0; i < kBlockBytes; ++i) {
        // The byte's stream offset modulo 256: block 7 starts at 259, stored as 3.
        left[i] = uint8_t(b * kBlockBytes + i);
        right[i] = uint8_t(~left[i]);
      }
      pushStereo(queue, left, right);
    }
  });
  uint64_t next = 0;
  while (next < uint64_t(kBlocks) * kBlockBytes) {
    auto [left, right] = readStereo(queue, 50);
    for (size_t i = 0; i < left.size(); ++i, ++next) {
      ASSERT_EQ(left[i], uint8_t(next));
      ASSERT_EQ(right[i], uint8_t(~uint8_t(next)));
    }
    // Empty only means the producer is behind; the loop ends on the byte count.
    if (left.empty()) std::this_thread::yield();
  }
  producer.join();
}

}  // namespace
