// The bounded queue between an HTTP download and the reader of OvNetworkFileHandle: packets
// of received bytes in arrival order, the packet being consumed, and the most recently
// consumed packets kept for short backward seeks. It tracks the file offset of the next byte
// the reader gets (the virtual position) and the file's size, when known, beyond which
// nothing is delivered.
//
// Thread-safe for one producer (the download adds packets) beside one reader at a time
// (reads, seeks and waits; the reader's own calls never overlap). A producer that finds the
// queue full waits for room (that holds the transfer back); a reader waits for packets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class OvNetworkPacketManager {
 public:
  using Packet = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;

  // The queue takes a packet only while it holds less than this (checked before adding, so
  // one packet may take it past the limit).
  static constexpr uint64_t kQueueLimitBytes = 8388608;
  // Consumed packets kept for backward seeks, the one being consumed included.
  static constexpr size_t kBackupPacketCount = 32;
  static constexpr uint64_t kUnknownPosition = ~uint64_t{0};

  OvNetworkPacketManager() : OvNetworkPacketManager(0) {}
  explicit OvNetworkPacketManager(uint64_t position, uint64_t queueLimitBytes = kQueueLimitBytes);
  OvNetworkPacketManager(const OvNetworkPacketManager&) = delete;
  OvNetworkPacketManager& operator=(const OvNetworkPacketManager&) = delete;

  // Appends the packet unless the queue holds the limit or more; true when added. An empty
  // packet is never queued (and counts as added).
  bool addPacket(Packet&& packet);
  // Appends the packet, waiting for room while the queue is full; false (the packet dropped)
  // when `abandon` answers true first. `abandon` is asked under the manager's lock whenever
  // the manager is notified.
  bool addPacketWaiting(Packet&& packet, const std::function<bool()>& abandon);

  // Copies up to length bytes, never past the last position; the count. `eof` is set when
  // the reader has consumed everything up to the last position.
  uint64_t readBuffer(void* buffer, uint64_t length, bool* eof);
  // Waits until at least minBytes are queued (a packet, for 0 or 1), `stop` answers true or
  // the deadline passes; false on the deadline. minBytes is capped at half the queue limit.
  bool waitForPackets(Clock::time_point deadline, const std::function<bool()>& stop, uint64_t minBytes = 1);
  // An empty packet with room from one consumed earlier, so that the producer's buffers are
  // reused instead of allocated for every packet.
  Packet takeSparePacket();
  // Wakes every waiter to look at its condition again.
  void notify();

  uint64_t position();
  uint64_t lastPosition();
  void setLastPosition(uint64_t position);
  // Empties both queues, clears the end and the current packet and moves the virtual
  // position; the last position stays.
  void seekPosition(uint64_t position);
  // Moves to the offset within the data held (queued, or among the backups); true when it
  // could. Data skipped forward is consumed.
  bool challengeSeekPosition(uint64_t position);

  uint64_t packetCount();
  uint64_t packetDataSize();
  uint64_t queueLimitBytes() const { return queueLimitBytes_; }
  // Whether a producer is waiting for room; with a deadline, waits until one is.
  bool waitForBlockedProducer(Clock::time_point deadline);

 private:
  bool pollPacketLocked();
  void addBackupPacketLocked(Packet&& packet);
  bool hasRoomLocked() const { return packetDataSize_ < queueLimitBytes_; }
  bool appendLocked(Packet&& packet);
  void repositionLocked(uint64_t target, uint64_t packetStart);

  void recycleLocked(Packet&& packet);

  std::mutex guard_;
  // Readers wait on dataReady_, producers (and those watching them) on roomReady_.
  std::condition_variable dataReady_;
  std::condition_variable roomReady_;
  // What a waiting reader needs before it is woken; kUnknownPosition while none waits.
  uint64_t wantedBytes_ = kUnknownPosition;
  std::vector<Packet> spares_;
  const uint64_t queueLimitBytes_;
  std::deque<Packet> packets_;
  // Newest first; while hasCurrent_ the first is the packet being consumed.
  std::deque<Packet> backupPackets_;
  bool hasCurrent_ = false;
  uint64_t bufferPos_ = 0;
  uint64_t packetCount_ = 0;
  uint64_t packetDataSize_ = 0;
  bool eof_ = false;
  uint64_t virtualPosition_;
  uint64_t lastPositionValue_ = kUnknownPosition;
  int blockedProducers_ = 0;
};
