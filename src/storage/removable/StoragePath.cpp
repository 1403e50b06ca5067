/*
 * Turns URL paths into names, opens them beneath a root descriptor, and puts finished files in
 * place through a temporary name. components() yields the names that openBeneath() joins into a
 * relative path for openat2, where the kernel enforces the confinement. createTemporaryBeside()
 * and replaceEntry() are the two ends of a staged write: one makes the file under a spare name,
 * the other gives it its final one.
 */
#include "storage/removable/StoragePath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::reset() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // Cleared even when close fails: on Linux the number is already free by then, and a second close
  // could hit a descriptor another thread has just been given.
  fd_ = -1;
  return result;
}

namespace storagepath {

std::optional<std::vector<std::string>> components(std::string_view urlPath) {
  if (urlPath.empty() || urlPath.front() != '/') return std::nullopt;
  std::vector<std::string> names;
  size_t i = 0;
  while (i < urlPath.size()) {
    while (i < urlPath.size() && urlPath[i] == '/') ++i;
    size_t end = i;
    while (end < urlPath.size() && urlPath[end] != '/') ++end;
    // For "/Music//a.flac/" the last pass reaches the end of the string with end == i and adds
    // nothing, leaving {"Music", "a.flac"}.
    if (end > i) {
      const std::string_view name = urlPath.substr(i, end - i);
      if (name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
      names.emplace_back(name);
    }
    i = end;
  }
  return names;
}

std::string join(const std::vector<std::string>& names) {
  if (names.empty()) return "/";
  std::string path;
  for (const std::string& name : names) path += "/" + name;
  return path;
}

int openBeneath(int rootFd, const std::vector<std::string>& names, int flags, mode_t mode) {
  std::string relative = names.empty() ? "." : names.front();
  for (size_t i = 1; i < names.size(); ++i) relative += "/" + names[i];
  open_how how{};
  how.flags = uint64_t(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  long fd;
  // EAGAIN means the kernel could not rule out an escape because of a rename or mount racing with
  // the lookup; trying again is the remedy, as it is after a signal.
  do {
    fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EAGAIN || errno == EINTR));
  return int(fd);
}

bool isValidFatName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // DOS device names, with any extension, name a device rather than a file on the systems that
  // read the volume next.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  // "nul .tar.gz" is cut at its first dot to "nul ", loses the space and is refused as NUL.
  std::string upper(base);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return false;
  // The length test lets "COM10" through, and the digit range lets "COM0" through.
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' && upper[3] <= '9')
    return false;
  return true;
}

int createTemporaryBeside(int folderFd, std::string* name, stagedname::Claim* claim) {
  // One generator per thread, so concurrent writers need no lock; a name drawn twice is caught by
  // O_EXCL below and costs one of the 16 attempts.
  static thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char text[32];
    std::snprintf(text, sizeof text, ".ovpart-%08x", unsigned(random()));
    // Claimed before it exists: a listing in the meantime must not take it for a leftover.
    stagedname::Claim held(text);
    const int fd = ::openat(folderFd, text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (name) *name = text;
      if (claim) *claim = std::move(held);
      return fd;
    }
    // Kept aside because releasing the claim may change errno, which both the test below and the
    // caller read.
    const int why = errno;
    held.release();
    errno = why;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool replaceEntry(int folderFd, const std::string& from, const std::string& to) {
  if (::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0) return true;
  // Only errors that can mean the target is in the way lead on to its removal; any other, such as
  // ENOENT for a missing `from`, returns with the old entry untouched.
  if (errno != EEXIST && errno != ENOTEMPTY && errno != EPERM && errno != EACCES) return false;
  struct stat status {};
  // Links are not followed, so a link is judged and removed as itself. A folder under that name is
  // left alone and the call fails.
  if (::fstatat(folderFd, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode)) return false;
  if (::unlinkat(folderFd, to.c_str(), 0) != 0) return false;
  return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
}

}  // namespace storagepath
