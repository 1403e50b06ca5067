// The reader through which decoders and tag readers take the bytes of a file opened with
// the byte-stream functions (OvFileHandle.h). Not thread-safe: one thread at a time.
// Users call close() before they delete a reader.
#pragma once

#include <cstdint>

class IOvFileReader {
 public:
  IOvFileReader() = default;
  IOvFileReader(const IOvFileReader&) = delete;
  IOvFileReader& operator=(const IOvFileReader&) = delete;
  virtual ~IOvFileReader() = default;

  // Forgets the handle without closing it; the reader then behaves as closed.
  virtual void detach() = 0;
  virtual uint64_t getFileSize() = 0;
  // Up to count bytes into the destination; the bytes read.
  virtual uint64_t read(uint64_t count, void* destination) = 0;
  virtual uint64_t tell() = 0;
  // Origin 0 start, 1 current, 2 end; false when the seek failed.
  virtual bool seek(int64_t offset, int32_t origin) = 0;
  // Closes the handle and forgets it; a second close does nothing.
  virtual void close() = 0;
};
