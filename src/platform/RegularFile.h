#pragma once
// Reading a small file that outside hands may have replaced: never waits on a FIFO or a device
// standing in its place, and never takes more than the caller's limit into memory.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Value.h"

namespace platform {

struct RegularFileRead {
  enum class Outcome { Read, CannotOpen, NotRegular, TooLarge, CannotRead };
  Outcome outcome = Outcome::CannotOpen;
  int errorNumber = 0;        // the system's error for CannotOpen and CannotRead
  uint64_t limit = 0;         // the limit asked for, for TooLarge's reason
  struct stat status {};      // of the file opened (every outcome but CannotOpen)
  Data bytes;                 // the whole file when Read

  explicit operator bool() const { return outcome == Outcome::Read; }
  // Why it was not read, to follow the file's name: "is not a regular file",
  // "cannot be opened: No such file or directory", ...; empty when it was read.
  std::string reason() const;
};

// The bytes of the regular file at `path`, of at most `maxBytes` (one that grows past them while
// it is read is refused too). With `followLink` false a link at `path` is not opened
// (CannotOpen, ELOOP).
RegularFileRead readRegularFile(const std::filesystem::path& path, uint64_t maxBytes, bool followLink = true);

}  // namespace platform
