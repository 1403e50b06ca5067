/*
 * Writes a new file under a temporary name in the destination's folder and renames it over the
 * destination in finish(). create() opens that folder once, and the temporary's creation, the
 * rename and the removal go through the same descriptor. A failed write or close sets failed_,
 * which sends finish() down the discard() path. settled_ ends the temporary's life, so the
 * destructor's discard() after a successful finish() removes nothing.
 */
#include "storage/facade/OvLocalWriteStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::shared_ptr<OvLocalWriteStream> OvLocalWriteStream::create(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return nullptr;
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return nullptr;
  // A link at the name is never written through, as the plain open refused it before.
  struct stat status {};
  // A name nothing has yet makes fstatat fail and passes; a folder, link or device at the name is
  // refused.
  if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
    return nullptr;
  std::string temporary;
  stagedname::Claim claim;
  const int fd = storagepath::createTemporaryBeside(folder.get(), &temporary, &claim);
  if (fd < 0) return nullptr;
  return std::shared_ptr<OvLocalWriteStream>(new OvLocalWriteStream(std::move(folder), temporary, std::move(claim), name, fd));
}

OvLocalWriteStream::~OvLocalWriteStream() { discard(); }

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
  // The position stays within the bytes written, so no hole can form: with size_ 100, -30 from the
  // end gives 70 and an offset of 500 gives 100.
  target = std::clamp<int64_t>(target, 0, int64_t(size_));
  if (::lseek(fd_, off_t(target), SEEK_SET) < 0) return kOvFileFailed;
  position_ = uint64_t(target);
  return 0;
}

bool OvLocalWriteStream::finish() {
  // Read before close() sets fd_ to -1. A stream closed earlier was not synced here, so it is
  // discarded even when its writes succeeded.
  const bool wasOpen = fd_ >= 0;
  // On disk before it takes the name: a crash then leaves the old file or the new one, whole.
  if (wasOpen && !failed_ && ::fsync(fd_) != 0) failed_ = true;
  close();
  if (!wasOpen || failed_ || settled_ || !storagepath::replaceEntry(folder_.get(), temporary_, name_)) {
    discard();
    return false;
  }
  settled_ = true;
  return true;
}

void OvLocalWriteStream::discard() {
  close();
  if (settled_) return;
  settled_ = true;
  ::unlinkat(folder_.get(), temporary_.c_str(), 0);
}
