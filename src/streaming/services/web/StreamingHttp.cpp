/*
 * Gathers a reply chunk by chunk in a Transfer shared by the worker's two callbacks, then posts
 * the result to the main queue, where the caller's completion runs. The size limit is enforced
 * while chunks arrive, not afterwards. send does not call prepare: time limits and credentials
 * apply only to a request the caller has passed through prepare first.
 */
#include "streaming/services/web/StreamingHttp.h"

#include <charconv>

#include "platform/MainQueue.h"

namespace StreamingHttp {

void send(const std::shared_ptr<platform::HttpWorker>& worker, platform::HttpRequest request, Completion completion) {
  struct Transfer {
    std::string body;
    bool overflowed = false;
    Completion completion;
  };
  auto transfer = std::make_shared<Transfer>();
  transfer->completion = std::move(completion);
  platform::HttpCallbacks callbacks;
  callbacks.data = [transfer](std::span<const char> bytes) {
    // Checked before the append, so the body never grows past the limit; exactly kMaxBodyBytes
    // still passes.
    if (transfer->body.size() + bytes.size() > kMaxBodyBytes) {
      transfer->overflowed = true;
      return false;
    }
    transfer->body.append(bytes.data(), bytes.size());
    return true;
  };
  callbacks.complete = [transfer](const std::optional<platform::Error>& failure, const platform::HttpResponseHead& head) {
    std::optional<platform::Error> error = failure;
    // The flag outranks the worker's own error, so callers can recognise the size case by its
    // code.
    if (transfer->overflowed)
      error = platform::Error{platform::kHttpErrorDomain, platform::kHttpErrorDataLengthExceedsMaximum, "The response is too large.", {}};
    platform::MainQueue::async([transfer, error = std::move(error), head] {
      if (transfer->completion) transfer->completion(error, head, transfer->body);
      // Drops whatever the completion captured once it has run.
      transfer->completion = nullptr;
    });
  };
  worker->start(std::move(request), std::move(callbacks));
}

void prepare(platform::HttpRequest& request, const Limits& limits) {
  request.timeout = limits.idle;
  request.totalTimeout = limits.whole;
  request.credentials = true;
}

std::optional<int64_t> retryAfterSeconds(const platform::HttpResponseHead& head) {
  const auto value = head.header("Retry-After");
  if (!value) return std::nullopt;
  int64_t seconds = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), seconds);
  // "120" gives 120; "120s", "-5" and a number past int64 give none.
  if (error != std::errc() || end != value->data() + value->size() || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace StreamingHttp
