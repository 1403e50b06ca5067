/*
 * Steers large allocations towards huge pages: one path fills a Data, the other hands out raw
 * memory, and both ask for the pages before anything is written to them. Sizes under
 * kLargeBufferBytes take the ordinary heap route.
 */
#include "platform/LargeBuffers.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

}  // namespace

void adviseHugePages(void* begin, size_t length) {
  if (length < kLargeBufferBytes) return;
  // The start rounds up and the end rounds down, so the advice stays inside the buffer: begin at 3
  // MiB with length 4 MiB covers 4 to 6 MiB.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + length) & ~(kHugePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

Data copyLargeData(const uint8_t* bytes, size_t length) {
  Data out;
  if (length >= kLargeBufferBytes) {
    // Reserved, not yet touched: the advice comes before the copy faults the pages in.
    out.reserve(length);
    adviseHugePages(out.data(), length);
  }
  out.assign(bytes, bytes + length);
  return out;
}

LargeBuffer::LargeBuffer(size_t size) : size_(size) {
  if (size >= kLargeBufferBytes) {
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) {
      data_ = static_cast<uint8_t*>(mapping);
      mapped_ = true;
      adviseHugePages(data_, size);
      return;
    }
  }
  // Also reached when mmap fails; mapped_ is then still false, so the destructor picks delete[].
  data_ = new uint8_t[size ? size : 1];
}

LargeBuffer::~LargeBuffer() {
  if (mapped_)
    ::munmap(data_, size_);
  else
    delete[] data_;
}

}  // namespace platform
