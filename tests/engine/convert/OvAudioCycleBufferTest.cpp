/*
 * Checks a byte ring with one buffer per channel: copied and in-place writes, reads across the
 * wrap, end markers, clearing and refused arguments. The fixture derives each byte from its
 * absolute stream position and compares it again on reading, so lost or reordered bytes show up.
 * Two running totals tie both sides together, so a test that bypasses the helpers or discards data
 * must correct them itself.
 */
#include "engine/convert/OvAudioCycleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace {

// A 10-frame × 4-byte ring with two channels, and helpers that fill or drain it with
// recognisable bytes (channel c, absolute byte p → c * 100 + p % 97).
class CycleBufferTest : public ::testing::Test {
 protected:
  OvAudioCycleBuffer ring{10, 4, 2};
  uint64_t written = 0;
  uint64_t readBytes = 0;

  // Channel 0 gives 0 to 96 and channel 1 gives 100 to 196, so swapped channels cannot match. The
  // period of 97 exceeds the 40-byte ring, so data one lap old differs too.
  static uint8_t pattern(int channel, uint64_t p) { return uint8_t(channel * 100 + p % 97); }

  // Advances the total only by what the ring accepted, so a refused tail is generated again by the
  // next call.
  uint32_t put(uint32_t bytes) {
    std::array<std::vector<uint8_t>, 2> src;
    for (int c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < bytes; ++i) src[c].push_back(pattern(c, written + i));
    const void* ptrs[2] = {src[0].data(), src[1].data()};
    uint32_t n = ring.write(ptrs, bytes, 2);
    written += n;
    return n;
  }

  // Compares only the bytes actually delivered. Without a flag, markers stay in the ring.
  uint32_t take(uint32_t bytes, bool* end = nullptr) {
    std::array<std::vector<uint8_t>, 2> dst{std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)};
    void* ptrs[2] = {dst[0].data(), dst[1].data()};
    uint32_t n = ring.read(ptrs, bytes, 2, end);
    for (int c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(dst[c][i], pattern(c, readBytes + i)) << "byte " << readBytes + i;
    readBytes += n;
    return n;
  }
};

TEST_F(CycleBufferTest, WriteStopsAtCapacityAndWrapsAfterRead) {
  EXPECT_EQ(put(48), 40u);
  EXPECT_EQ(ring.getAvailableBufferSize(), 40u);
  EXPECT_EQ(ring.getRemainingBufferSize(), 0u);
  EXPECT_EQ(ring.getAvailableFrames(), 10u);
  EXPECT_EQ(take(16), 16u);
  EXPECT_EQ(ring.getRemainingBufferSize(), 16u);
  EXPECT_EQ(put(20), 16u);  // wraps round to index 0
  // Reads across the wrap come back in order, in two pieces.
  EXPECT_EQ(take(100), 40u);
  EXPECT_EQ(take(4), 0u);
}

TEST_F(CycleBufferTest, ManyWrapsKeepDataInOrder) {
  for (uint32_t step : {3u, 7u, 13u, 40u, 1u, 29u, 17u}) {
    for (int i = 0; i < 20; ++i) {
      put(step);
      take(step / 2 + 1);
    }
    // A full capacity's worth of reading empties the ring, so each step size starts empty and the
    // final totals must agree.
    take(40);
  }
  EXPECT_EQ(written, readBytes);
}

// Filling in place offers the free bytes up to the wrap, then from index 0, never more than
// the room; what is published reads back in order like copied data.
TEST_F(CycleBufferTest, InPlaceWritesStopAtTheWrapAndTheRoom) {
  // Leaves the write position at 24 and the read position at 16: 32 bytes are free, but only 16
  // lie before the end.
  put(24);
  take(16);
  EXPECT_EQ(ring.getContiguousWritableSize(), 16u) << "up to the end of the buffers";
  // The pointer is fetched anew on each call because a commit moves the write position, and both
  // channels are filled before the single commit.
  auto fill = [&](uint32_t bytes) {
    for (int c = 0; c < 2; ++c) {
      uint8_t* p = ring.getWritePointer(uint32_t(c));
      for (uint32_t i = 0; i < bytes; ++i) p[i] = pattern(c, written + i);
    }
    ring.commitWrite(bytes);
    written += bytes;
  };
  fill(12);
  EXPECT_EQ(ring.getContiguousWritableSize(), 4u);
  fill(4);
  EXPECT_EQ(ring.getContiguousWritableSize(), 16u) << "wrapped: the room before the read position";
  // The write position meets the read position at 16, which must count as full, not empty.
  fill(16);
  EXPECT_EQ(ring.getContiguousWritableSize(), 0u);
  EXPECT_EQ(ring.getRemainingBufferSize(), 0u);
  EXPECT_EQ(take(40), 40u);
  EXPECT_EQ(written, readBytes);
}

// Buffers of a destroyed ring may serve the next ring of the same size: it still starts
// zero-filled, whatever the old one held.
TEST(CycleBufferReuseTest, NewRingStartsZeroFilledAfterAnOldOneOfTheSameSize) {
  for (int round = 0; round < 3; ++round) {
    {
      // The inner scope destroys this ring before the next one is built, so its memory can be
      // reused.
      OvAudioCycleBuffer old(64, 4, 2);
      std::vector<uint8_t> ones(256, 0xA5);
      const void* src[2] = {ones.data(), ones.data()};
      ASSERT_EQ(old.write(src, 256, 2), 256u);
    }
    OvAudioCycleBuffer ring(64, 4, 2);
    ASSERT_EQ(ring.getContiguousWritableSize(), 256u);
    for (uint32_t b = 0; b < 2; ++b) {
      const uint8_t* p = ring.getWritePointer(b);
      EXPECT_EQ(std::count(p, p + 256, 0), 256) << "buffer " << b << ", round " << round;
    }
    EXPECT_EQ(ring.getAvailableBufferSize(), 0u);
  }
}

TEST_F(CycleBufferTest, EndMarkerIsReportedByTheReadThatPassesIt) {
  // Starts true so that the read itself has to clear it.
  bool end = true;
  EXPECT_EQ(take(4, &end), 0u);
  EXPECT_FALSE(end) << "an empty ring without a marker is not an end";

  // The marker sits at byte 20: the first read stops at 16, the second gets the last 4 bytes and
  // reaches it.
  put(20);
  ring.markEnd();
  ring.markEnd();  // same position: one marker
  take(16, &end);
  EXPECT_FALSE(end);
  take(16, &end);
  EXPECT_TRUE(end);
  put(8);
  take(8, &end);
  EXPECT_FALSE(end) << "the marker is gone once reported";
}

TEST_F(CycleBufferTest, MarkerAtTheReadPositionOfAnEmptyRingIsReported) {
  put(8);
  take(8);
  ring.markEnd();
  bool end = false;
  EXPECT_EQ(take(4, &end), 0u);
  EXPECT_TRUE(end);
}

TEST_F(CycleBufferTest, ReadWithoutFlagKeepsMarkers) {
  put(8);
  ring.markEnd();
  take(8);
  bool end = false;
  take(4, &end);
  EXPECT_TRUE(end);
}

TEST_F(CycleBufferTest, TwoMarkersPassedInOneReadAreOneEnd) {
  put(4);
  ring.markEnd();
  put(4);
  ring.markEnd();
  bool end = false;
  // Covers the markers at 4 and 8 together and uses up both, so the next read reports nothing.
  take(8, &end);
  EXPECT_TRUE(end);
  take(1, &end);
  EXPECT_FALSE(end);
}

TEST_F(CycleBufferTest, ClearForgetsDataAndEnds) {
  put(24);
  ring.markEnd();
  ring.clear(true);
  EXPECT_EQ(ring.getAvailableBufferSize(), 0u);
  EXPECT_EQ(ring.getRemainingBufferSize(), 40u);
  bool end = true;
  // Clearing dropped 24 unread bytes; without this reset the next data would be checked against
  // the wrong positions.
  written = readBytes = 0;
  EXPECT_EQ(take(4, &end), 0u);
  EXPECT_FALSE(end) << "no old end after clear";
  put(30);
  // Reads beyond byte 24, where the old marker stood.
  EXPECT_EQ(take(30, &end), 30u);
  EXPECT_FALSE(end);
}

TEST(CycleBufferDeathTest, MismatchedBufferCountStops) {
  OvAudioCycleBuffer ring(4, 4, 2);
  uint8_t data[16] = {};
  const void* in[1] = {data};
  // The statement runs in a child process, and its error output must match this regular
  // expression, hence the escaped brackets.
  EXPECT_DEATH(ring.write(in, 4, 1), "bufferNum == mBufferBlock.size\\(\\)");
  void* out[1] = {data};
  EXPECT_DEATH(ring.read(out, 4, 1), "bufferNum == mBufferBlock.size\\(\\)");
}

TEST(CycleBufferDeathTest, PublishingMoreThanTheFreeBytesStops) {
  OvAudioCycleBuffer ring(4, 4, 1);
  EXPECT_DEATH(ring.commitWrite(20), "bytes <= getContiguousWritableSize\\(\\)");
}

TEST(CycleBufferDeathTest, ZeroSizedRingIsRefused) {
  EXPECT_DEATH(OvAudioCycleBuffer(0, 4, 1), "size > 0");
  EXPECT_DEATH(OvAudioCycleBuffer(4, 0, 1), "size > 0");
}

}  // namespace
