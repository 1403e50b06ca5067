// The server's own response for a local file: the file is opened once when the response is made
// (the path was resolved and checked when it was registered) and read with positioned reads into
// one buffer that is reused and only grown.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "playback/server/HTTPResponse.h"

class HTTPFileResponse : public HTTPResponse {
 public:
  // Bytes read at a time at most.
  static constexpr uint64_t kMaxReadBytes = uint64_t(1) << 20;

  // None when `path` is not a regular file that opens for reading.
  static std::unique_ptr<HTTPFileResponse> initWithFilePath(const std::filesystem::path& path);
  ~HTTPFileResponse() override;

  uint64_t contentLength() override { return fileLength_; }
  uint64_t offset() override { return fileOffset_; }
  void setOffset(uint64_t offset) override { fileOffset_ = offset; }
  std::span<const uint8_t> readDataOfLength(uint64_t length) override;
  bool isDone() override { return fileOffset_ >= fileLength_; }
  int fileDescriptor() const override { return fd_; }

 private:
  HTTPFileResponse(int fd, uint64_t fileLength) : fd_(fd), fileLength_(fileLength) {}
  int fd_;
  uint64_t fileLength_;
  uint64_t fileOffset_ = 0;
  std::vector<uint8_t> buffer_;
};
