#include "stores/download/StoreFileNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace StoreFileNames {

namespace {

constexpr size_t kMaxName = 255;

std::string withSafeCharacters(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  return out;
}

void dropLeadingDots(std::string& text) {
  size_t dots = 0;
  while (dots < text.size() && text[dots] == '.') ++dots;
  text.erase(0, dots);
}

// Cuts to at most `bytes` without splitting a UTF-8 sequence.
void cutTo(std::string& text, size_t bytes) {
  if (text.size() <= bytes) return;
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

std::string sanitizedComponent(std::string_view text) {
  std::string out = withSafeCharacters(text);
  dropLeadingDots(out);
  cutTo(out, kMaxName);
  return out;
}

std::string sanitizedName(std::string_view text, std::string_view tail) {
  const std::string end = withSafeCharacters(tail);
  std::string head = withSafeCharacters(text);
  dropLeadingDots(head);
  if (head.empty() || end.size() >= kMaxName) return sanitizedComponent(head + end);
  cutTo(head, kMaxName - end.size());
  return head.empty() ? sanitizedComponent(end) : head + end;
}

std::optional<std::filesystem::path> pathInside(const std::filesystem::path& folder, std::string_view name) {
  // One component with no separator and no leading dot cannot leave the folder.
  if (name.empty() || name.size() > 255 || sanitizedComponent(name) != name) return std::nullopt;
  const std::filesystem::path path = folder / std::string(name);
  if (path.parent_path() != folder) return std::nullopt;
  return path;
}

namespace {

// Gives `from` the name `target` unless something has it: 0, else the errno (EEXIST: taken). Where
// the file system has no rename that refuses to replace, a hard link does the same; where it has
// no links either (FAT), an empty file made exclusively claims the name and the rename replaces
// that claim alone, which is the program's own.
int placeWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(from.c_str(), target.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  const int claim = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (claim < 0) return errno;
  struct stat claimed {};
  const bool known = ::fstat(claim, &claimed) == 0;
  ::close(claim);
  if (::rename(from.c_str(), target.c_str()) == 0) return 0;
  const int error = errno;
  struct stat now {};
  if (known && ::lstat(target.c_str(), &now) == 0 && now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino)
    ::unlink(target.c_str());
  return error;
}

constexpr char kCopyAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kCopyUniqueChars = 6;

bool isCopyName(std::string_view name) {
  const std::string_view prefix(kCopyPrefix);
  if (name.size() != prefix.size() + kCopyUniqueChars || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size()))
    if (!std::memchr(kCopyAlphabet, c, sizeof kCopyAlphabet - 1)) return false;
  return true;
}

// A new file beside the target under a name of the program's own, made exclusively and held
// locked while it is written, so that no sweep takes it for a killed run's: 0644 less the umask,
// as any new file gets. -1 with errno set when none could be made.
int createCopy(const std::filesystem::path& folder, std::filesystem::path& path) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kCopyAlphabet - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(kCopyPrefix);
    for (size_t i = 0; i < kCopyUniqueChars; ++i) name += kCopyAlphabet[pick(random)];
    path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another process's sweep may have removed it between its making and the lock. A file
    // system that has no locks at all keeps the copy unlocked, and its sweeps then take nothing.
    struct stat status {};
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    if (!locked || (::fstat(fd, &status) == 0 && status.st_nlink > 0)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Copies `in` whole into `out`, flushed to the device; false with errno set when it could not.
bool copyInto(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = ::write(out, buffer + done, size_t(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return false;
      if (wrote == 0) {
        errno = EIO;
        return false;
      }
      done += wrote;
    }
  }
  return ::fsync(out) == 0;
}

}  // namespace

size_t removeStaleCopies(const std::filesystem::path& folder) {
  size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    if (!isCopyName(path.filename().native())) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // Only a file of this user's that nobody holds, still under that name when it is taken.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::getuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

bool moveFile(const std::filesystem::path& from, const std::filesystem::path& target, int* errorNumber) {
  auto fail = [errorNumber](int error) {
    if (errorNumber) *errorNumber = error;
    return false;
  };
  const int placed = placeWithoutReplacing(from, target);
  if (placed == 0) return true;
  if (placed != EXDEV) return fail(placed);
  // Another file system: a copy under a name of this program's own beside the target, then given
  // the target's name as above. A name of the user's, such as "<target>.part", is never touched.
  // Copies a killed run left in that folder go first.
  removeStaleCopies(target.parent_path());
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno);
  std::filesystem::path copy;
  const int out = createCopy(target.parent_path(), copy);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(error);
  }
  const bool copied = copyInto(in, out);
  int error = errno;
  ::close(in);
  // The copy stays locked until it has its name or is gone.
  if (copied) {
    error = placeWithoutReplacing(copy, target);
    if (error == 0) {
      ::close(out);
      ::unlink(from.c_str());
      return true;
    }
  }
  // Closed first: a file system in user space keeps an open file it is told to remove.
  ::close(out);
  ::unlink(copy.c_str());
  return fail(error);
}

}  // namespace StoreFileNames
