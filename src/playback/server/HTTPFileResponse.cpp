#include "playback/server/HTTPFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::unique_ptr<HTTPFileResponse> HTTPFileResponse::initWithFilePath(const std::filesystem::path& path) {
  // The path was resolved when it was registered: a link put in the file's place later is not
  // followed, and a FIFO must not hold the server thread in open().
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<HTTPFileResponse>(new HTTPFileResponse(fd, static_cast<uint64_t>(st.st_size)));
}

HTTPFileResponse::~HTTPFileResponse() { ::close(fd_); }

std::span<const uint8_t> HTTPFileResponse::readDataOfLength(uint64_t length) {
  if (fileOffset_ >= fileLength_) return {};
  uint64_t count = std::min({length, fileLength_ - fileOffset_, kMaxReadBytes});
  if (buffer_.size() < count) buffer_.resize(count);
  ssize_t got;
  do {
    got = ::pread(fd_, buffer_.data(), count, static_cast<off_t>(fileOffset_));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};  // an error, or the file shrank: the server closes the connection
  fileOffset_ += static_cast<uint64_t>(got);
  return {buffer_.data(), static_cast<size_t>(got)};
}
