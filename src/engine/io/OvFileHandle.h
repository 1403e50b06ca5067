// Local files as byte streams (standard I/O: "rb", "wb", "ab"), and the flat byte-stream
// functions every reader of music files uses. OvFileOpen picks the handle by URL:
// "wireless" (read only) → its http URL → the "http" handles; "http" or "https" (exactly)
// read only → the handles registered for the scheme, else the engine's HTTP range stream
// (OvNetworkFileHandle); "storage" → the external-storage handles; anything else →
// OvFileHandle. "storage" and "wireless" open as null while nothing is registered for them.
// "https" goes to the network handles too: opened as a local path it would fail every time.
// OvFileHandle seeks as standard I/O does; the other handles seek from the end to the size plus
// the offset, kept within [0, size].
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/io/OvByteStream.h"
#include "platform/Url.h"

class OvFileHandle : public OvByteStream {
 public:
  // Bytes read from the file at a time (reads are buffered).
  static constexpr size_t kReadBufferBytes = size_t(256) << 10;

  // The path that names the process's standard input.
  static constexpr const char* kStandardInputPath = "/dev/stdin";

  // Opens the file at the URL's path: mode 0 "rb", 1 "wb", 2 "ab", any other "rb"; null
  // when the open fails. For reading only a regular file or standard input (kStandardInputPath,
  // a pipe included: its size is then unknown, kOvFileFailed, and it cannot seek) opens; a
  // FIFO, directory or device is refused at once, with a line on standard error, never
  // waited for. The size is taken right after the open.
  static std::shared_ptr<OvFileHandle> initWithContentsOfURL(const platform::Url& url, int32_t mode);

  ~OvFileHandle() override;

  void close() override;
  uint64_t read(uint64_t count, void* buffer) override;
  uint64_t write(uint64_t count, const void* buffer) override;
  uint64_t tell() override;
  uint64_t seek(int64_t offset, int32_t origin) override;
  uint64_t fileSize() override { return _fileSize; }

 private:
  OvFileHandle(std::FILE* fp, uint64_t fileSize, int64_t position) : _fp(fp), _fileSize(fileSize), _position(position) {}

  std::FILE* _fp;
  std::unique_ptr<char[]> _buffer;  // the stream's buffer; outlives it (closed first)
  uint64_t _fileSize;
  // The stream's position, kept here because asking the stream costs a system call; -1 when
  // not known (then asked once).
  int64_t _position;
};

// A new handle, or null.
OvFileRef OvFileOpen(const platform::Url& url, int32_t mode);
// Closes the handle and drops the caller's reference; a null handle is harmless.
void OvFileClose(OvFileRef& handle);
// The functions below answer 0 for a null handle.
uint64_t OvFileRead(const OvFileRef& handle, uint64_t count, void* buffer);
uint64_t OvFileWrite(const OvFileRef& handle, uint64_t count, const void* buffer);
uint64_t OvFileTell(const OvFileRef& handle);
uint64_t OvFileSeek(const OvFileRef& handle, int64_t offset, int32_t origin);
uint64_t OvFileSize(const OvFileRef& handle);

// The scheme is exactly "storage".
bool OvIsExternalStorageURL(const platform::Url& url);
// The scheme is exactly "wireless".
bool OvIsWirelessStorageURL(const platform::Url& url);
// The http URL under which the Wi-Fi storage serves a "wireless" file; invalid for any other
// URL or while no Wi-Fi storage is registered.
platform::Url OvWirelessStorageHTTPURL(const platform::Url& url);
