/*
 * Checks the queue that holds received packets between the thread that adds them and the reader
 * that copies bytes out. Most tests fill a manager with packets whose bytes follow from their
 * position, read some, then compare position, queue size and the next bytes. Seeks either move
 * within the packets still held or empty everything for a new start. The last two tests run a
 * waiting producer or reader on a second thread, where a changed stop flag must be followed by
 * notify().
 */
#include "engine/net/OvNetworkPacketManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "engine/ByteStreamTestSupport.h"

namespace {

using Packet = OvNetworkPacketManager::Packet;

// Packets of the given sizes cut from the test bytes, starting at offset 0.
void addPackets(OvNetworkPacketManager& manager, const std::vector<uint64_t>& sizes) {
  // Runs on across packets, so a byte's value depends on its place in the whole stream and a lost
  // or repeated byte shows up.
  uint64_t at = 0;
  for (uint64_t size : sizes) {
    Packet packet(size);
    for (uint64_t i = 0; i < size; ++i) packet[i] = testByte(at + i);
    // ASSERT needs a void function and leaves only this helper, so the calling test goes on after
    // a refused packet.
    ASSERT_TRUE(manager.addPacket(std::move(packet)));
    at += size;
  }
}

// The result is cut to the count delivered, so comparing it with expected() checks length and
// content together.
std::vector<uint8_t> readBytes(OvNetworkPacketManager& manager, uint64_t count, bool* eof = nullptr) {
  std::vector<uint8_t> out(count);
  bool end = false;
  out.resize(manager.readBuffer(out.data(), count, &end));
  if (eof) *eof = end;
  return out;
}

std::vector<uint8_t> expected(uint64_t from, uint64_t count) {
  std::vector<uint8_t> v(count);
  for (uint64_t i = 0; i < count; ++i) v[i] = testByte(from + i);
  return v;
}

TEST(NetworkPacketManager, ReadsAcrossPacketsAndStopsAtTheLastPosition) {
  OvNetworkPacketManager manager;
  manager.setLastPosition(25);
  addPackets(manager, {10, 7, 13});  // 30 bytes received, the file has 25
  bool eof = true;
  EXPECT_EQ(readBytes(manager, 12, &eof), expected(0, 12));
  EXPECT_FALSE(eof);
  EXPECT_EQ(manager.position(), 12u);
  // 13 bytes are left of 25: the 5 unread ones of the second packet and 8 of the third packet's
  // 13.
  EXPECT_EQ(readBytes(manager, 100, &eof), expected(12, 13)) << "nothing past the size";
  EXPECT_TRUE(eof);
  EXPECT_TRUE(readBytes(manager, 100, &eof).empty());
  EXPECT_TRUE(eof);
}

TEST(NetworkPacketManager, UnknownSizeEndsWithoutEof) {
  OvNetworkPacketManager manager;
  addPackets(manager, {4, 4});
  bool eof = true;
  EXPECT_EQ(readBytes(manager, 100, &eof), expected(0, 8));
  EXPECT_FALSE(eof) << "more may come";
}

// Seeks within the data held move within it; anything else is refused (and a new request
// made by the handle). 40 packets of 10 bytes; the reader has consumed up to 355.
TEST(NetworkPacketManager, SeeksWithinQueuedAndRecentlyConsumedData) {
  struct Case {
    uint64_t target;
    bool reachable;
  } cases[] = {
      {355, true},  // where it is
      {350, true},  // the current packet's start
      {345, true},  // one packet back
      {40, true},   // the 32nd packet back, the oldest kept
      {39, false},  // one byte too far back
      {360, true},  // the next queued packet
      {399, true},  // the last byte received
      {400, true},  // the end of what was received
      {401, false}, // beyond it
      {0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    OvNetworkPacketManager manager;
    addPackets(manager, std::vector<uint64_t>(40, 10));
    // The reader now stands in the middle of packet 35 (bytes 350 to 359). Reachable are packets 4
    // to 35, 32 with the current one, and the queued 36 to 39.
    ASSERT_EQ(readBytes(manager, 355).size(), 355u);
    ASSERT_EQ(manager.challengeSeekPosition(c.target), c.reachable);
    if (!c.reachable) continue;
    EXPECT_EQ(manager.position(), c.target);
    // Position 400 is the end of packet 39, not the start of a packet 40, hence the cap. For
    // target 345 the current packet is 34, so packets 35 to 39, 50 bytes, must be queued again.
    const uint64_t current = std::min<uint64_t>(c.target / 10, 39);
    EXPECT_EQ(manager.packetDataSize(), (39 - current) * 10)
        << "the queue holds what follows the current packet";
    EXPECT_EQ(readBytes(manager, 400), expected(c.target, 400 - c.target)) << "the bytes from the target on";
  }
}

TEST(NetworkPacketManager, BackwardSeekAfterSeekingBackAgain) {
  OvNetworkPacketManager manager;
  addPackets(manager, {10, 10, 10, 10});
  // Four packets, the reader inside the last. Going back to 5 must requeue the later ones in
  // order, and reading on to 15 consumes packet 0 once more, so that the second seek can find it
  // again.
  ASSERT_EQ(readBytes(manager, 35).size(), 35u);
  ASSERT_TRUE(manager.challengeSeekPosition(5));
  EXPECT_EQ(readBytes(manager, 10), expected(5, 10));
  ASSERT_TRUE(manager.challengeSeekPosition(2));
  EXPECT_EQ(readBytes(manager, 100), expected(2, 38));
}

TEST(NetworkPacketManager, SeekPositionEmptiesTheQueuesAndKeepsTheSize) {
  OvNetworkPacketManager manager;
  manager.setLastPosition(1000);
  addPackets(manager, {10, 10});
  // Leaves one packet partly read and one queued, so that seekPosition() has both kinds to drop;
  // byte 3 lies in the partly read one.
  readBytes(manager, 5);
  manager.seekPosition(500);
  EXPECT_EQ(manager.position(), 500u);
  EXPECT_EQ(manager.packetCount(), 0u);
  EXPECT_EQ(manager.packetDataSize(), 0u);
  EXPECT_EQ(manager.lastPosition(), 1000u);
  EXPECT_FALSE(manager.challengeSeekPosition(3)) << "what was held before is gone";
}

TEST(NetworkPacketManager, QueueIsBoundedAndAWaitingProducerResumesOnRoom) {
  OvNetworkPacketManager manager(0, 100);
  // The limit is compared with what is queued before the packet is added: 60 is below 100, so the
  // second is taken and the queue reaches 120.
  addPackets(manager, {60, 60});  // under the limit before the second: it may pass it
  EXPECT_FALSE(manager.addPacket(Packet(10, 1))) << "full at 120 of 100";
  EXPECT_EQ(manager.packetDataSize(), 120u);

  Packet third(30);
  for (uint64_t i = 0; i < 30; ++i) third[i] = testByte(120 + i);
  auto producer = std::async(std::launch::async, [&] { return manager.addPacketWaiting(std::move(third), [] { return false; }); });
  // Without this wait the size check below could pass merely because the producer thread had not
  // run yet.
  ASSERT_TRUE(manager.waitForBlockedProducer(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(manager.packetDataSize(), 120u) << "the producer waits instead of growing the queue";
  // Taking the first packet leaves 60 queued, below the limit of 100, which lets the producer in.
  EXPECT_EQ(readBytes(manager, 60), expected(0, 60));
  // Must come before the next read, which counts on the third packet being there: 60 + 30 = 90
  // bytes.
  EXPECT_TRUE(producer.get());
  EXPECT_EQ(readBytes(manager, 1000), expected(60, 90));

  // An abandoned producer gives up and drops its packet.
  addPackets(manager, {100});
  // The queue was read empty, so one packet of 100 brings it exactly to the limit, and that
  // already blocks a producer.
  std::atomic<bool> abandon{false};
  auto dropped = std::async(std::launch::async, [&] {
    return manager.addPacketWaiting(Packet(5, 7), [&] { return abandon.load(); });
  });
  ASSERT_TRUE(manager.waitForBlockedProducer(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  // The flag is set before notify(), so the woken producer finds it true when it asks its
  // condition again.
  abandon = true;
  manager.notify();
  EXPECT_FALSE(dropped.get());
  EXPECT_EQ(manager.packetCount(), 1u);
}

TEST(NetworkPacketManager, WaitingReaderWakesForAPacketOrItsStopCondition) {
  OvNetworkPacketManager manager;
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The packet may come before or after the wait begins; the result must be true in both orders.
  auto waiting = std::async(std::launch::async, [&] { return manager.waitForPackets(later, [] { return false; }); });
  ASSERT_TRUE(manager.addPacket(Packet(3, 1)));
  EXPECT_TRUE(waiting.get());

  // A fresh manager, since the first one still holds a packet that would end the wait by itself.
  OvNetworkPacketManager empty;
  std::atomic<bool> stop{false};
  auto stopped = std::async(std::launch::async, [&] { return empty.waitForPackets(later, [&] { return stop.load(); }); });
  stop = true;
  empty.notify();
  // True also stands for a wait ended by its stop condition; false is left for the passed
  // deadline.
  EXPECT_TRUE(stopped.get());
  EXPECT_FALSE(empty.waitForPackets(std::chrono::steady_clock::now(), [] { return false; })) << "deadline passed";
}

}  // namespace
