#include "library/db/RowArena.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

namespace {

// Blocks given back by dropped arenas, for the next ones.
struct BlockPool {
  std::mutex lock;
  std::vector<void*> blocks;

  static BlockPool& shared() {
    static BlockPool* pool = new BlockPool;  // never destroyed: arenas may die at exit
    return *pool;
  }
  void* take() {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!blocks.empty()) {
        void* block = blocks.back();
        blocks.pop_back();
        return block;
      }
    }
    return ::operator new(RowArena::kBlockBytes);
  }
  void give(const std::vector<void*>& given) {
    size_t kept = 0;
    {
      std::lock_guard<std::mutex> guard(lock);
      while (kept < given.size() && blocks.size() < RowArena::kPoolBlocks)
        blocks.push_back(given[kept++]);
    }
    for (size_t i = kept; i < given.size(); ++i) ::operator delete(given[i]);
  }
};

constexpr size_t kLargeBytes = RowArena::kBlockBytes / 8;
// The first blocks of an arena, before it draws on the pool.
constexpr size_t kLeadBlockBytes[] = {16 * 1024, 128 * 1024};

// Room for one more, growing geometrically, so that the push that follows cannot throw.
template <class Vector>
void makeRoomForOne(Vector& vector) {
  if (vector.size() == vector.capacity()) vector.reserve(std::max<size_t>(16, 2 * vector.size()));
}

}  // namespace

RowArena::~RowArena() {
  for (const Made& row : made_) row.destroy(row.object);
}

size_t RowArena::pooledBlocks() {
  BlockPool& pool = BlockPool::shared();
  std::lock_guard<std::mutex> guard(pool.lock);
  return pool.blocks.size();
}

RowArena::Memory::~Memory() {
  BlockPool::shared().give(blocks_);
  for (const auto& [pointer, alignment] : apart_)
    ::operator delete(pointer, std::align_val_t(alignment));
}

void* RowArena::Memory::do_allocate(size_t bytes, size_t alignment) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto allocateApart = [&](size_t size, size_t align) {
    makeRoomForOne(apart_);
    void* pointer = ::operator new(size, std::align_val_t(align));
    apart_.emplace_back(pointer, align);
    return static_cast<char*>(pointer);
  };
  if (bytes > kLargeBytes || alignment > alignof(std::max_align_t))
    return allocateApart(bytes, alignment);
  const auto aligned = [&](char* at) {
    const auto address = reinterpret_cast<uintptr_t>(at);
    return at + ((alignment - address % alignment) % alignment);
  };
  char* start = next_ ? aligned(next_) : nullptr;
  if (!start || static_cast<size_t>(end_ - start) < bytes) {
    // A short list keeps to a few small blocks of its own; a long one goes on in pooled ones.
    size_t size = kBlockBytes;
    char* block = nullptr;
    if (leadBlocks_ < std::size(kLeadBlockBytes) && bytes <= kLeadBlockBytes[leadBlocks_]) {
      size = kLeadBlockBytes[leadBlocks_++];
      block = allocateApart(size, alignof(std::max_align_t));
    } else {
      makeRoomForOne(blocks_);
      block = static_cast<char*>(BlockPool::shared().take());
      blocks_.push_back(block);
    }
    next_ = block;
    end_ = block + size;
    start = aligned(next_);
  }
  next_ = start + bytes;
  return start;
}
