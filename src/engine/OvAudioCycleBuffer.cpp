/*
 * Keeps several equally sized byte rings, one per buffer, that move in step under one shared read
 * position and one shared write position. Both positions count total bytes and are reduced modulo
 * mSize only to find an index, so their difference is the fill level and a full ring differs from
 * an empty one. Data enters through write, or by filling the memory at getWritePointer and then
 * calling commitWrite, and leaves through read. End markers store write positions, which read
 * reports once it has reached them.
 */
#include "engine/OvAudioCycleBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Guards programming errors only: stops with the failed condition, operation and source.
void check(bool condition, const char* expression, const char* function) {
  // Unlike the standard assert, this test stays active when NDEBUG is defined.
  if (condition) return;
  std::fprintf(stderr, "Assertion failed: (%s), function %s, file OvAudioCycleBuffer.\n", expression,
               function);
  std::abort();
}

}  // namespace

OvAudioCycleBuffer::OvAudioCycleBuffer(uint32_t frames, uint32_t bytesPerFrame, uint32_t bufferNum)
    : mBytesPerFrame(bytesPerFrame), mSize(0), mBufferNum(bufferNum) {
  // The product is taken in 64 bits so that an oversized request cannot wrap into range:
  // 1073741824 frames of 5 bytes would come out as 1073741824 in 32 bits.
  const uint64_t size = uint64_t(frames) * bytesPerFrame;
  check(size > 0 && size <= 0x7FFFFFFF && bufferNum > 0, "size > 0 && size < 2GiB && bufferNum > 0",
        "OvAudioCycleBuffer");
  mSize = uint32_t(size);
  // With the room reserved, emplace_back does not allocate, so a fresh block cannot be lost
  // between calloc and its owner.
  mBufferBlock.reserve(bufferNum);
  for (uint32_t b = 0; b < bufferNum; ++b) {
    auto* bytes = static_cast<uint8_t*>(std::calloc(mSize, 1));
    if (!bytes) throw std::bad_alloc();
    mBufferBlock.emplace_back(bytes);
  }
}

// The blocks come from calloc, so they must go back through free, not delete.
void OvAudioCycleBuffer::FreeBytes::operator()(uint8_t* p) const noexcept { std::free(p); }

// Takes what fits and returns that count in bytes per buffer, possibly 0. With mSize 100, write
// position 90 and read position 40, a write of 30 copies 10 bytes at index 90, then 20 at index 0,
// and leaves the position at 120.
uint32_t OvAudioCycleBuffer::write(const void* const* buffers, uint32_t bytes, uint32_t bufferNum) {
  check(bufferNum == mBufferBlock.size(), "bufferNum == mBufferBlock.size()", "write");
  const uint32_t amount = std::min(bytes, getRemainingBufferSize());
  uint32_t done = 0;
  while (done < amount) {
    const uint32_t index = uint32_t(mWritePosition % mSize);
    const uint32_t piece = std::min(mSize - index, amount - done);
    for (uint32_t b = 0; b < mBufferNum; ++b)
      std::memcpy(mBufferBlock[b].get() + index, static_cast<const uint8_t*>(buffers[b]) + done, piece);
    // Moves only after every buffer has its piece, since they all share this position.
    mWritePosition += piece;
    done += piece;
  }
  return amount;
}

uint32_t OvAudioCycleBuffer::read(void* const* buffers, uint32_t bytes, uint32_t bufferNum, bool* reachedEnd) {
  check(bufferNum == mBufferBlock.size(), "bufferNum == mBufferBlock.size()", "read");
  const uint32_t amount = std::min(bytes, getAvailableBufferSize());
  uint32_t done = 0;
  while (done < amount) {
    const uint32_t index = uint32_t(mReadPosition % mSize);
    const uint32_t piece = std::min(mSize - index, amount - done);
    for (uint32_t b = 0; b < mBufferNum; ++b)
      std::memcpy(static_cast<uint8_t*>(buffers[b]) + done, mBufferBlock[b].get() + index, piece);
    mReadPosition += piece;
    done += piece;
  }
  if (reachedEnd) {
    *reachedEnd = false;
    // Markers are in ascending order, so counting stops at the first one still ahead. A marker
    // equal to the read position counts as reached, even if this call copied nothing, and several
    // passed together give a single true. Without a reachedEnd pointer they stay queued for a
    // later read.
    size_t passed = 0;
    while (passed < mEndMarkers.size() && mEndMarkers[passed] <= mReadPosition) ++passed;
    if (passed > 0) {
      mEndMarkers.erase(mEndMarkers.begin(), mEndMarkers.begin() + std::ptrdiff_t(passed));
      *reachedEnd = true;
    }
  }
  return amount;
}

// The smaller of the distance to the physical end and the free space: with mSize 100, write
// position 90 and read position 40, that is 10, although 50 bytes are free.
uint32_t OvAudioCycleBuffer::getContiguousWritableSize() const {
  return std::min(mSize - uint32_t(mWritePosition % mSize), getRemainingBufferSize());
}

uint8_t* OvAudioCycleBuffer::getWritePointer(uint32_t buffer) {
  check(buffer < mBufferBlock.size(), "buffer < mBufferBlock.size()", "getWritePointer");
  return mBufferBlock[buffer].get() + mWritePosition % mSize;
}

// Call once after all buffers are filled, because it advances the position for all of them. The
// limit is the contiguous size, as the pointer handed out does not wrap.
void OvAudioCycleBuffer::commitWrite(uint32_t bytes) {
  check(bytes <= getContiguousWritableSize(), "bytes <= getContiguousWritableSize()", "commitWrite");
  mWritePosition += bytes;
}

uint32_t OvAudioCycleBuffer::getAvailableBufferSize() const {
  const uint32_t result = uint32_t(mWritePosition - mReadPosition);
  // A read position ahead of the write position shows up here: a difference of -4 becomes
  // 4294967292, which is negative as int32_t.
  check(int32_t(result) >= 0, "(int32_t)result >= 0", "getAvailableBufferSize");
  return result;
}

uint32_t OvAudioCycleBuffer::getRemainingBufferSize() const {
  const uint32_t result = mSize - getAvailableBufferSize();
  check(int32_t(result) >= 0, "(int32_t)result >= 0", "getRemainingBufferSize");
  return result;
}

uint32_t OvAudioCycleBuffer::getAvailableFrames() const {
  // An incomplete frame is not counted: 10 bytes at 4 bytes per frame give 2.
  return mBytesPerFrame == 0 ? 0 : getAvailableBufferSize() / mBytesPerFrame;
}

void OvAudioCycleBuffer::markEnd() {
  // Write positions never decrease between clears, so comparing with the last marker is enough to
  // drop a duplicate.
  if (!mEndMarkers.empty() && mEndMarkers.back() == mWritePosition) return;
  mEndMarkers.push_back(mWritePosition);
}

void OvAudioCycleBuffer::clear(bool zeroFill) {
  mReadPosition = 0;
  mWritePosition = 0;
  // Markers hold positions from before the reset and would otherwise report an end in the middle
  // of new data.
  mEndMarkers.clear();
  if (zeroFill)
    for (auto& buffer : mBufferBlock) std::memset(buffer.get(), 0, mSize);
}
