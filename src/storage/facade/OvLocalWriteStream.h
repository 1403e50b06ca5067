// A local file as a copy's destination: the bytes go to a new file beside it, which takes the
// file's name only once it is whole and closed, so a copy that fails half-way (a full disk, a
// source that went away) leaves whatever had that name untouched. Plain descriptor writes, so
// the close's error (a full disk) reaches the copy.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "storage/facade/OvWriteStream.h"
#include "storage/facade/StagedName.h"
#include "storage/removable/StoragePath.h"

class OvLocalWriteStream final : public OvWriteStream {
 public:
  // Null when the folder cannot take a new file.
  static std::shared_ptr<OvLocalWriteStream> create(const std::filesystem::path& path);
  // A stream never finished leaves no file behind.
  ~OvLocalWriteStream() override;

  void close() override;
  uint64_t read(uint64_t, void*) override { return 0; }
  uint64_t write(uint64_t count, const void* buffer) override;
  uint64_t tell() override { return position_; }
  uint64_t seek(int64_t offset, int32_t origin) override;
  uint64_t fileSize() override { return size_; }
  // Gives the written file the destination's name; false (and nothing changed there) on failure.
  bool finish() override;
  void discard() override;

 private:
  OvLocalWriteStream(UniqueFd folder, std::string temporary, stagedname::Claim claim, std::string name, int fd)
      : folder_(std::move(folder)), temporary_(std::move(temporary)), claim_(std::move(claim)), name_(std::move(name)), fd_(fd) {}

  UniqueFd folder_;
  std::string temporary_;
  stagedname::Claim claim_;
  std::string name_;
  int fd_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  bool failed_ = false;
  bool settled_ = false;  // renamed into place or removed
};
