// Buffers of earlier whole lists, kept for the next ones: a list's buffers take megabytes,
// which the allocator gives back to the system once freed, so that every list faulted their
// pages in anew, one by one (on a virtual machine a good part of a whole list's time).
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

template <class Buffer>
class BufferPool {
 public:
  static BufferPool& shared() {
    static BufferPool* pool = new BufferPool;  // never destroyed: lists may end at exit
    return *pool;
  }
  // An empty buffer with room for `count` elements: the smallest kept one that has it, else
  // the largest (grown here), so that lists of several sizes each find theirs.
  Buffer take(size_t count) {
    Buffer buffer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      size_t best = buffers_.size();
      for (size_t i = 0; i < buffers_.size(); ++i) {
        const size_t room = buffers_[i].capacity();
        if (best == buffers_.size()) {
          best = i;
          continue;
        }
        const size_t bestRoom = buffers_[best].capacity();
        const bool fits = room >= count, bestFits = bestRoom >= count;
        if (fits != bestFits ? fits : (fits ? room < bestRoom : room > bestRoom)) best = i;
      }
      if (best < buffers_.size()) {
        buffer = std::move(buffers_[best]);
        buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(best));
        keptBytes_ -= bytesOf(buffer);
      }
    }
    buffer.reserve(count);
    return buffer;
  }
  void give(Buffer&& buffer) noexcept {
    buffer.clear();
    const size_t bytes = bytesOf(buffer);
    std::lock_guard<std::mutex> guard(lock_);
    // Small ones cost little to make anew.
    if (bytes < kMinKeptBytes || keptBytes_ + bytes > kMaxKeptBytes || buffers_.size() == buffers_.capacity())
      return;  // freed with `buffer`
    buffers_.push_back(std::move(buffer));
    keptBytes_ += bytes;
  }

 private:
  static constexpr size_t kMinKeptBytes = size_t{64} << 10;
  static constexpr size_t kMaxKeptBytes = size_t{32} << 20;
  BufferPool() { buffers_.reserve(64); }
  static size_t bytesOf(const Buffer& buffer) { return buffer.capacity() * sizeof(typename Buffer::value_type); }

  std::mutex lock_;
  std::vector<Buffer> buffers_;
  size_t keptBytes_ = 0;
};
