#include "storage/facade/StagedName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Uuid.h"

namespace stagedname {

namespace {

constexpr std::string_view kPart = ".ovpart-";
constexpr std::string_view kOld = ".ovold-";
constexpr size_t kWriteTagDigits = 8;

bool isHex(std::string_view text) {
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "8-4-4-4-12" hexadecimal digits, as newUUIDString writes them.
bool isTag(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHex(text.substr(i, 1))) return false;
  }
  return true;
}

// Where the suffix starts, or npos.
size_t suffixAt(std::string_view name, std::string_view suffix) {
  const size_t whole = suffix.size() + 36;
  if (name.size() <= whole) return std::string_view::npos;
  const size_t at = name.size() - whole;
  if (name.substr(at, suffix.size()) != suffix || !isTag(name.substr(at + suffix.size()))) return std::string_view::npos;
  return at;
}

// The name a write gives its bytes until they are whole (StoragePath's createTemporaryBeside).
bool isWriteName(std::string_view name) {
  return name.size() == kPart.size() + kWriteTagDigits && name.substr(0, kPart.size()) == kPart &&
         isHex(name.substr(kPart.size()));
}

struct Claims {
  std::mutex mutex;
  std::multiset<std::string, std::less<>> names;
};

Claims& claims() {
  static Claims c;
  return c;
}

// renameat that never replaces what is there; file systems without RENAME_NOREPLACE get a look first.
bool renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat status {};
  if (::fstatat(folderFd, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
}

}  // namespace

std::string make(std::string_view name, Kind kind) {
  if (kind == Kind::None) return std::string(name);
  return std::string(name) + std::string(kind == Kind::Part ? kPart : kOld) + platform::newUUIDString();
}

Kind kindOf(std::string_view name) {
  if (suffixAt(name, kPart) != std::string_view::npos || isWriteName(name)) return Kind::Part;
  if (suffixAt(name, kOld) != std::string_view::npos) return Kind::Old;
  return Kind::None;
}

std::string original(std::string_view name) {
  if (isWriteName(name)) return {};
  size_t at = suffixAt(name, kPart);
  if (at == std::string_view::npos) at = suffixAt(name, kOld);
  return std::string(at == std::string_view::npos ? name : name.substr(0, at));
}

Claim::Claim(std::string name) : name_(std::move(name)) {
  if (name_.empty()) return;
  std::lock_guard lock(claims().mutex);
  claims().names.insert(name_);
}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

void Claim::release() {
  if (name_.empty()) return;
  {
    std::lock_guard lock(claims().mutex);
    if (const auto it = claims().names.find(name_); it != claims().names.end()) claims().names.erase(it);
  }
  name_.clear();
}

bool isClaimed(std::string_view name) {
  std::lock_guard lock(claims().mutex);
  return claims().names.find(name) != claims().names.end();
}

void tidyFolder(int folderFd) {
  const int readable = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  DIR* dir = ::fdopendir(readable);
  if (!dir) {
    ::close(readable);
    return;
  }
  // Read whole first: the folder changes under the tidy-up.
  std::vector<std::string> staged;
  while (const dirent* entry = ::readdir(dir))
    if (kindOf(entry->d_name) != Kind::None) staged.emplace_back(entry->d_name);
  ::closedir(dir);
  const auto isFile = [folderFd](const std::string& name, bool* missing) {
    struct stat status {};
    const bool found = ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (missing) *missing = !found && errno == ENOENT;
    return found && S_ISREG(status.st_mode);
  };
  for (const std::string& name : staged) {
    // Folders are never staged: one with such a name is the user's.
    if (isClaimed(name) || !isFile(name, nullptr)) continue;
    if (kindOf(name) == Kind::Part) {
      ::unlinkat(folderFd, name.c_str(), 0);
      continue;
    }
    // A file steps aside only for the two renames that give its name to the new one: alone, the
    // move was cut before the second and the file is still the user's; beside a file of its
    // name, the new one took the name and this is what the move had left to remove.
    const std::string back = original(name);
    bool missing = false;
    if (isFile(back, &missing)) ::unlinkat(folderFd, name.c_str(), 0);
    else if (missing) renameNoReplace(folderFd, name, back);
  }
}

}  // namespace stagedname
