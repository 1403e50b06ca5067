// The response for a file on the external storage, read through the engine's byte streams
// ("storage" URLs). The file is opened lazily, at the connection's first offset or read, and
// read off the connection's thread on a serial queue of its own: each read the connection asks
// for is one read step, which hands the bytes over and tells the connection that data is there.
// A failed open, seek, allocation or read aborts the response, so the connection closes instead
// of waiting for data that never comes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/io/OvByteStream.h"
#include "platform/DispatchQueue.h"
#include "platform/Url.h"
#include "playback/server/HTTPConnection.h"
#include "playback/server/HTTPResponse.h"

class HTTPAsyncExternalStorageFileResponse : public HTTPResponse {
 public:
  static constexpr const char* kQueueLabel = "HTTPAsyncExternalStorageFileResponse";

  // None when the file does not open.
  static std::unique_ptr<HTTPAsyncExternalStorageFileResponse> initWithFileURL(const platform::Url& fileURL,
                                                                               HTTPConnection* connection);
  ~HTTPAsyncExternalStorageFileResponse() override;

  const platform::Url& fileURL() const { return fileURL_; }

  uint64_t contentLength() override { return fileLength_; }
  uint64_t offset() override;
  void setOffset(uint64_t offset) override;
  std::span<const uint8_t> readDataOfLength(uint64_t length) override;
  bool isDone() override;
  bool isAsynchronous() const override { return true; }
  void connectionDidClose() override;

  bool isAborted();

 private:
  HTTPAsyncExternalStorageFileResponse(platform::Url fileURL, HTTPConnection* connection, uint64_t fileLength);
  bool openFileIfNeeded();
  bool openFileAndSetupReadSource();
  // On the work queue.
  void pauseReadSource();
  void resumeReadSource();
  void cancelReadSource();
  void readStep();
  void processReadBuffer();
  void abort();

  const platform::Url fileURL_;
  const uint64_t fileLength_;

  std::mutex mutex_;  // over the fields the connection's thread and the work queue share
  HTTPConnection* connection_;
  uint64_t fileOffset_ = 0;
  bool aborted_ = false;
  std::optional<std::vector<uint8_t>> data_;
  std::vector<uint8_t> handed_;  // the chunk last handed over, valid until the next read

  // Work-queue state.
  OvFileRef handle_;
  uint64_t readOffset_ = 0;
  uint64_t readRequestLength_ = 0;
  std::vector<uint8_t> readBuffer_;
  uint64_t readBufferOffset_ = 0;
  bool readSourceSuspended_ = true;
  bool readSourceCancelled_ = false;

  // Last: destroyed first, finishing its queued steps while the fields above still live.
  std::unique_ptr<platform::DispatchQueue> queue_;
};
