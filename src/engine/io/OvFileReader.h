// The plain reader: every call goes straight to the byte-stream handle.
#pragma once

#include "engine/io/IOvFileReader.h"
#include "engine/io/OvByteStream.h"

class OvFileReader : public IOvFileReader {
 public:
  explicit OvFileReader(OvFileRef handle) : handle_(std::move(handle)) {}
  // Leaves the handle as it is (open unless close() was called).
  ~OvFileReader() override = default;

  void detach() override { handle_.reset(); }
  uint64_t getFileSize() override;
  uint64_t read(uint64_t count, void* destination) override;
  uint64_t tell() override;
  bool seek(int64_t offset, int32_t origin) override;
  void close() override;

 private:
  OvFileRef handle_;
};
