// A streaming HTTP download that hands its bytes to a delegate as they arrive, on the thread
// of an OvNetworkRunLoop: the stand-in for the phone's streaming HTTP input stream under the
// network converters. It opens from the start or from a byte offset (a Range request; a
// server that ignores it is read forward and the bytes before the offset skipped), tells the
// content type and length, and can be taken out of the run loop (the transfer pauses and the
// server is held back) and put back. A status other than success after redirects, or a range
// that does not start at the offset, is a stream error. A transfer that stays silent with its
// connection open past the stall limit is resumed with a ranged request from the next byte
// the delegate has not had; after a few resumes in a row that bring nothing, it is an error.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/net/OvHttpResponseHeader.h"
#include "engine/net/OvNetworkRunLoop.h"
#include "engine/net/OvTransferStallWatch.h"

class OvHttpInputStream;

// Called on the run loop's thread.
class IOvHttpInputStreamDelegate {
 public:
  virtual ~IOvHttpInputStreamDelegate() = default;
  // The response was accepted; its content type and length are known.
  virtual void inputStreamReady(OvHttpInputStream& stream) {}
  virtual void inputStreamBytesAvailable(OvHttpInputStream& stream, const uint8_t* bytes, size_t size) {}
  // Every byte was delivered.
  virtual void inputStreamEndOfStream(OvHttpInputStream& stream) {}
  virtual void inputStreamError(OvHttpInputStream& stream, const std::string& description) {}
};

class OvHttpInputStream {
 public:
  static constexpr uint64_t kUnknownLength = ~uint64_t{0};
  static constexpr long kConnectTimeoutMs = 10000;
  static constexpr std::chrono::milliseconds kDefaultStallTimeout{10000};
  // Stalls in a row, each resumed, before the stream fails.
  static constexpr int kMaxStallResumes = 3;

  OvHttpInputStream(OvNetworkRunLoop& loop, IOvHttpInputStreamDelegate* delegate);
  // Closes the transfer (on the loop's thread).
  ~OvHttpInputStream();
  OvHttpInputStream(const OvHttpInputStream&) = delete;
  OvHttpInputStream& operator=(const OvHttpInputStream&) = delete;

  // The rest is called on the loop's thread.
  void setURL(const std::string& url) { url_ = url; }
  void setUserAgent(const std::string& agent) { userAgent_ = agent; }
  // How long a transfer may receive nothing (while not paused) before it is resumed.
  void setStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }
  // Starts the download from the offset (closing a running one); false when it could not start.
  // Not from the delegate's callbacks (close is).
  bool open(uint64_t byteOffset = 0);
  void close();
  bool isOpen() const { return easy_ != nullptr && !abandoned_; }
  const std::string& contentType() const { return contentType_; }
  // The file's length (not the rest after an offset); kUnknownLength when the server gave none.
  uint64_t contentLength() const { return contentLength_; }
  // Pauses the transfer (the bytes of the current hand-over still arrive) or resumes it.
  void unscheduleFromRunLoop();
  void scheduleInRunLoop();
  bool isScheduled() const { return scheduled_; }

 private:
  static size_t headerCallback(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t writeCallback(char* data, size_t size, size_t count, void* self) noexcept;
  static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;
  bool startTransfer(uint64_t byteOffset);
  void resumeAfterStall();
  bool onHeaderLine(std::string_view line);
  size_t onData(const uint8_t* data, size_t size);
  void onDone(CURLcode code);
  void applyPause();

  OvNetworkRunLoop& loop_;
  IOvHttpInputStreamDelegate* delegate_;
  std::string url_;
  std::string userAgent_;
  CURL* easy_ = nullptr;
  std::string range_;
  OvHttpResponseHeader header_;
  uint64_t offset_ = 0;
  uint64_t discard_ = 0;
  bool accepted_ = false;
  std::string refusal_;
  std::string contentType_;
  uint64_t contentLength_ = kUnknownLength;
  bool scheduled_ = true;
  bool paused_ = false;
  bool inCallback_ = false;
  bool abandoned_ = false;  // closed from a callback; released right after it
  std::chrono::milliseconds stallTimeout_ = kDefaultStallTimeout;
  OvTransferStallWatch activity_;
  bool stalled_ = false;
  int stallsInARow_ = 0;
  uint64_t delivered_ = 0;  // bytes handed to the delegate since the offset
  // Counts opens, so that a pause posted for an earlier transfer is not applied to a later one.
  uint64_t generation_ = 0;
};
