/*
 * Sends one request per instance and hands the whole answer to one handler. Both start forms end
 * in the one taking ready pairs, which joins them into the body and leaves the rest to the
 * worker's callbacks: they gather the bytes in received_, settle on data or an error and pass it
 * to the main queue. The callbacks hold the instance while the worker keeps them. The limits are
 * read from the start on, so set them before it.
 */
#include "stores/net/JSONHttpManager.h"

#include <utility>

#include "library/util/OVUtilityString.h"
#include "platform/MainQueue.h"

namespace {

std::string pairFor(const std::string& key, const platform::Value& value) {
  if (value.isString()) return key + "=" + OVUtility::encodedURLParameterString(value.stringValue());
  if (value.isNumber()) return key + "=" + std::to_string(value.toInt());
  return key + "=" + value.toString();
}

}  // namespace

std::shared_ptr<JSONHttpManager> JSONHttpManager::create(std::shared_ptr<platform::HttpWorker> worker) {
  return std::shared_ptr<JSONHttpManager>(new JSONHttpManager(worker ? std::move(worker) : platform::HttpWorker::shared()));
}

JSONHttpManager::~JSONHttpManager() = default;

void JSONHttpManager::setHandler(Handler handler) { handler_ = std::move(handler); }

void JSONHttpManager::startConnectionWithURL(const std::string& url, const platform::Dictionary& body) {
  std::vector<std::string> pairs;
  pairs.reserve(body.size());
  for (const auto& [key, value] : body) pairs.push_back(pairFor(key, value));
  startConnectionWithURL(url, pairs);
}

void JSONHttpManager::startConnectionWithURL(const std::string& url, const std::vector<std::string>& bodyArray) {
  // One request per instance.
  if (started_.exchange(true)) return;
  platform::HttpRequest request;
  request.url = url;
  // timeout bounds a silence, totalTimeout the whole exchange: with the default of 10 s, 60 s in
  // all.
  request.timeout = timeout_;
  // A peer dripping bytes is never idle.
  request.totalTimeout = timeout_ * 6;
  if (!bodyArray.empty()) {
    std::string body;
    for (size_t i = 0; i < bodyArray.size(); ++i) {
      if (i > 0) body += '&';
      body += bodyArray[i];
    }
    request.body = std::move(body);
  }
  auto self = shared_from_this();
  platform::HttpCallbacks callbacks;
  callbacks.data = [self](std::span<const char> bytes) {
    // Tested before the copy, so received_ never grows past maxBytes_; a body of exactly that size
    // still passes.
    if (self->received_.size() + bytes.size() > self->maxBytes_) {
      self->overflowed_ = true;
      return false;
    }
    self->received_.insert(self->received_.end(), bytes.begin(), bytes.end());
    return true;
  };
  callbacks.complete = [self](const std::optional<platform::Error>& failure, const platform::HttpResponseHead&) {
    std::optional<platform::Error> error;
    // Goes first: a body stopped by the data callback may also end as a failure, and the size is
    // the reason to report.
    if (self->overflowed_) {
      error = platform::Error{JSONHttpManagerErrorDomain, platform::kHttpErrorDataLengthExceedsMaximum,
                              "The response is too large.", {}};
    } else if (failure) {
      error = platform::Error{JSONHttpManagerErrorDomain, failure->code, failure->description, {}};
    }
    std::optional<platform::Data> data;
    if (!error) data = std::move(self->received_);
    platform::MainQueue::async([self, data = std::move(data), error = std::move(error)] {
      // A cancel that came while the answer was on its way still wins.
      if (self->cancelled_ || !self->handler_) return;
      Handler handler = self->handler_;
      handler(*self, data, error);
    });
  };
  // Held across the start, so a cancel() from another thread waits until transfer_ is set and then
  // reaches the transfer.
  std::lock_guard lock(mutex_);
  transfer_ = worker_->start(std::move(request), std::move(callbacks));
}

void JSONHttpManager::cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  if (transfer_) worker_->cancel(*transfer_);
}
