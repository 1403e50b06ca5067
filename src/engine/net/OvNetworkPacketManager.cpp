/*
 * Queues received packets between one producer and one reader, and turns them into a byte stream
 * with a file offset. A packet enters at the back of packets_, moves to the front of
 * backupPackets_ when its reading starts, and ends as an empty spare or is freed once enough newer
 * ones follow. Offsets hang together through one relation: while hasCurrent_ is set, the front
 * backup packet starts at virtualPosition_ - bufferPos_. Functions ending in Locked expect guard_
 * to be held by the caller.
 */
#include "engine/net/OvNetworkPacketManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Consumed packets kept for reuse by the producer.
constexpr size_t kSparePackets = 8;

}  // namespace

OvNetworkPacketManager::OvNetworkPacketManager(uint64_t position, uint64_t queueLimitBytes)
    : queueLimitBytes_(std::max<uint64_t>(queueLimitBytes, 1)), virtualPosition_(position) {}

// True when a waiting reader should be woken.
bool OvNetworkPacketManager::appendLocked(Packet&& packet) {
  // The size is taken before the move, because the moved-from vector no longer has it.
  packetDataSize_ += packet.size();
  ++packetCount_;
  packets_.push_back(std::move(packet));
  // With no reader waiting, wantedBytes_ is the largest uint64_t, so this is false and the
  // producer skips the notification.
  return packetDataSize_ >= wantedBytes_;
}

bool OvNetworkPacketManager::addPacket(Packet&& packet) {
  if (packet.empty()) return true;
  bool wake;
  {
    std::lock_guard lock(guard_);
    // On refusal nothing has been moved out, so the caller still has its packet and can offer it
    // again.
    if (!hasRoomLocked()) return false;
    wake = appendLocked(std::move(packet));
  }
  if (wake) dataReady_.notify_all();
  return true;
}

bool OvNetworkPacketManager::addPacketWaiting(Packet&& packet, const std::function<bool()>& abandon) {
  if (packet.empty()) return true;
  bool wake;
  {
    std::unique_lock lock(guard_);
    if (!hasRoomLocked()) {
      ++blockedProducers_;
      // waitForBlockedProducer waits on the same condition variable, so this tells it that the
      // count has just gone up.
      roomReady_.notify_all();
      roomReady_.wait(lock, [&] { return hasRoomLocked() || abandon(); });
      --blockedProducers_;
      // Room is tested again because the wait also ends on abandon; when both hold, the packet is
      // still added.
      if (!hasRoomLocked()) {
        recycleLocked(std::move(packet));
        return false;
      }
    }
    wake = appendLocked(std::move(packet));
  }
  if (wake) dataReady_.notify_all();
  return true;
}

void OvNetworkPacketManager::recycleLocked(Packet&& packet) {
  if (spares_.size() < kSparePackets && packet.capacity() > 0) {
    // Clearing keeps the capacity, which is what makes the spare worth keeping. Beyond
    // kSparePackets the buffer is left to its owner to free.
    packet.clear();
    spares_.push_back(std::move(packet));
  }
}

OvNetworkPacketManager::Packet OvNetworkPacketManager::takeSparePacket() {
  std::lock_guard lock(guard_);
  if (spares_.empty()) return {};
  Packet packet = std::move(spares_.back());
  spares_.pop_back();
  return packet;
}

bool OvNetworkPacketManager::pollPacketLocked() {
  if (packets_.empty()) return false;
  Packet packet = std::move(packets_.front());
  packets_.pop_front();
  --packetCount_;
  // Must come before the move below, while the packet still has its size.
  packetDataSize_ -= packet.size();
  addBackupPacketLocked(std::move(packet));
  hasCurrent_ = true;
  bufferPos_ = 0;
  return true;
}

void OvNetworkPacketManager::addBackupPacketLocked(Packet&& packet) {
  backupPackets_.push_front(std::move(packet));
  // The 33rd packet pushes out the oldest, which limits how far back challengeSeekPosition can go.
  if (backupPackets_.size() > kBackupPacketCount) {
    recycleLocked(std::move(backupPackets_.back()));
    backupPackets_.pop_back();
  }
}

uint64_t OvNetworkPacketManager::readBuffer(void* buffer, uint64_t length, bool* eof) {
  uint64_t copied = 0;
  bool producerWaits = false;
  {
    std::unique_lock lock(guard_);
    if (length > 0 && !eof_) {
      auto* out = static_cast<uint8_t*>(buffer);
      while (copied < length) {
        if (!hasCurrent_ && !pollPacketLocked()) break;
        const Packet& current = backupPackets_.front();
        uint64_t n = std::min<uint64_t>(length - copied, current.size() - bufferPos_);
        // Cuts the copy at the known size: at position 990 with a last position of 1000, at most
        // 10 bytes are taken, however many the packet holds.
        if (lastPositionValue_ != kUnknownPosition)
          n = std::min<uint64_t>(n, lastPositionValue_ > virtualPosition_ ? lastPositionValue_ - virtualPosition_ : 0);
        const uint8_t* from = current.data() + bufferPos_;
        bufferPos_ += n;
        virtualPosition_ += n;
        // After challengeSeekPosition has left the position at a packet's end, n is 0 here; this
        // then clears hasCurrent_ and the next turn polls a new packet.
        if (bufferPos_ >= current.size()) hasCurrent_ = false;
        // The copy runs unlocked so that the producer is not held up: consumed packets are
        // touched only by the reader's own calls.
        lock.unlock();
        std::memcpy(out + copied, from, size_t(n));
        lock.lock();
        copied += n;
        if (virtualPosition_ >= lastPositionValue_) break;  // nothing is delivered past the size
      }
      if (lastPositionValue_ != kUnknownPosition && virtualPosition_ >= lastPositionValue_) eof_ = true;
    }
    if (eof) *eof = eof_;
    producerWaits = blockedProducers_ > 0;
  }
  if (copied > 0 && producerWaits) roomReady_.notify_all();
  return copied;
}

bool OvNetworkPacketManager::waitForPackets(Clock::time_point deadline, const std::function<bool()>& stop,
                                            uint64_t minBytes) {
  std::unique_lock lock(guard_);
  // More than half the limit might never come while the producer waits for room.
  const uint64_t wanted = std::clamp<uint64_t>(minBytes, 1, std::max<uint64_t>(queueLimitBytes_ / 2, 1));
  auto ready = [&] { return packetDataSize_ >= wanted || stop(); };
  if (ready()) return true;
  // Tells appendLocked from how many queued bytes on it must notify, so that small packets don't
  // wake the reader one by one. With a limit of 8388608, a request for 6000000 waits for 4194304.
  wantedBytes_ = wanted;
  const bool woken = dataReady_.wait_until(lock, deadline, ready);
  wantedBytes_ = kUnknownPosition;
  return woken;
}

// Taking the lock for a moment closes a gap: a waiter that has just found its condition false
// holds the lock until it sleeps, so the notification can't fall between its check and its sleep.
void OvNetworkPacketManager::notify() {
  { std::lock_guard lock(guard_); }
  dataReady_.notify_all();
  roomReady_.notify_all();
}

uint64_t OvNetworkPacketManager::position() {
  std::lock_guard lock(guard_);
  return virtualPosition_;
}

uint64_t OvNetworkPacketManager::lastPosition() {
  std::lock_guard lock(guard_);
  return lastPositionValue_;
}

void OvNetworkPacketManager::setLastPosition(uint64_t position) {
  std::lock_guard lock(guard_);
  lastPositionValue_ = position;
}

void OvNetworkPacketManager::seekPosition(uint64_t position) {
  {
    std::lock_guard lock(guard_);
    for (Packet& packet : packets_) recycleLocked(std::move(packet));
    packets_.clear();
    backupPackets_.clear();
    packetCount_ = 0;
    packetDataSize_ = 0;
    hasCurrent_ = false;
    bufferPos_ = 0;
    // Cleared even when the new position is at or past the last one; the next readBuffer with a
    // length above 0 sets it again.
    eof_ = false;
    virtualPosition_ = position;
  }
  roomReady_.notify_all();
}

// Makes the front backup packet current, with packetStart as its file offset: target 1500 in a
// packet starting at 1000 gives a bufferPos_ of 500. The caller must have that packet in front
// already.
void OvNetworkPacketManager::repositionLocked(uint64_t target, uint64_t packetStart) {
  virtualPosition_ = target;
  bufferPos_ = target - packetStart;
  hasCurrent_ = true;
  eof_ = lastPositionValue_ != kUnknownPosition && virtualPosition_ >= lastPositionValue_;
}

bool OvNetworkPacketManager::challengeSeekPosition(uint64_t target) {
  bool moved = false;
  {
    std::lock_guard lock(guard_);
    if (target == virtualPosition_) return true;
    if (!hasCurrent_) {
      if (!backupPackets_.empty()) {
        // The last consumed packet ends at the position: stand at its end.
        hasCurrent_ = true;
        bufferPos_ = backupPackets_.front().size();
      } else if (!pollPacketLocked()) {
        return false;
      }
    }
    uint64_t start = virtualPosition_ - bufferPos_;
    // Forward through the queue; what is passed over is consumed.
    while (target >= start + backupPackets_.front().size()) {
      const uint64_t end = start + backupPackets_.front().size();
      if (packets_.empty()) {
        // If the last packet held covers 1000 to 1499, target 1500 is accepted and 1501 is not.
        if (target != end) return false;
        // Exactly at the end of the data received: the next bytes continue from here.
        repositionLocked(target, start);
        return true;
      }
      // The position moves to the packet border first, because polling resets bufferPos_ to 0 and
      // the two must agree.
      virtualPosition_ = end;
      pollPacketLocked();
      start = end;
    }
    if (target >= start) {
      repositionLocked(target, start);
      moved = true;
    } else {
      // Backward through the consumed packets, newest first.
      uint64_t entryStart = start;
      size_t found = 0;
      for (size_t i = 1; i < backupPackets_.size(); ++i) {
        const uint64_t size = backupPackets_[i].size();
        // Keeps the unsigned subtraction below from wrapping. With a start of 1000 and older
        // packets of 300 and 400 bytes, they start at 700 and 300, so target 500 is found at index
        // 2.
        if (size > entryStart) break;
        entryStart -= size;
        if (target >= entryStart) {
          found = i;
          break;
        }
      }
      if (found == 0) return false;
      // The newer packets, the current one included, go back to the front of the queue in order.
      for (size_t i = 0; i < found; ++i) {
        packetDataSize_ += backupPackets_.front().size();
        ++packetCount_;
        // Newest first, each older packet goes in front of the one before. The full size counts as
        // queued again, even for a partly read packet, and may exceed the limit; the producer then
        // waits until it is read down.
        packets_.push_front(std::move(backupPackets_.front()));
        backupPackets_.pop_front();
      }
      repositionLocked(target, entryStart);
      moved = true;
    }
  }
  if (moved) roomReady_.notify_all();
  return moved;
}

uint64_t OvNetworkPacketManager::packetCount() {
  std::lock_guard lock(guard_);
  return packetCount_;
}

uint64_t OvNetworkPacketManager::packetDataSize() {
  std::lock_guard lock(guard_);
  return packetDataSize_;
}

bool OvNetworkPacketManager::waitForBlockedProducer(Clock::time_point deadline) {
  std::unique_lock lock(guard_);
  return roomReady_.wait_until(lock, deadline, [&] { return blockedProducers_ > 0; });
}
