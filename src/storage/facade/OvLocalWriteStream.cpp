#include "storage/facade/OvLocalWriteStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::shared_ptr<OvLocalWriteStream> OvLocalWriteStream::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return nullptr;
  return std::shared_ptr<OvLocalWriteStream>(new OvLocalWriteStream(path, fd));
}

void OvLocalWriteStream::close() {
  if (fd_ < 0) return;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
}

uint64_t OvLocalWriteStream::write(uint64_t count, const void* buffer) {
  if (fd_ < 0 || failed_) return 0;
  const auto* in = static_cast<const char*>(buffer);
  uint64_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_, in + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    written += uint64_t(n);
  }
  position_ += written;
  size_ = std::max(size_, position_);
  return written;
}

uint64_t OvLocalWriteStream::seek(int64_t offset, int32_t origin) {
  if (fd_ < 0) return kOvFileFailed;
  int64_t target = origin == kOvFileSeekCurrent ? int64_t(position_) + offset
                   : origin == kOvFileSeekEnd   ? int64_t(size_) + offset
                                                : offset;
  target = std::clamp<int64_t>(target, 0, int64_t(size_));
  if (::lseek(fd_, off_t(target), SEEK_SET) < 0) return kOvFileFailed;
  position_ = uint64_t(target);
  return 0;
}

bool OvLocalWriteStream::finish() {
  const bool wasOpen = fd_ >= 0;
  close();
  return wasOpen && !failed_;
}

void OvLocalWriteStream::discard() {
  close();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}
