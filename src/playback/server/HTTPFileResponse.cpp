#include "playback/server/HTTPFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// Opens an absolute path that holds no links, component by component without following any:
// a link put later in the place of the file or of any folder above it is not followed.
int openWithoutLinks(const std::filesystem::path& path) {
  if (!path.is_absolute()) return -1;
  int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  std::vector<std::string> names;
  for (const auto& component : path.relative_path()) {
    if (!component.empty()) names.push_back(component.string());
  }
  if (names.empty()) {
    ::close(folder);
    return -1;
  }
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    int next = ::openat(folder, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    if (next < 0) return -1;
    folder = next;
  }
  // Non-blocking, so that a FIFO cannot hold the server thread in open().
  int fd = ::openat(folder, names.back().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  ::close(folder);
  return fd;
}

}  // namespace

std::unique_ptr<HTTPFileResponse> HTTPFileResponse::initWithFilePath(const std::filesystem::path& path) {
  // The path was resolved when it was registered.
  int fd = openWithoutLinks(path);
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
