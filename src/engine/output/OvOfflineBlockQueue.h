// A bounded, blocking hand-off of offline-rendered blocks from the pump thread to a consumer thread.
// push() copies a block into one of the queue's slots and waits while all are taken, so a slow
// consumer paces the pump; pop() waits for a block and hands it over by swapping storage with the
// caller's block, so that once every slot has been used nothing is allocated any more. close()
// releases both sides: push then drops blocks, and pop returns false once the queue has drained.
// Each side wakes the other a quarter of the slots at a time (a consumer that found the queue
// empty sleeps until a quarter is filled or the queue closes; a producer that found it full, until
// a quarter is free), so a fast consumer costs a wake-up per few blocks rather than per block.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/pcm/OvAudioBufferList.h"

class OvOfflineBlockQueue {
 public:
  struct Block {
    uint32_t frames = 0;
    std::vector<std::vector<float>> channels;
  };

  explicit OvOfflineBlockQueue(size_t capacityBlocks)
      : slots_(capacityBlocks ? capacityBlocks : 1), wakeBlocks_(std::max<size_t>(1, slots_.size() / 4)) {}
  OvOfflineBlockQueue(const OvOfflineBlockQueue&) = delete;
  OvOfflineBlockQueue& operator=(const OvOfflineBlockQueue&) = delete;

  // Copies the block; blocks while the queue is full. False when closed.
  bool push(uint32_t frames, const OvAudioBufferList* buffers);
  // Waits for the oldest block; false once closed and empty.
  bool pop(Block& block);
  void close();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::vector<Block> slots_;
  const size_t wakeBlocks_;
  size_t head_ = 0;  // oldest block
  size_t count_ = 0;
  bool closed_ = false;
};
