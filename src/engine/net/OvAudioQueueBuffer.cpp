/*
 * Hands converted audio from a pushing thread to a reading thread through a deque guarded by one
 * mutex: blocks enter at the front and leave at the back. Emptied blocks move to a spare list,
 * from which the next push takes its storage. Both sides report the block count to the callback
 * after releasing the mutex, so the callback may call back into the queue.
 */
#include "engine/net/OvAudioQueueBuffer.h"

#include <algorithm>
#include <cstring>

OvAudioQueueBuffer::OvAudioQueueBuffer(IOvAudioQueueCallback* callback, size_t lowMarkBlocks)
    : callback_(callback), lowMarkBlocks_(std::max<size_t>(lowMarkBlocks, 1)) {
  // Room for what the render thread hands back, so that it never allocates.
  spares_.reserve(lowMarkBlocks_ * 4);
}

void OvAudioQueueBuffer::push(const void* const* channelBuffers, uint32_t bytes, uint32_t channelCount) {
  if (!channelBuffers || bytes == 0 || channelCount == 0) return;
  OvQueueData block;
  {
    // The lock covers only taking a spare; the copying below runs unlocked, so the reading thread
    // does not wait for it.
    std::lock_guard lock(mutex_);
    if (!spares_.empty()) {
      block = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  block.channels.resize(channelCount);
  for (uint32_t c = 0; c < channelCount; ++c) {
    const auto* from = static_cast<const uint8_t*>(channelBuffers[c]);
    block.channels[c].assign(from, from + bytes);
  }
  // A recycled block still carries the counts of its last use, so both are set again.
  block.bytes = bytes;
  block.offset = 0;
  size_t count;
  {
    std::lock_guard lock(mutex_);
    blocks_.push_front(std::move(block));
    bytesQueued_ += bytes;
    count = blocks_.size();
  }
  if (count >= lowMarkBlocks_ && callback_) callback_->onQueueFull();
}

uint32_t OvAudioQueueBuffer::read(void* const* destinations, uint32_t bytes, uint32_t channelCount) {
  uint32_t copied = 0;
  size_t count;
  {
    std::lock_guard lock(mutex_);
    while (copied < bytes && !blocks_.empty()) {
      OvQueueData& oldest = blocks_.back();
      // A read may span blocks: with 100 bytes left in the oldest and 256 wanted, the first pass
      // copies 100 and the next takes up to 156 from the following block.
      const uint32_t n = std::min(bytes - copied, oldest.bytes - oldest.offset);
      for (uint32_t c = 0; c < channelCount; ++c) {
        if (!destinations || !destinations[c]) continue;
        auto* to = static_cast<uint8_t*>(destinations[c]) + copied;
        // A channel the block does not have gets silence, so the destination holds no stale bytes.
        if (c < oldest.channels.size())
          std::memcpy(to, oldest.channels[c].data() + oldest.offset, n);
        else
          std::memset(to, 0, n);
      }
      copied += n;
      oldest.offset += n;
      bytesQueued_ -= n;
      if (oldest.offset >= oldest.bytes) {
        // Staying within the reserved capacity (128 blocks for a low mark of 32) keeps push_back
        // from reallocating on the reading thread.
        if (spares_.size() < spares_.capacity()) spares_.push_back(std::move(oldest));
        blocks_.pop_back();
      }
    }
    count = blocks_.size();
  }
  if (count < lowMarkBlocks_ && callback_) callback_->onQueueLow();
  return copied;
}

void OvAudioQueueBuffer::clear() {
  {
    std::lock_guard lock(mutex_);
    while (!blocks_.empty()) {
      if (spares_.size() < spares_.capacity()) spares_.push_back(std::move(blocks_.back()));
      blocks_.pop_back();
    }
    bytesQueued_ = 0;
  }
  // Called even if the queue was already empty, so that converting resumes.
  if (callback_) callback_->onQueueLow();
}

size_t OvAudioQueueBuffer::blockCount() {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

uint64_t OvAudioQueueBuffer::bytesQueued() {
  std::lock_guard lock(mutex_);
  return bytesQueued_;
}
