#include "engine/io/OvFileHandle.h"

#include "engine/net/OvNetworkFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr const char* kExternalStorageScheme = "storage";
constexpr const char* kWirelessStorageScheme = "wireless";
constexpr const char* kNetworkScheme = "http";
constexpr const char* kSecureNetworkScheme = "https";

// "https" too: taken as a local path it names no file, and every such open would fail.
bool isNetworkURL(const platform::Url& url) {
  return url.isValid() && (url.scheme() == kNetworkScheme || url.scheme() == kSecureNetworkScheme);
}

// The handles registered for the scheme, else the engine's own HTTP range stream.
OvFileRef openNetwork(const platform::Url& url) {
  if (auto handles = OvByteStreamSchemeFor(url.scheme())) return handles->open(url, kOvFileModeRead);
  return OvNetworkFileHandle::initWithContentsOfURL(url);
}

}  // namespace

std::shared_ptr<OvFileHandle> OvFileHandle::initWithContentsOfURL(const platform::Url& url, int32_t mode) {
  if (!url.isValid()) return nullptr;
  const std::string path = url.isFileUrl() ? url.filePath().string() : url.path();
  if (path.empty()) return nullptr;
  if (mode == kOvFileModeWrite || mode == kOvFileModeAppend) {
    std::FILE* fp = std::fopen(path.c_str(), mode == kOvFileModeWrite ? "wb" : "ab");
    if (!fp) return nullptr;
    struct stat info {};
    const uint64_t size = ::fstat(fileno(fp), &info) == 0 ? uint64_t(info.st_size) : 0;
    return std::shared_ptr<OvFileHandle>(new OvFileHandle(fp, size, mode == kOvFileModeAppend ? -1 : 0));
  }
  // Standard input is read as it is (a pipe included), through a descriptor of its own.
  const bool standardInput = path == kStandardInputPath;
  // Anything else is opened without blocking (a FIFO would wait for a writer, a device for
  // its line), then refused unless it is a regular file. The refusal is told as every failed
  // open is, by the null handle: each caller words its own error.
  const int fd = standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  const bool regular = statted && S_ISREG(info.st_mode);
  if (!regular && !(standardInput && statted && !S_ISDIR(info.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  if (!standardInput) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* fp = ::fdopen(fd, "rb");
  if (!fp) {
    ::close(fd);
    return nullptr;
  }
  // A pipe has no size and no position to ask for: its bytes are counted from here.
  const off_t start = standardInput ? ::lseek(fd, 0, SEEK_CUR) : 0;
  std::shared_ptr<OvFileHandle> handle(
      new OvFileHandle(fp, regular ? uint64_t(info.st_size) : kOvFileFailed, start < 0 ? 0 : int64_t(start)));
  // Decoders read a few kilobytes at a time: one system call per block instead.
  handle->_buffer.reset(new (std::nothrow) char[kReadBufferBytes]);
  if (handle->_buffer) std::setvbuf(fp, handle->_buffer.get(), _IOFBF, kReadBufferBytes);
  return handle;
}

OvFileHandle::~OvFileHandle() { close(); }

void OvFileHandle::close() {
  if (_fp) std::fclose(_fp);
  _fp = nullptr;
}

uint64_t OvFileHandle::read(uint64_t count, void* buffer) {
  if (!_fp || !buffer) return 0;
  const size_t got = std::fread(buffer, 1, size_t(count), _fp);
  if (_position >= 0) _position += int64_t(got);
  return got;
}

uint64_t OvFileHandle::write(uint64_t count, const void* buffer) {
  if (!_fp || !buffer) return 0;
  const size_t put = std::fwrite(buffer, 1, size_t(count), _fp);
  _position = -1;  // appending streams write at the end whatever the position was
  return put;
}

uint64_t OvFileHandle::tell() {
  if (!_fp) return kOvFileFailed;
  if (_position < 0) _position = ::ftello(_fp);
  return _position < 0 ? kOvFileFailed : uint64_t(_position);
}

uint64_t OvFileHandle::seek(int64_t offset, int32_t origin) {
  if (!_fp) return kOvFileFailed;
  int whence;
  switch (origin) {
    case kOvFileSeekSet: whence = SEEK_SET; break;
    case kOvFileSeekCurrent: whence = SEEK_CUR; break;
    case kOvFileSeekEnd: whence = SEEK_END; break;
    default: return kOvFileFailed;
  }
  if (::fseeko(_fp, off_t(offset), whence) != 0) return kOvFileFailed;
  _position = whence == SEEK_SET ? offset : -1;
  return 0;
}

OvFileRef OvFileOpen(const platform::Url& url, int32_t mode) {
  if (OvIsWirelessStorageURL(url)) {
    if (mode != kOvFileModeRead) return nullptr;
    const platform::Url http = OvWirelessStorageHTTPURL(url);
    return http.isValid() ? openNetwork(http) : nullptr;
  }
  if (isNetworkURL(url)) return mode == kOvFileModeRead ? openNetwork(url) : nullptr;
  if (OvIsExternalStorageURL(url)) {
    auto handles = OvByteStreamSchemeFor(kExternalStorageScheme);
    return handles ? handles->open(url, mode) : nullptr;
  }
  return OvFileHandle::initWithContentsOfURL(url, mode);
}

void OvFileClose(OvFileRef& handle) {
  if (!handle) return;
  handle->close();
  handle.reset();
}

uint64_t OvFileRead(const OvFileRef& handle, uint64_t count, void* buffer) {
  return handle ? handle->read(count, buffer) : 0;
}

uint64_t OvFileWrite(const OvFileRef& handle, uint64_t count, const void* buffer) {
  return handle ? handle->write(count, buffer) : 0;
}

uint64_t OvFileTell(const OvFileRef& handle) { return handle ? handle->tell() : 0; }

uint64_t OvFileSeek(const OvFileRef& handle, int64_t offset, int32_t origin) {
  return handle ? handle->seek(offset, origin) : 0;
}

uint64_t OvFileSize(const OvFileRef& handle) { return handle ? handle->fileSize() : 0; }

bool OvIsExternalStorageURL(const platform::Url& url) {
  return url.isValid() && url.scheme() == kExternalStorageScheme;
}

bool OvIsWirelessStorageURL(const platform::Url& url) {
  return url.isValid() && url.scheme() == kWirelessStorageScheme;
}

platform::Url OvWirelessStorageHTTPURL(const platform::Url& url) {
  if (!OvIsWirelessStorageURL(url)) return {};
  auto handles = OvByteStreamSchemeFor(kWirelessStorageScheme);
  return handles ? handles->httpURL(url) : platform::Url{};
}
