#include "engine/output/OvOfflineBlockQueue.h"

#include <algorithm>

bool OvOfflineBlockQueue::push(uint32_t frames, const OvAudioBufferList* buffers) {
  Block block;
  block.frames = frames;
  for (uint32_t i = 0; buffers && i < buffers->mNumberBuffers; ++i) {
    const auto* data = static_cast<const float*>(buffers->mBuffers[i].mData);
    const uint32_t count = std::min<uint32_t>(frames, buffers->mBuffers[i].mDataByteSize / sizeof(float));
    block.channels.emplace_back(data, data + count);
  }
  std::unique_lock lock(mutex_);
  notFull_.wait(lock, [&] { return closed_ || blocks_.size() < capacity_; });
  if (closed_) return false;
  blocks_.push_back(std::move(block));
  notEmpty_.notify_one();
  return true;
}

bool OvOfflineBlockQueue::pop(Block& block) {
  std::unique_lock lock(mutex_);
  notEmpty_.wait(lock, [&] { return closed_ || !blocks_.empty(); });
  if (blocks_.empty()) return false;
  block = std::move(blocks_.front());
  blocks_.pop_front();
  notFull_.notify_one();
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
  return blocks_.size();
}
