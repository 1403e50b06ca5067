/*
 * Serves reads at an offset from memory, a file descriptor or a seekable reader. Each readAt clips
 * the count to the source's size and may return less than asked, which readExactly and bytesAt
 * turn into all or nothing. The file source copies from one of its two memory windows when that
 * window holds the whole range, and otherwise goes to the descriptor.
 */
#include "library/metadata/TagSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/io/IOvFileReader.h"

std::vector<uint8_t> TagSource::bytesAt(uint64_t offset, size_t count) {
  // Tested before allocating, so an oversized count never sizes the vector, and by subtraction, so
  // offset + count cannot wrap.
  if (offset > size() || count > size() - offset) return {};
  std::vector<uint8_t> bytes(count);
  if (!readExactly(offset, bytes.data(), count)) return {};
  return bytes;
}

size_t MemoryTagSource::readAt(uint64_t offset, void* destination, size_t count) {
  if (offset >= length_) return 0;
  const size_t n = size_t(std::min<uint64_t>(count, length_ - offset));
  if (n) std::memcpy(destination, bytes_ + offset, n);
  return n;
}

FileTagSource::~FileTagSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileTagSource::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = uint64_t(st.st_size);
  head_.resize(size_t(std::min<uint64_t>(size_, kHeadBytes)));
  // Shrinks to the bytes really read, so that readAt never serves the zero fill as file content.
  head_.resize(pread(0, head_.data(), head_.size()));
  return true;
}

size_t FileTagSource::pread(uint64_t offset, void* destination, size_t count) const {
  size_t done = 0;
  // pread may return less than asked or be interrupted, so it repeats until the count is met, the
  // file ends or an error occurs.
  while (done < count) {
    const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(destination) + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t FileTagSource::readAt(uint64_t offset, void* destination, size_t count) {
  if (fd_ < 0 || offset >= size_) return 0;
  count = size_t(std::min<uint64_t>(count, size_ - offset));
  // A range that crosses the window's end is not split: 100 bytes at 65500 end past 65536 and all
  // come from elsewhere.
  if (offset + count <= head_.size()) {
    std::memcpy(destination, head_.data() + offset, count);
    return count;
  }
  if (offset >= keptOffset_ && offset + count <= keptOffset_ + kept_.size()) {
    std::memcpy(destination, kept_.data() + (offset - keptOffset_), count);
    return count;
  }
  return pread(offset, destination, count);
}

void FileTagSource::keep(uint64_t offset, size_t count) {
  if (fd_ < 0 || offset >= size_) return;
  count = size_t(std::min<uint64_t>(count, size_ - offset));
  // The head already holds this range, so an earlier kept window is left in place.
  if (offset + count <= head_.size()) return;
  kept_.resize(count);
  keptOffset_ = offset;
  kept_.resize(pread(offset, kept_.data(), count));
}

ReaderTagSource::ReaderTagSource(IOvFileReader& reader) : reader_(reader), size_(reader.getFileSize()) {}

size_t ReaderTagSource::readAt(uint64_t offset, void* destination, size_t count) {
  // Seeks each time, because the borrowed reader's position is wherever its last use left it.
  if (offset >= size_ || !reader_.seek(int64_t(offset), 0)) return 0;
  count = size_t(std::min<uint64_t>(count, size_ - offset));
  return size_t(reader_.read(count, destination));
}
