/*
 * Moves blocks through a ring under one mutex: push fills the slot count_ places past head_, pop
 * swaps out the one at head_, and count_ decides when either side sleeps or wakes the other.
 */
#include "engine/output/OvOfflineBlockQueue.h"

#include <algorithm>
#include <utility>

bool OvOfflineBlockQueue::push(uint32_t frames, const OvAudioBufferList* buffers) {
  std::unique_lock lock(mutex_);
  if (count_ == slots_.size()) notFull_.wait(lock, [&] { return closed_ || count_ <= slots_.size() - wakeBlocks_; });
  if (closed_) return false;
  Block& block = slots_[(head_ + count_) % slots_.size()];
  block.frames = frames;
  const uint32_t channels = buffers ? buffers->mNumberBuffers : 0;
  block.channels.resize(channels);
  for (uint32_t i = 0; i < channels; ++i) {
    const auto* data = static_cast<const float*>(buffers->mBuffers[i].mData);
    // A buffer shorter than frames gives a shorter channel, while block.frames keeps the full
    // number.
    const uint32_t count = std::min<uint32_t>(frames, buffers->mBuffers[i].mDataByteSize / sizeof(float));
    block.channels[i].assign(data, data + count);
  }
  // Equality is enough because count_ moves by one: with 16 slots the mark is 4, so the fourth
  // push wakes a consumer that slept at 0.
  if (++count_ == wakeBlocks_) notEmpty_.notify_one();
  return true;
}

bool OvOfflineBlockQueue::pop(Block& block) {
  std::unique_lock lock(mutex_);
  if (count_ == 0) notEmpty_.wait(lock, [&] { return closed_ || count_ >= wakeBlocks_; });
  if (count_ == 0) return false;
  // The caller's old storage goes back into the slot for the next push.
  std::swap(block, slots_[head_]);
  head_ = (head_ + 1) % slots_.size();
  if (--count_ == slots_.size() - wakeBlocks_) notFull_.notify_one();
  return true;
}

void OvOfflineBlockQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  notFull_.notify_all();
  notEmpty_.notify_all();
}

size_t OvOfflineBlockQueue::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}
