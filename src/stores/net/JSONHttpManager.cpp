#include "stores/net/JSONHttpManager.h"

#include <cctype>
#include <thread>
#include <utility>

#include "engine/net/OvCurl.h"
#include "library/util/OVUtilityString.h"
#include "platform/MainQueue.h"
#include "platform/Url.h"

namespace {

std::string pairFor(const std::string& key, const platform::Value& value) {
  if (value.isString()) return key + "=" + OVUtility::encodedURLParameterString(value.stringValue());
  if (value.isNumber()) return key + "=" + std::to_string(value.toInt());
  return key + "=" + value.toString();
}

bool isHttpURL(const std::string& text) {
  const platform::Url url = platform::Url::parse(text);
  if (!url.isValid() || url.host().empty()) return false;
  std::string scheme = url.scheme();
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

}  // namespace

std::shared_ptr<JSONHttpManager> JSONHttpManager::create() {
  return std::shared_ptr<JSONHttpManager>(new JSONHttpManager());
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
  std::string body;
  for (size_t i = 0; i < bodyArray.size(); ++i) {
    if (i > 0) body += '&';
    body += bodyArray[i];
  }
  // The transfer keeps the manager alive until its answer is delivered.
  std::thread([self = shared_from_this(), url, body = std::move(body)]() mutable {
    self->run(std::move(url), std::move(body));
  }).detach();
}

void JSONHttpManager::cancel() { cancelled_ = true; }

int JSONHttpManager::progress(void* self, long long, long long, long long, long long) noexcept {
  return static_cast<JSONHttpManager*>(self)->cancelled_ ? 1 : 0;
}

size_t JSONHttpManager::write(char* data, size_t size, size_t count, void* self) noexcept {
  auto* manager = static_cast<JSONHttpManager*>(self);
  const size_t bytes = size * count;
  if (manager->received_.size() + bytes > kMaxBodyBytes) {
    manager->overflowed_ = true;
    return 0;  // aborts the transfer
  }
  manager->received_.insert(manager->received_.end(), data, data + bytes);
  return bytes;
}

void JSONHttpManager::run(std::string url, std::string body) {
  std::optional<platform::Error> error;
  CURLcode result = CURLE_FAILED_INIT;
  // Only a full http(s) address: libcurl would otherwise guess a scheme and look the text up
  // as a host name.
  if (!isHttpURL(url)) result = CURLE_UNSUPPORTED_PROTOCOL;
  CURL* curl = result == CURLE_UNSUPPORTED_PROTOCOL ? nullptr : ovcurl::easy_init();
  if (curl) {
    const long seconds = long((timeout_.count() + 999) / 1000);
    ovcurl::setWebTransfer(curl, url.c_str(), 10L);
    ovcurl::easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeout_.count()));
    // Idle time-out: fails when less than a byte a second arrives for the whole interval.
    ovcurl::easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    ovcurl::easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds > 0 ? seconds : 1L);
    ovcurl::easy_setopt(curl, CURLOPT_WRITEFUNCTION, &JSONHttpManager::write);
    ovcurl::easy_setopt(curl, CURLOPT_WRITEDATA, this);
    ovcurl::easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    ovcurl::easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &JSONHttpManager::progress);
    ovcurl::easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    if (!body.empty()) {
      ovcurl::easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      ovcurl::easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
      ovcurl::easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    }
    result = ovcurl::easy_perform(curl);
    ovcurl::easy_cleanup(curl);
  }
  if (overflowed_) {
    error = platform::Error{JSONHttpManagerErrorDomain, CURLE_WRITE_ERROR, "The response is too large.", {}};
  } else if (result != CURLE_OK) {
    error = platform::Error{JSONHttpManagerErrorDomain, long(result), ovcurl::easy_strerror(result), {}};
  }
  std::optional<platform::Data> data;
  if (!error) data = std::move(received_);
  platform::MainQueue::async([self = shared_from_this(), data = std::move(data), error = std::move(error)] {
    // A cancel that came while the answer was on its way still wins.
    if (self->cancelled_ || !self->handler_) return;
    Handler handler = self->handler_;
    handler(*self, data, error);
  });
}
