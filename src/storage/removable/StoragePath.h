// Paths of "storage" URLs, kept inside the volume's mount: a URL path is split into names
// ("." and ".." refused, so nothing climbs out), and every open resolves beneath the mount's root
// descriptor with openat2 (RESOLVE_BENEATH, no symbolic links, no crossing into other mounts), so
// neither a crafted path nor a link on the card reaches the rest of the file system.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/facade/StagedName.h"

// Owns one file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; the close's result (0 or -1 with errno).
  int reset();

 private:
  int fd_ = -1;
};

namespace storagepath {

// The names of an absolute URL path ("/Music/a.flac" → {"Music", "a.flac"}; "/" → {}); repeated
// and trailing slashes are ignored. Nothing when the path is relative or holds ".", "..", or NUL.
std::optional<std::vector<std::string>> components(std::string_view urlPath);
// "/" joined names, with a leading "/" ("/" for none).
std::string join(const std::vector<std::string>& names);

// Opens names (relative to the root, "." for none) beneath rootFd. -1 with errno on failure;
// a symbolic link anywhere on the way fails with ELOOP.
int openBeneath(int rootFd, const std::vector<std::string>& names, int flags, mode_t mode = 0);

// Whether FAT and exFAT accept the name for a new entry: 1 to 255 bytes, no control characters,
// none of " * / : < > ? \ |, not ending in a dot or a space, and no DOS device name (CON, NUL,
// COM1, LPT1 ...) with or without an extension.
bool isValidFatName(std::string_view name);

// A file written in full before it takes its name: a new, unused name in folderFd that FAT
// takes too, created empty and opened for writing. -1 with errno on failure; *name is the name,
// and *claim keeps it from the tidy-up of staged names until the writer is done with it.
int createTemporaryBeside(int folderFd, std::string* name, stagedname::Claim* claim);
// Gives `from` the name `to` in folderFd, replacing what had that name. File systems that refuse
// to rename over an entry get the old entry removed first (only once the new one is whole).
bool replaceEntry(int folderFd, const std::string& from, const std::string& to);

}  // namespace storagepath
