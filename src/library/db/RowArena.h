// Memory for the rows of one list. Rows and their texts are carved out of large blocks (a short
// list keeps to two small ones); each row handed out shares the arena's one reference count,
// and once the last of them is dropped the rows are destroyed in the order they were made and
// the blocks go back to a pool that the next list's arena draws on. So building and dropping a
// list of 100,000 songs costs a handful of allocations instead of half a million, walks memory
// in order instead of visiting each row at random, and a list built again does not fault its
// pages in anew.
//
// A row may outlive its list, but it keeps every row of its arena alive; copy a row that is
// kept for long. One thread at a time makes rows in an arena; rows may be changed and dropped
// anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// A row type whose destructor would only give memory back to the arena it was made in (its
// members are numbers and texts allocated there) may say so by specialising this: its rows are
// then dropped with the arena's blocks without being visited. Others are destroyed.
template <class T>
struct RowArenaDropsUnvisited : std::false_type {};

class RowArena : public std::enable_shared_from_this<RowArena> {
 public:
  static constexpr size_t kBlockBytes = 1 << 20;
  // What the pool keeps of the blocks given back, at most.
  static constexpr size_t kPoolBlocks = 128;

  static std::shared_ptr<RowArena> create() { return std::shared_ptr<RowArena>(new RowArena()); }
  RowArena(const RowArena&) = delete;
  RowArena& operator=(const RowArena&) = delete;
  ~RowArena();

  // Where the rows' texts are allocated.
  std::pmr::memory_resource* resource() { return &memory_; }

  // A row made here, sharing the arena's lifetime.
  template <class T, class... Args>
  std::shared_ptr<T> makeShared(Args&&... args) {
    if constexpr (RowArenaDropsUnvisited<T>::value) {
      T* row = new (memory_.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
      return std::shared_ptr<T>(shared_from_this(), row);
    } else {
      // Room to record it first, so that recording cannot fail once it is made.
      if (made_.size() == made_.capacity()) made_.reserve(std::max<size_t>(256, 2 * made_.size()));
      T* row = new (memory_.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
      // Its own destructor, not an override's: the row is a T.
      made_.push_back({row, [](void* object) { static_cast<T*>(object)->T::~T(); }});
      return std::shared_ptr<T>(shared_from_this(), row);
    }
  }

  // Blocks the pool holds now (for tests).
  static size_t pooledBlocks();

 private:
  // Bump allocation in pooled blocks; what would not fit a block well is allocated apart.
  class Memory : public std::pmr::memory_resource {
   public:
    ~Memory() override;

   private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void*, size_t, size_t) override {}  // given back with the arena
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
      return this == &other;
    }

    // Texts of listed rows may be changed on any thread, each row's by one at a time.
    std::mutex lock_;
    std::vector<void*> blocks_;                     // from the pool
    std::vector<std::pair<void*, size_t>> apart_;  // allocated apart, with their alignment
    size_t leadBlocks_ = 0;
    char* next_ = nullptr;
    char* end_ = nullptr;
  };
  struct Made {
    void* object;
    void (*destroy)(void*);
  };

  RowArena() = default;

  Memory memory_;
  std::vector<Made> made_;
};
