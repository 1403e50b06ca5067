// One small HTTP GET whose whole response body goes to one handler: the firmware version checks
// and similar look-ups, which parse the body themselves. Parameters ride as a
// "key=value&key=value" body on the GET, as the version services expect. No cookies, no cache,
// https only (http to this machine's own peers). The handler runs on the main queue: with the body as received, whatever
// the HTTP status (the caller judges it), or with an error when no answer arrived. A cancelled
// request calls nothing. One instance per request, held by the caller until its handler ran.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"
#include "platform/net/HttpWorker.h"

inline constexpr const char* JSONHttpManagerErrorDomain = "JSONHttpManagerErrorDomain";

class JSONHttpManager : public std::enable_shared_from_this<JSONHttpManager> {
 public:
  using Handler = std::function<void(JSONHttpManager& manager, const std::optional<platform::Data>& data,
                                     const std::optional<platform::Error>& error)>;

  // No data arriving for this long fails the request; so does a connection not made in time.
  static constexpr std::chrono::milliseconds kTimeout{10000};
  // A version answer is a few hundred bytes; a body past this is not one.
  static constexpr uint64_t kMaxBodyBytes = uint64_t(16) << 20;

  static std::shared_ptr<JSONHttpManager> create(std::shared_ptr<platform::HttpWorker> worker = nullptr);
  ~JSONHttpManager();
  JSONHttpManager(const JSONHttpManager&) = delete;
  JSONHttpManager& operator=(const JSONHttpManager&) = delete;

  void setHandler(Handler handler);
  // Tests shorten it.
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  // The most body bytes taken (kMaxBodyBytes unless set): past it the request ends with
  // platform::kHttpErrorDataLengthExceedsMaximum.
  void setMaximumLength(uint64_t bytes) { maxBytes_ = bytes; }

  // Each entry becomes one pair in the dictionary's order: text percent-encoded, a number as its
  // integer, anything else as its description, unencoded.
  void startConnectionWithURL(const std::string& url, const platform::Dictionary& body);
  // Pairs already formed ("key=value"), joined by "&" as the body; none sends no body.
  void startConnectionWithURL(const std::string& url, const std::vector<std::string>& bodyArray);
  void cancel();

 private:
  explicit JSONHttpManager(std::shared_ptr<platform::HttpWorker> worker) : worker_(std::move(worker)) {}

  std::shared_ptr<platform::HttpWorker> worker_;
  Handler handler_;
  std::chrono::milliseconds timeout_ = kTimeout;
  uint64_t maxBytes_ = kMaxBodyBytes;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> started_{false};
  platform::Data received_;  // the worker's thread only
  bool overflowed_ = false;
  std::mutex mutex_;
  std::optional<platform::HttpWorker::TransferId> transfer_;
};
