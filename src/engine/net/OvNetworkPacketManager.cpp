#include "engine/net/OvNetworkPacketManager.h"

#include <algorithm>
#include <cstring>

OvNetworkPacketManager::OvNetworkPacketManager(uint64_t position, uint64_t queueLimitBytes)
    : queueLimitBytes_(std::max<uint64_t>(queueLimitBytes, 1)), virtualPosition_(position) {}

void OvNetworkPacketManager::appendLocked(Packet&& packet) {
  packetDataSize_ += packet.size();
  ++packetCount_;
  packets_.push_back(std::move(packet));
}

bool OvNetworkPacketManager::addPacket(Packet&& packet) {
  if (packet.empty()) return true;
  {
    std::lock_guard lock(guard_);
    if (!hasRoomLocked()) return false;
    appendLocked(std::move(packet));
  }
  changed_.notify_all();
  return true;
}

bool OvNetworkPacketManager::addPacketWaiting(Packet&& packet, const std::function<bool()>& abandon) {
  if (packet.empty()) return true;
  {
    std::unique_lock lock(guard_);
    if (!hasRoomLocked()) {
      ++blockedProducers_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return hasRoomLocked() || abandon(); });
      --blockedProducers_;
      if (!hasRoomLocked()) return false;
    }
    appendLocked(std::move(packet));
  }
  changed_.notify_all();
  return true;
}

bool OvNetworkPacketManager::pollPacketLocked() {
  if (packets_.empty()) return false;
  Packet packet = std::move(packets_.front());
  packets_.pop_front();
  --packetCount_;
  packetDataSize_ -= packet.size();
  addBackupPacketLocked(std::move(packet));
  hasCurrent_ = true;
  bufferPos_ = 0;
  return true;
}

void OvNetworkPacketManager::addBackupPacketLocked(Packet&& packet) {
  backupPackets_.push_front(std::move(packet));
  if (backupPackets_.size() > kBackupPacketCount) backupPackets_.pop_back();
}

uint64_t OvNetworkPacketManager::readBuffer(void* buffer, uint64_t length, bool* eof) {
  uint64_t copied = 0;
  {
    std::lock_guard lock(guard_);
    if (length > 0 && !eof_) {
      auto* out = static_cast<uint8_t*>(buffer);
      while (copied < length) {
        if (!hasCurrent_ && !pollPacketLocked()) break;
        const Packet& current = backupPackets_.front();
        uint64_t n = std::min<uint64_t>(length - copied, current.size() - bufferPos_);
        if (lastPositionValue_ != kUnknownPosition)
          n = std::min<uint64_t>(n, lastPositionValue_ > virtualPosition_ ? lastPositionValue_ - virtualPosition_ : 0);
        std::memcpy(out + copied, current.data() + bufferPos_, size_t(n));
        copied += n;
        bufferPos_ += n;
        virtualPosition_ += n;
        if (bufferPos_ >= current.size()) hasCurrent_ = false;
        if (virtualPosition_ >= lastPositionValue_) break;  // nothing is delivered past the size
      }
      if (lastPositionValue_ != kUnknownPosition && virtualPosition_ >= lastPositionValue_) eof_ = true;
    }
    if (eof) *eof = eof_;
  }
  if (copied > 0) changed_.notify_all();  // room for a waiting producer
  return copied;
}

bool OvNetworkPacketManager::waitForPackets(Clock::time_point deadline, const std::function<bool()>& stop) {
  std::unique_lock lock(guard_);
  return changed_.wait_until(lock, deadline, [&] { return !packets_.empty() || stop(); });
}

void OvNetworkPacketManager::notify() {
  { std::lock_guard lock(guard_); }
  changed_.notify_all();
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
    packets_.clear();
    backupPackets_.clear();
    packetCount_ = 0;
    packetDataSize_ = 0;
    hasCurrent_ = false;
    bufferPos_ = 0;
    eof_ = false;
    virtualPosition_ = position;
  }
  changed_.notify_all();
}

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
        if (target != end) return false;
        // Exactly at the end of the data received: the next bytes continue from here.
        repositionLocked(target, start);
        return true;
      }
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
        packets_.push_front(std::move(backupPackets_.front()));
        backupPackets_.pop_front();
      }
      repositionLocked(target, entryStart);
      moved = true;
    }
  }
  if (moved) changed_.notify_all();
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
  return changed_.wait_until(lock, deadline, [&] { return blockedProducers_ > 0; });
}
