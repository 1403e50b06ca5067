// The web clients' HTTP/1.1 transport (RFC 9110/9112 over libcurl): one thread drives every
// transfer of a worker through libcurl's multi interface, so any number of requests cost one
// thread.
// A transfer reports its response head, its body as it arrives and its end, each exactly once
// and in that order, on the worker's thread; callers hand longer work elsewhere.
//
// Safety rules every request obeys: https, or http to a loopback peer only (test fakes); other
// schemes (file:, ftp: ...) and plain http to other hosts are refused before anything is sent,
// and so are redirects that leave those rules, and header lines holding control characters.
// Every redirect libcurl would follow (any 3xx with a Location) is checked before it is.
// Time limits (idle, whole request, least average rate) are measured on the worker's clock so
// tests can drive them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Error.h"

namespace platform {

// Error domain and codes of failed transfers (the phone platform's URL error codes, which the
// store clients tell apart).
inline constexpr const char* kHttpErrorDomain = "HttpErrorDomain";
enum HttpErrorCode : long {
  kHttpErrorCancelled = -999,
  kHttpErrorBadURL = -1000,
  kHttpErrorTimedOut = -1001,
  kHttpErrorUnsupportedURL = -1002,
  kHttpErrorCannotFindHost = -1003,
  kHttpErrorCannotConnectToHost = -1004,
  kHttpErrorNetworkConnectionLost = -1005,
  kHttpErrorTooManyRedirects = -1007,
  kHttpErrorBadServerResponse = -1011,
  kHttpErrorDataLengthExceedsMaximum = -1103,
  kHttpErrorCannotWriteToFile = -3003,
  kHttpErrorUnknown = -1,
};

// userInfo of a transfer the loaded libcurl could not make: the option it refused and its version.
inline constexpr const char* kHttpRefusedOptionKey = "curlOption";
inline constexpr const char* kHttpLibraryVersionKey = "curlVersion";

// What a user is told of a transfer that was not sent because libcurl refused an option it
// needs, naming the option and the libcurl version; none for any other error.
std::optional<std::string> refusedOptionMessage(const Error& error);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HttpHeaders headers;
  // Sent as the body whatever the method (a GET may carry one); none sends no body.
  std::optional<std::string> body;
  // No byte for this long (the connection included) fails the request.
  std::chrono::milliseconds timeout{60000};
  // The whole request, connection to last byte, may take no longer; zero for no limit. Answers
  // (API calls, listings) set one: a peer dripping bytes never goes idle.
  std::chrono::milliseconds totalTimeout{0};
  // Files: once `minimumRateAfter` has passed, fewer bytes received on average since the start
  // than this per second fails the request; zero for no floor.
  uint64_t minimumBytesPerSecond = 0;
  std::chrono::milliseconds minimumRateAfter{30000};
  bool followRedirects = true;
  long maxRedirects = 10;
  // The request carries secrets (tokens, a password): it goes only to its own origin (scheme,
  // host, port). A redirect to another origin, or one that would send the body again, ends it
  // with kHttpErrorUnsupportedURL and is not followed.
  bool credentials = false;
};

struct HttpResponseHead {
  long status = 0;
  HttpHeaders headers;  // as received, in order
  // The announced Content-Length; none without one (chunked or close-delimited bodies).
  std::optional<int64_t> contentLength;
  std::string url;  // the address that answered (after redirects)

  // The first header of that name (case-insensitive); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpCallbacks {
  // The final response's head (redirects and interim answers are not reported). False stops the
  // transfer, which then completes as cancelled.
  std::function<bool(const HttpResponseHead&)> response;
  // Body bytes in order. False stops the transfer: it completes with kHttpErrorCannotWriteToFile.
  std::function<bool(std::span<const char>)> data;
  // Exactly once: no error when the whole body arrived (any status), else why not.
  std::function<void(const std::optional<Error>&, const HttpResponseHead&)> complete;
};

// What perform() gives back.
struct HttpResult {
  std::optional<Error> error;
  HttpResponseHead head;
  std::string body;
};

class HttpWorker : public std::enable_shared_from_this<HttpWorker> {
 public:
  using TransferId = uint64_t;

  // The program's worker, on the steady clock.
  static std::shared_ptr<HttpWorker> shared();
  // shutdown(deadline) of the program's worker, when it was made (platform::shutdownWorkers());
  // true when it was not made.
  static bool shutdownShared(std::chrono::steady_clock::time_point deadline);
  // A worker of its own (tests give their clock).
  static std::shared_ptr<HttpWorker> create(Clock& clock = Clock::steady());
  ~HttpWorker();  // shutdown()
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  Clock& clock() const { return clock_; }

  // Starts a transfer. A request the safety rules refuse completes at once (before this
  // returns) and nothing is sent: kHttpErrorUnsupportedURL for its address, kHttpErrorBadURL for
  // a header name or value holding a control character (CR, LF...); so does any request once the
  // worker is shut down, with kHttpErrorCancelled. One that needs an option the loaded libcurl
  // refuses (an older one that lacks it) completes with kHttpErrorUnknown naming the option and
  // the version (also in userInfo, and once on standard error), nothing sent.
  TransferId start(HttpRequest request, HttpCallbacks callbacks);
  // Stops a running transfer, which completes with kHttpErrorCancelled unless it already
  // completed. Unknown or finished ids are ignored.
  void cancel(TransferId id);
  // Ends the worker for good: what still runs completes as cancelled, and a later start()
  // completes at once as cancelled, sending nothing. The thread is joined (called on the
  // worker's own thread, it ends once the callback returns). Ending a transfer never waits for
  // a host name being looked up.
  void shutdown();
  // The same, waiting for the thread at most until `deadline`: false when a callback still held
  // it then. The thread then ends by itself once the callback returns; what that callback uses
  // must outlive it.
  bool shutdown(std::chrono::steady_clock::time_point deadline);

  // Sends the request and waits for its end: the whole body (at most `maxBodyBytes`, else
  // kHttpErrorDataLengthExceedsMaximum), its head, or the error. Never call it on the worker's
  // thread.
  HttpResult perform(const HttpRequest& request, uint64_t maxBodyBytes = uint64_t(16) << 20);
  // The same, telling `started` the transfer's id (to cancel it from elsewhere) before it waits.
  HttpResult perform(const HttpRequest& request, uint64_t maxBodyBytes, const std::function<void(TransferId)>& started);

  // Whether requests may go to this address: https to any host, http only to a loopback host.
  static bool isAllowedWebUrl(std::string_view url);
  // Whether the host is 127.0.0.0/8, ::1 or "localhost".
  static bool isLoopbackHost(std::string_view host);
  // Whether both addresses have the same scheme, host and port (a missing port is the scheme's).
  static bool isSameOrigin(std::string_view a, std::string_view b);

 private:
  explicit HttpWorker(Clock& clock);
  bool finish(std::optional<std::chrono::steady_clock::time_point> deadline);
  struct State;
  Clock& clock_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
