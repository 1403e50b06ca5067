/*
 * Serves reads from blocks that start at multiples of the block size. read() first uses up the
 * private copy of the current block, then gets each further block from fetchBlock(), which looks
 * in the cache before it asks the handle. The reader's position is separate from the handle's,
 * which moves only when a block is missing from the cache.
 */
#include "engine/io/OvBufferedReader.h"

#include <algorithm>
#include <cstring>

#include "engine/io/OvFileHandle.h"

OvBufferedReader::OvBufferedReader(OvFileRef handle, uint64_t blockBytes, uint32_t blockCapacity)
    : handle_(std::move(handle)),
      blockBytes_(std::max<uint64_t>(blockBytes, 1)),
      blockCapacity_(std::max<uint32_t>(blockCapacity, 1)) {
  fileSize_ = OvFileSize(handle_);
}

OvBufferedReader::~OvBufferedReader() { close(); }

// The size is kept, but getFileSize() reports 0 once the handle is gone.
void OvBufferedReader::forget() {
  handle_.reset();
  lru_.clear();
  index_.clear();
  current_.clear();
  currentStart_ = 0;
  position_ = 0;
}

void OvBufferedReader::detach() { forget(); }

void OvBufferedReader::close() {
  if (!handle_) return;
  OvFileClose(handle_);
  forget();
}

// The returned pointer holds until the next fetch. Null means the seek failed; an empty block
// means nothing was read.
const OvBufferedReader::Block* OvBufferedReader::fetchBlock(uint64_t start) {
  if (auto it = index_.find(start); it != index_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    return &lru_.front().second;
  }
  // Blocks fetched in sequence find the handle already in place and skip the seek.
  if (OvFileTell(handle_) != start && OvFileSeek(handle_, int64_t(start), kOvFileSeekSet) != 0) return nullptr;
  scratch_.resize(blockBytes_);
  const uint64_t got = OvFileRead(handle_, blockBytes_, scratch_.data());
  scratch_.resize(got);
  if (got == 0) return &scratch_;  // not cached: a failed read is retried next time
  lru_.emplace_front(start, scratch_);
  index_[start] = lru_.begin();
  // Eviction follows insertion, so even at capacity 1 the block being returned stays.
  if (lru_.size() > blockCapacity_) {
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
  return &lru_.front().second;
}

uint64_t OvBufferedReader::read(uint64_t count, void* destination) {
  if (!handle_ || !destination) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  uint64_t copied = 0;
  if (!current_.empty() && position_ >= currentStart_ && position_ - currentStart_ < current_.size() &&
      currentStart_ == position_ / blockBytes_ * blockBytes_) {
    const uint64_t offset = position_ - currentStart_;
    const uint64_t n = std::min<uint64_t>(count, current_.size() - offset);
    std::memcpy(out, current_.data() + offset, n);
    copied += n;
    position_ += n;
  }
  while (copied < count) {
    // With 262144-byte blocks, position 300000 gives start 262144 and offset 37856.
    const uint64_t start = position_ / blockBytes_ * blockBytes_;
    const Block* block = fetchBlock(start);
    if (!block) break;
    const uint64_t offset = position_ - start;
    if (block->size() <= offset) break;
    const uint64_t n = std::min<uint64_t>(count - copied, block->size() - offset);
    std::memcpy(out + copied, block->data() + offset, n);
    copied += n;
    position_ += n;
    // True only for the block that completes the request, so one read copies at most one block
    // into current_.
    if (position_ - start < block->size()) {
      // Later reads inside this block need neither the cache nor the handle.
      current_ = *block;
      currentStart_ = start;
    }
  }
  return copied;
}

bool OvBufferedReader::seek(int64_t offset, int32_t origin) {
  if (!handle_) return false;
  int64_t target;
  switch (origin) {
    case kOvFileSeekSet: target = offset; break;
    case kOvFileSeekCurrent: target = int64_t(position_) + offset; break;
    // The size plus the offset: the size alone would leave a reader seeking back from the end (a
    // tag in the last 128 bytes) at the end, reading nothing.
    case kOvFileSeekEnd: target = std::clamp<int64_t>(int64_t(fileSize_) + offset, 0, int64_t(fileSize_)); break;
    default: target = 0; break;
  }
  if (target < 0) return false;
  // In a 1000-byte file, -128 from the end gives 872, and 5000 from the start gives 1000.
  position_ = std::min<uint64_t>(uint64_t(target), fileSize_);
  return true;
}
