/*
 * Reads a whole file into memory under a size limit, checking type and size on the open descriptor
 * rather than on the path, so the file examined is the one read. Each early return leaves an
 * outcome and, for system failures, the error number, from which reason() builds its text.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

std::string RegularFileRead::reason() const {
  switch (outcome) {
    case Outcome::Read: return {};
    case Outcome::CannotOpen: return std::string("cannot be opened: ") + std::strerror(errorNumber);
    case Outcome::NotRegular: return "is not a regular file";
    case Outcome::TooLarge: return "is larger than " + std::to_string(limit) + " bytes";
    case Outcome::CannotRead: return std::string("cannot be read: ") + std::strerror(errorNumber);
  }
  return {};
}

RegularFileRead readRegularFile(const std::filesystem::path& path, uint64_t maxBytes, bool followLink) {
  RegularFileRead result;
  result.limit = maxBytes;
  // Not blocking: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    // The outcome is already CannotOpen by default, so only the error number is set.
    result.errorNumber = errno;
    return result;
  }
  // Closes the descriptor on every return below; errno is copied into the result before this runs.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &result.status) != 0) {
    result.outcome = RegularFileRead::Outcome::CannotRead;
    result.errorNumber = errno;
    return result;
  }
  if (!S_ISREG(result.status.st_mode)) {
    result.outcome = RegularFileRead::Outcome::NotRegular;
    return result;
  }
  if (uint64_t(result.status.st_size) > maxBytes) {
    result.outcome = RegularFileRead::Outcome::TooLarge;
    return result;
  }
  // One byte more than the size read, so a file that grew meanwhile shows.
  Data bytes(size_t(result.status.st_size) + 1);
  size_t got = 0;
  for (;;) {
    // Growth stops at maxBytes + 1. With a limit of 1000 and a file of 100 bytes the buffer starts
    // at 101; if the file grows and fills it, the next size is 203, then 407, 815 and 1001. When
    // 1001 are full the resize changes nothing and the loop ends as too large.
    if (got == bytes.size()) bytes.resize(std::min<uint64_t>(maxBytes + 1, uint64_t(bytes.size()) * 2 + 1));
    if (got == bytes.size()) break;  // past the limit
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.outcome = RegularFileRead::Outcome::CannotRead;
      result.errorNumber = errno;
      return result;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > maxBytes) {
    result.outcome = RegularFileRead::Outcome::TooLarge;
    return result;
  }
  bytes.resize(got);
  result.bytes = std::move(bytes);
  result.outcome = RegularFileRead::Outcome::Read;
  return result;
}

}  // namespace platform
