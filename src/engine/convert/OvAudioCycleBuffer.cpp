#include "engine/convert/OvAudioCycleBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Guards programming errors only: stops with the failed condition, operation and source.
void check(bool condition, const char* expression, const char* function) {
  if (condition) return;
  std::fprintf(stderr, "Assertion failed: (%s), function %s, file OvAudioCycleBuffer.\n", expression,
               function);
  std::abort();
}

// Buffers of rings that were destroyed, kept for the next ring of the same size: a player
// makes a ring per track, and every fresh page costs a fault on its first write (several
// per cent of decoding a file), far more than clearing a kept buffer.
class FreedBuffers {
 public:
  static constexpr size_t kMaxBuffers = 16;
  static constexpr size_t kMaxBytes = size_t(32) << 20;

  // A kept buffer of exactly that size (zero-filled), or null.
  uint8_t* take(size_t bytes) {
    uint8_t* found = nullptr;
    {
      std::lock_guard lock(mutex_);
      for (size_t i = kept_.size(); i-- > 0;) {
        if (kept_[i].bytes != bytes) continue;
        found = kept_[i].data;
        keptBytes_ -= bytes;
        kept_.erase(kept_.begin() + std::ptrdiff_t(i));
        break;
      }
    }
    if (found) std::memset(found, 0, bytes);
    return found;
  }

  // Keeps the buffer, dropping the oldest kept ones for room; frees what cannot be kept.
  void give(uint8_t* data, size_t bytes) noexcept {
    std::array<uint8_t*, kMaxBuffers + 1> release{};
    size_t releaseCount = 0;
    {
      std::lock_guard lock(mutex_);
      if (bytes > kMaxBytes) {
        release[releaseCount++] = data;
      } else {
        while (!kept_.empty() && (kept_.size() >= kMaxBuffers || keptBytes_ + bytes > kMaxBytes)) {
          release[releaseCount++] = kept_.front().data;
          keptBytes_ -= kept_.front().bytes;
          kept_.erase(kept_.begin());
        }
        kept_.push_back({data, bytes});
        keptBytes_ += bytes;
      }
    }
    for (size_t i = 0; i < releaseCount; ++i) std::free(release[i]);
  }

  // Never destroyed: rings may be released during static destruction.
  FreedBuffers() { kept_.reserve(kMaxBuffers); }

  static FreedBuffers& shared() {
    static FreedBuffers* const instance = new FreedBuffers;
    return *instance;
  }

 private:
  struct Kept {
    uint8_t* data;
    size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Kept> kept_;  // oldest first
  size_t keptBytes_ = 0;
};

// Maps a fresh buffer's pages in one call: the ring fills all of them soon, and a fault per page
// on its first write costs far more, on a virtual machine most of all. Best effort: a kernel
// without it leaves the pages to fault in as before.
void populate(uint8_t* bytes, size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (uintptr_t(bytes) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(bytes) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)bytes;
  (void)size;
#endif
}

}  // namespace

OvAudioCycleBuffer::OvAudioCycleBuffer(uint32_t frames, uint32_t bytesPerFrame, uint32_t bufferNum)
    : mBytesPerFrame(bytesPerFrame), mSize(0), mBufferNum(bufferNum) {
  const uint64_t size = uint64_t(frames) * bytesPerFrame;
  check(size > 0 && size <= 0x7FFFFFFF && bufferNum > 0, "size > 0 && size < 2GiB && bufferNum > 0",
        "OvAudioCycleBuffer");
  mSize = uint32_t(size);
  mBufferBlock.reserve(bufferNum);
  for (uint32_t b = 0; b < bufferNum; ++b) {
    uint8_t* bytes = FreedBuffers::shared().take(mSize);
    if (!bytes) {
      bytes = static_cast<uint8_t*>(std::calloc(mSize, 1));
      if (!bytes) throw std::bad_alloc();
      populate(bytes, mSize);
    }
    mBufferBlock.emplace_back(bytes, FreeBytes{mSize});
  }
}

void OvAudioCycleBuffer::FreeBytes::operator()(uint8_t* p) const noexcept {
  if (p) FreedBuffers::shared().give(p, bytes);
}

uint32_t OvAudioCycleBuffer::write(const void* const* buffers, uint32_t bytes, uint32_t bufferNum) {
  check(bufferNum == mBufferBlock.size(), "bufferNum == mBufferBlock.size()", "write");
  const uint32_t amount = std::min(bytes, getRemainingBufferSize());
  uint32_t done = 0;
  while (done < amount) {
    const uint32_t index = uint32_t(mWritePosition % mSize);
    const uint32_t piece = std::min(mSize - index, amount - done);
    for (uint32_t b = 0; b < mBufferNum; ++b)
      std::memcpy(mBufferBlock[b].get() + index, static_cast<const uint8_t*>(buffers[b]) + done, piece);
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
    size_t passed = 0;
    while (passed < mEndMarkers.size() && mEndMarkers[passed] <= mReadPosition) ++passed;
    if (passed > 0) {
      mEndMarkers.erase(mEndMarkers.begin(), mEndMarkers.begin() + std::ptrdiff_t(passed));
      *reachedEnd = true;
    }
  }
  return amount;
}

uint32_t OvAudioCycleBuffer::getContiguousWritableSize() const {
  return std::min(mSize - uint32_t(mWritePosition % mSize), getRemainingBufferSize());
}

uint8_t* OvAudioCycleBuffer::getWritePointer(uint32_t buffer) {
  check(buffer < mBufferBlock.size(), "buffer < mBufferBlock.size()", "getWritePointer");
  return mBufferBlock[buffer].get() + mWritePosition % mSize;
}

void OvAudioCycleBuffer::commitWrite(uint32_t bytes) {
  check(bytes <= getContiguousWritableSize(), "bytes <= getContiguousWritableSize()", "commitWrite");
  mWritePosition += bytes;
}

uint32_t OvAudioCycleBuffer::getAvailableBufferSize() const {
  const uint32_t result = uint32_t(mWritePosition - mReadPosition);
  check(int32_t(result) >= 0, "(int32_t)result >= 0", "getAvailableBufferSize");
  return result;
}

uint32_t OvAudioCycleBuffer::getRemainingBufferSize() const {
  const uint32_t result = mSize - getAvailableBufferSize();
  check(int32_t(result) >= 0, "(int32_t)result >= 0", "getRemainingBufferSize");
  return result;
}

uint32_t OvAudioCycleBuffer::getAvailableFrames() const {
  return mBytesPerFrame == 0 ? 0 : getAvailableBufferSize() / mBytesPerFrame;
}

void OvAudioCycleBuffer::markEnd() {
  if (!mEndMarkers.empty() && mEndMarkers.back() == mWritePosition) return;
  mEndMarkers.push_back(mWritePosition);
}

bool OvAudioCycleBuffer::unmarkEnd() {
  if (!endsAtWritePosition()) return false;
  mEndMarkers.pop_back();
  return true;
}

void OvAudioCycleBuffer::clear(bool zeroFill) {
  mReadPosition = 0;
  mWritePosition = 0;
  mEndMarkers.clear();
  if (zeroFill)
    for (auto& buffer : mBufferBlock) std::memset(buffer.get(), 0, mSize);
}
