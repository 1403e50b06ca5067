// The byte-stream handle behind the flat file functions of OvFileHandle.h: an open stream of
// bytes (a local file, a file on the external storage, an HTTP resource) read and written
// with counts, positions and sizes as unsigned 64-bit values, all ones meaning "failed".
//
// Which handle serves a URL is a registry of schemes: subsystems whose handles live above
// the engine ("storage", "wireless", "http") register an OvByteStreamScheme at start-up;
// every other URL is a local file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Url.h"

// All ones: a failed or unknown size, position or seek.
constexpr uint64_t kOvFileFailed = ~uint64_t{0};

// Open modes.
constexpr int32_t kOvFileModeRead = 0;
constexpr int32_t kOvFileModeWrite = 1;   // create or truncate
constexpr int32_t kOvFileModeAppend = 2;

// Seek origins.
constexpr int32_t kOvFileSeekSet = 0;
constexpr int32_t kOvFileSeekCurrent = 1;
constexpr int32_t kOvFileSeekEnd = 2;

class OvByteStream {
 public:
  OvByteStream() = default;
  OvByteStream(const OvByteStream&) = delete;
  OvByteStream& operator=(const OvByteStream&) = delete;
  // Releasing a handle that is still open closes it.
  virtual ~OvByteStream() = default;

  // Closes the stream; a second close does nothing.
  virtual void close() = 0;
  // Up to count bytes; 0 at the end or on error.
  virtual uint64_t read(uint64_t count, void* buffer) = 0;
  // Bytes written; fewer on error. Read-only handles write nothing.
  virtual uint64_t write(uint64_t count, const void* buffer) = 0;
  // The position, or kOvFileFailed.
  virtual uint64_t tell() = 0;
  // Origin 0 from the start, 1 from the position, 2 the size plus the offset, kept within
  // [0, size]. 0 on success, kOvFileFailed on failure.
  virtual uint64_t seek(int64_t offset, int32_t origin) = 0;
  virtual uint64_t fileSize() = 0;
  virtual bool setBufferSize(uint64_t bytes) { return true; }
  virtual bool setBlockingMode(bool blocking) { return true; }
};

using OvFileRef = std::shared_ptr<OvByteStream>;

// The handles of one URL scheme, registered by the subsystem that serves it.
class OvByteStreamScheme {
 public:
  virtual ~OvByteStreamScheme() = default;
  // A handle for the URL in the mode, or null.
  virtual OvFileRef open(const platform::Url& url, int32_t mode) = 0;
  // For a storage that serves its files over HTTP ("wireless"): the http URL of a file of
  // the storage; an invalid Url otherwise.
  virtual platform::Url httpURL(const platform::Url& url) { return {}; }
};

// Registers (or, with null, removes) the handles of a scheme, compared exactly. The engine
// asks for "storage" (external storage, any mode), "wireless" (its httpURL) and "http"
// (network handles, read mode only).
void OvRegisterByteStreamScheme(const std::string& scheme, std::shared_ptr<OvByteStreamScheme> handles);
std::shared_ptr<OvByteStreamScheme> OvByteStreamSchemeFor(const std::string& scheme);
