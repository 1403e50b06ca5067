// A DSD stream over a file opened through the byte-stream API: files on the Wi-Fi storage go
// through the block-caching reader (few, large requests), everything else through the plain
// reader.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/dsd/IDSDStream.h"
#include "engine/io/IOvFileReader.h"
#include "platform/Url.h"

class OvFileDSDStream : public IDSDStream {
 public:
  OvFileDSDStream() = default;
  // Closes the reader when still open.
  ~OvFileDSDStream() override;

  // Opens the URL for reading; false when it cannot be opened.
  bool open(const platform::Url& url);
  // Closes and drops the reader; a second close does nothing.
  void close();
  bool isOpen() const { return reader_ != nullptr; }

  uint64_t read(void* destination, uint64_t count) override;
  uint64_t tell() override;
  bool seek(uint64_t position) override;
  // Origins 0 to 2 go to the reader; any other is ignored (false).
  bool seek(int64_t offset, int32_t origin) override;
  uint64_t getLastReadSize() override { return lastReadSize_; }
  // True when the reader's position has reached the file size.
  bool isEOF() override;
  uint64_t getSize() override;

 private:
  std::unique_ptr<IOvFileReader> reader_;
  uint64_t lastReadSize_ = 0;
};
