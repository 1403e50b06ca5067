// A file behind an http or https URL as a seekable, blocking byte stream (HTTP/1.1 GET with
// byte ranges, RFC 9110 14), so that readers and decoders read it exactly as a local file
// (https included: taken as a local path it names no file, and every open of it would fail).
// One request at a time streams the file from the current position into a bounded packet
// queue (OvNetworkPacketManager) on a transfer thread of its own; reads take bytes from the
// queue and wait while it is empty; a full queue holds the transfer back. A seek into data
// already received (ahead in the queue, or among the last packets consumed) moves within the
// queue; any other seek cancels the request and starts a new one with a Range header.
//
// A response is accepted only when it is what was asked for: 200 for a request from the
// start, 206 whose Content-Range begins at the requested offset for a later one. A server
// that answers a ranged request with the whole file (200) is read forward and the bytes
// before the offset discarded. Any other status after redirects fails the open or the seek:
// taken as it came, an error page would open as an empty file (a failure passed off as
// success) and a range from elsewhere would hand the reader the wrong bytes.
// A transfer that stalls is resumed by the next read from the last byte received, a few times
// in a row at most: a server that stalls again before sending a byte is given up, and the read
// ends with what it has and an error that says where the file stopped, where resuming without
// end would keep a decoder waiting on a dead server with nobody told.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/io/OvByteStream.h"
#include "engine/net/OvNetworkPacketManager.h"
#include "platform/Url.h"

class OvNetworkFileHandle : public OvByteStream {
 public:
  // The most bytes the transfer hands over at a time: the largest packet queued.
  static constexpr uint64_t kPacketBytesMax = 65536;

  struct Options {
    // How long a request may take to answer (connection included).
    std::chrono::milliseconds responseTimeout{3000};
    // A transfer that receives nothing for this long (while the queue has room) ends; the
    // next read resumes it.
    std::chrono::milliseconds stallTimeout{10000};
    // Stalls in a row, without a byte received between them, after which the transfer is
    // given up rather than resumed again.
    int stallsInARowMax = 3;
    // The longest a read waits for bytes; it then returns what it has.
    std::chrono::milliseconds readTimeout{5000};
    uint64_t queueLimitBytes = OvNetworkPacketManager::kQueueLimitBytes;
  };

  // The handle after the first response, or null when none came in time, it was not a
  // success, or the URL is not http(s).
  static std::shared_ptr<OvNetworkFileHandle> initWithContentsOfURL(const platform::Url& url);
  static std::shared_ptr<OvNetworkFileHandle> initWithContentsOfURL(const platform::Url& url, const Options& options);

  ~OvNetworkFileHandle() override;

  // Stops the download. May be called from another thread while a read waits: the read
  // returns at once with what it has.
  void close() override;
  // The full count; fewer at the end of the file, when the transfer failed or ended, or when
  // the read waited readTimeout (the bytes copied so far are never dropped: they are consumed
  // from the queue, and dropped they would be lost from the stream); 0 when nothing could be
  // read.
  uint64_t read(uint64_t count, void* buffer) override;
  uint64_t write(uint64_t, const void*) override { return 0; }
  uint64_t tell() override;
  // Origin 0 start, 1 current, 2 the size plus the offset (clamped to [0, size]); 0, or
  // kOvFileFailed when the target is negative, the size is unknown for origin 2, or the new
  // request was not answered with the range asked for.
  uint64_t seek(int64_t offset, int32_t origin) override;
  // The length the server gave; kOvFileFailed when it gave none.
  uint64_t fileSize() override { return fileSize_.load(); }

  // Whether a read is waiting for bytes (for tests of cancellation).
  bool isReadWaiting() const { return readWaiting_.load(); }
  OvNetworkPacketManager* packetManager() { return packetManager_.get(); }
  // The number of requests made so far (the first included).
  uint64_t requestCount() const { return requestCount_.load(); }
  // Why the transfer was given up; empty while it was not.
  std::string errorDescription();

 private:
  class Request;
  friend class Request;

  OvNetworkFileHandle(const platform::Url& url, const Options& options);
  // Starts a request at the offset and waits for its response; false (with hasError_) when
  // none came in time or it was refused.
  bool startRequest(uint64_t offset);
  void cancelRequest();
  void resumeTaskIfNeeds();
  bool transferEnded() const;

  const std::string url_;
  const Options options_;
  std::mutex lock_;  // one operation at a time
  std::unique_ptr<OvNetworkPacketManager> packetManager_;
  std::unique_ptr<Request> task_;
  std::atomic<uint64_t> fileSize_{0};
  std::atomic<uint64_t> lastRecivedPos_{0};
  std::atomic<bool> resumed_{false};
  std::atomic<bool> hasError_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> readWaiting_{false};
  std::atomic<uint64_t> requestCount_{0};
  bool closed_ = false;
  // Under lock_: stalls in a row at the same byte, and why the transfer was given up.
  int stallsInARow_ = 0;
  uint64_t stalledAt_ = 0;
  std::string errorDescription_;
  // Signalled when a response arrives or a request ends.
  std::mutex startMutex_;
  std::condition_variable condStart_;
};
