#include "app/startup/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::atomic<InstanceLock::LockCall> lockCall{&::flock};

}  // namespace

InstanceLock::LockCall InstanceLock::exchangeLockCall(LockCall call) { return lockCall.exchange(call); }

InstanceLock::InstanceLock(fs::path home) : file_(canonicalHome(home) / kFileName) {}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  // Closing the last descriptor lets go of the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

fs::path InstanceLock::canonicalHome(const fs::path& home) {
  std::error_code ec;
  fs::path resolved = fs::canonical(home, ec);
  if (ec) return home.lexically_normal();
  return resolved;
}

InstanceLock::State InstanceLock::tryAcquire(std::string* error) {
  if (held_) return State::Acquired;
  if (fd_ < 0) {
    // Close-on-exec: a program the player starts (the browser) must not keep the lock alive.
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      if (error) *error = file_.string() + ": " + std::strerror(errno);
      return State::Failed;
    }
    // A second name (a hard link to another file) or a device: the truncation and the address
    // written below would land in something else.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      if (error) *error = file_.string() + ": not a plain file of its own";
      release();
      return State::Failed;
    }
  }
  int result;
  do result = lockCall.load()(fd_, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno == EWOULDBLOCK) return State::HeldElsewhere;
    // A file system that takes no locks (some network homes).
    if (error) *error = file_.string() + ": cannot be locked: " + std::strerror(errno);
    return State::Failed;
  }
  held_ = true;
  // What an ended holder published is no longer true; a later start waits for our own.
  if (::ftruncate(fd_, 0) != 0 && error) *error = file_.string() + ": " + std::strerror(errno);
  return State::Acquired;
}

bool InstanceLock::publish(const std::string& address) {
  if (!held_ || address.empty() || address.size() >= kMaxAddressBytes ||
      address.find('\n') != std::string::npos)
    return false;
  const std::string line = address + "\n";
  if (::ftruncate(fd_, 0) != 0) return false;
  // One write of a short line: a reader sees it whole or without its newline.
  ssize_t written;
  do written = ::pwrite(fd_, line.data(), line.size(), 0);
  while (written < 0 && errno == EINTR);
  return written == ssize_t(line.size());
}

std::string InstanceLock::published() const {
  const int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[kMaxAddressBytes];
    ssize_t n;
    do n = ::pread(fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) text.assign(buffer, size_t(n));
  }
  ::close(fd);
  const size_t end = text.find('\n');
  if (end == std::string::npos || end + 1 != text.size()) return {};
  text.resize(end);
  return text;
}
