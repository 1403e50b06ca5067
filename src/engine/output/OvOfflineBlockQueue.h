// A bounded, blocking hand-off of offline-rendered blocks from the pump thread to a consumer thread.
// push() copies a block and waits while the queue is full, so a slow consumer paces the pump;
// pop() waits for a block. close() releases both sides: push then drops blocks, and pop returns
// false once the queue has drained.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/pcm/OvAudioBufferList.h"

class OvOfflineBlockQueue {
 public:
  struct Block {
    uint32_t frames = 0;
    std::vector<std::vector<float>> channels;
  };

  explicit OvOfflineBlockQueue(size_t capacityBlocks) : capacity_(capacityBlocks ? capacityBlocks : 1) {}
  OvOfflineBlockQueue(const OvOfflineBlockQueue&) = delete;
  OvOfflineBlockQueue& operator=(const OvOfflineBlockQueue&) = delete;

  // Copies the block; blocks while the queue is full. False when closed.
  bool push(uint32_t frames, const OvAudioBufferList* buffers);
  // Waits for the oldest block; false once closed and empty.
  bool pop(Block& block);
  void close();
  size_t size() const;

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<Block> blocks_;
  bool closed_ = false;
};
