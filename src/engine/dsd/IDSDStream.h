// The byte source a DSD file reader reads through: a file (OvFileDSDStream), a byte range in
// memory (MemoryDSDStream) or a network stream. Used by one thread at a time.
#pragma once

#include <cstdint>

class IDSDStream {
 public:
  IDSDStream() = default;
  IDSDStream(const IDSDStream&) = delete;
  IDSDStream& operator=(const IDSDStream&) = delete;
  virtual ~IDSDStream() = default;

  // Up to count bytes into the destination; the bytes read, also kept as the last read size.
  virtual uint64_t read(void* destination, uint64_t count) = 0;
  virtual uint64_t tell() = 0;
  // To a position from the start; false when the stream could not move.
  virtual bool seek(uint64_t position) = 0;
  // Origin 0 start, 1 current position, 2 end; false when the stream could not move.
  virtual bool seek(int64_t offset, int32_t origin) = 0;
  virtual uint64_t getLastReadSize() = 0;
  virtual bool isEOF() = 0;
  // The stream's length in bytes, or all ones when it is not known (readers then check the
  // header against it only where they can).
  virtual uint64_t getSize() = 0;
};

// getSize() of a stream whose length is not known.
constexpr uint64_t kDSDStreamSizeUnknown = ~uint64_t{0};
