// One request of the streaming clients through the web clients' HTTP worker: the whole body
// (bounded) is collected and handed, with the head or the transport error, to one completion
// on the main queue. A request the worker refuses (a scheme other than https, plain http to
// another machine) completes with its error like any other failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/net/HttpWorker.h"

namespace StreamingHttp {

// No byte for this long fails the request.
inline constexpr std::chrono::milliseconds kIdleTimeout{20000};
// A whole answer may take no longer: a peer dripping bytes is never idle.
inline constexpr std::chrono::milliseconds kAnswerTimeout{60000};

// The time limits of one request (tests set small ones).
struct Limits {
  std::chrono::milliseconds idle = kIdleTimeout;
  std::chrono::milliseconds whole = kAnswerTimeout;
};

// A request that carries the service's tokens or a sign-in: its limits, and no hop to another origin.
void prepare(platform::HttpRequest& request, const Limits& limits);
// A Web API page is tens of kilobytes; a body past this is not one.
inline constexpr uint64_t kMaxBodyBytes = uint64_t(8) << 20;

using Completion = std::function<void(const std::optional<platform::Error>& error,
                                      const platform::HttpResponseHead& head, const std::string& body)>;

void send(const std::shared_ptr<platform::HttpWorker>& worker, platform::HttpRequest request, Completion completion);

// "Retry-After" in whole seconds (the delta form), none when absent or a date.
std::optional<int64_t> retryAfterSeconds(const platform::HttpResponseHead& head);

}  // namespace StreamingHttp
