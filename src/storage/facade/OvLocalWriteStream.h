// A local file as a copy's destination: plain descriptor writes, so the close's error (a full
// disk) reaches the copy, and a failed copy removes what it wrote.
#pragma once

#include <filesystem>
#include <memory>

#include "storage/facade/OvWriteStream.h"

class OvLocalWriteStream final : public OvWriteStream {
 public:
  // Creates or truncates the file; null when it cannot be opened (a link is not followed).
  static std::shared_ptr<OvLocalWriteStream> create(const std::filesystem::path& path);
  ~OvLocalWriteStream() override { close(); }

  void close() override;
  uint64_t read(uint64_t, void*) override { return 0; }
  uint64_t write(uint64_t count, const void* buffer) override;
  uint64_t tell() override { return position_; }
  uint64_t seek(int64_t offset, int32_t origin) override;
  uint64_t fileSize() override { return size_; }
  bool finish() override;
  void discard() override;

 private:
  OvLocalWriteStream(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  bool failed_ = false;
};
