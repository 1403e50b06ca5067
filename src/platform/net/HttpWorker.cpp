#include "platform/net/HttpWorker.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/LocalizedString.h"
#include "platform/OvCurl.h"
#include "platform/Url.h"

namespace platform {
namespace {

// How often a waiting worker looks at its clock for idle transfers.
constexpr int kClockCheckMs = 50;
// libcurl's own connect limit (300 s unless set) would end a name look-up on libcurl's clock,
// inside this thread's call, where it waits for the look-up's thread. The worker's clock sets
// every limit, so libcurl's is put past any of them.
constexpr long kNoCurlLimitMs = INT_MAX;

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                         text[end - 1] == '\n'))
    --end;
  return std::string(text.substr(begin, end - begin));
}

Error httpError(long code, std::string description) {
  return Error{kHttpErrorDomain, code, std::move(description), {}};
}

Error errorFor(CURLcode code) {
  const std::string text = ovcurl::easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return httpError(kHttpErrorTimedOut, "The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST: return httpError(kHttpErrorCannotFindHost, text);
    case CURLE_COULDNT_CONNECT: return httpError(kHttpErrorCannotConnectToHost, text);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return httpError(kHttpErrorNetworkConnectionLost, text);
    case CURLE_TOO_MANY_REDIRECTS: return httpError(kHttpErrorTooManyRedirects, text);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return httpError(kHttpErrorUnsupportedURL, text);
    case CURLE_WEIRD_SERVER_REPLY: return httpError(kHttpErrorBadServerResponse, text);
    default: return httpError(kHttpErrorUnknown, text);
  }
}

// RFC 9110's token: a method or a header name.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A field value may hold tabs but no other control character: a CR or LF would end the line and
// let the rest be read as headers or a request of its own.
bool isFieldValue(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

std::optional<Error> malformedRequest(const HttpRequest& request) {
  if (!isToken(request.method)) return httpError(kHttpErrorBadURL, "The request method is not a valid token.");
  for (const auto& [name, value] : request.headers)
    if (!isToken(name) || !isFieldValue(value))
      return httpError(kHttpErrorBadURL, "A request header holds a line break or another character headers may not hold.");
  return std::nullopt;
}

// A transfer libcurl cannot make: the words name the option and the version, so does userInfo.
// Standard error hears of each option once, for whoever runs the program from a terminal.
Error refusedOptionError(const char* option, CURLcode code) {
  Error error = httpError(kHttpErrorUnknown, ovcurl::refusedOptionText(option, code));
  error.userInfo[kHttpRefusedOptionKey] = Value(std::string(option));
  error.userInfo[kHttpLibraryVersionKey] = Value(ovcurl::version());
  static std::mutex toldMutex;
  static std::set<std::string> told;
  std::lock_guard lock(toldMutex);
  if (told.insert(option).second) std::fprintf(stderr, "%s\n", error.description.c_str());
  return error;
}

int effectivePort(const Url& url) {
  if (url.port() >= 0) return url.port();
  const std::string scheme = lowered(url.scheme());
  return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

}  // namespace

std::optional<std::string> refusedOptionMessage(const Error& error) {
  if (error.domain != kHttpErrorDomain) return std::nullopt;
  const auto option = error.userInfo.find(kHttpRefusedOptionKey);
  const auto version = error.userInfo.find(kHttpLibraryVersionKey);
  if (option == error.userInfo.end() || !option->second.isString()) return std::nullopt;
  std::string words = localizedString("IDS_MSG_CURL_OPTION_REFUSED");
  std::string versionText = version != error.userInfo.end() && version->second.isString() ? version->second.stringValue() : "";
  if (versionText.empty()) versionText = "?";
  // One pass, so a value is never read as a placeholder.
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == '%' && i + 1 < words.size() && (words[i + 1] == '1' || words[i + 1] == '2')) {
      out += words[i + 1] == '1' ? option->second.stringValue() : versionText;
      ++i;
    } else {
      out += words[i];
    }
  }
  return out;
}

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  const std::string wanted = lowered(name);
  for (const auto& [key, value] : headers)
    if (lowered(key) == wanted) return value;
  return std::nullopt;
}

bool HttpWorker::isLoopbackHost(std::string_view host) {
  std::string h = lowered(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  int parts = 0, value = -1;
  if (h.rfind("127.", 0) != 0) return false;
  for (const char c : h) {
    if (c == '.') {
      if (value < 0 || value > 255) return false;
      ++parts;
      value = -1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && value >= 0;
}

bool HttpWorker::isAllowedWebUrl(std::string_view text) {
  const Url url = Url::parse(text);
  if (!url.isValid() || url.host().empty()) return false;
  const std::string scheme = lowered(url.scheme());
  if (scheme == "https") return true;
  return scheme == "http" && isLoopbackHost(url.host());
}

bool HttpWorker::isSameOrigin(std::string_view a, std::string_view b) {
  const Url first = Url::parse(a), second = Url::parse(b);
  if (!first.isValid() || !second.isValid() || first.host().empty()) return false;
  return lowered(first.scheme()) == lowered(second.scheme()) && lowered(first.host()) == lowered(second.host()) &&
         effectivePort(first) == effectivePort(second);
}

struct HttpWorker::State {
  struct Transfer {
    TransferId id = 0;
    HttpRequest request;
    HttpCallbacks callbacks;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponseHead head;
    bool inHead = false;
    bool headDelivered = false;
    std::optional<Error> stopReason;  // set when a callback stopped the transfer
    Clock::TimePoint lastActivity{};
    Clock::TimePoint startedAt{};
    uint64_t received = 0;  // body bytes
    State* state = nullptr;
    // The multi handle it runs in: the worker's, or without CURLOPT_QUICK_EXIT one of its own.
    CURLM* multi = nullptr;
    // libcurl took CURLOPT_QUICK_EXIT: removing the handle never waits for a name lookup.
    bool quickExit = false;
    // Without it: a lookup may be under way (from libcurl starting one to its first socket).
    bool resolving = false;
    // Ended during such a lookup: its handles went to a thread of their own that frees them
    // once the lookup is over (see finish); it sends nothing more.
    bool abandoned = false;

    // Why a redirect to `location` answered with `status` may not be followed; none when it may.
    std::optional<Error> refusedHop(const std::string& location, long status) const;
  };

  explicit State(Clock& c) : clock(c) {}

  Clock& clock;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::shared_ptr<Transfer>> toAdd;
  std::vector<TransferId> toCancel;
  bool stopping = false;
  bool ended = false;  // the loop returned
  CURLM* multi = nullptr;
  std::thread thread;
  std::thread::id threadId;
  std::map<TransferId, std::shared_ptr<Transfer>> running;  // worker thread only

  void loop();
  void add(const std::shared_ptr<Transfer>& transfer);
  void finish(TransferId id, std::optional<Error> error);
  // Runs what `m` has to do and ends the transfers it says are done.
  void perform(CURLM* m);
  // Waits for any transfer's sockets, a new request or a clock check.
  void wait();
  // Frees the transfer's handles and header list (`shared`: the worker's multi handle).
  static void release(Transfer& transfer, CURLM* shared);
  // Leaves a transfer ended mid look-up to a thread of its own: freeing its handles waits for
  // the look-up, which may take minutes.
  static void abandon(const std::shared_ptr<Transfer>& transfer);
  // Wakes the loop from another thread; the loop frees the multi handle under the same lock.
  void notifyMulti() {
    std::lock_guard lock(mutex);
    if (multi) ovcurl::multi_wakeup(multi);
    wake.notify_all();
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t onData(char* data, size_t size, size_t count, void* self) noexcept;
  static int onRequest(void* self, char* peer, char* local, int peerPort, int localPort) noexcept;
  static int onResolverStart(void* resolver, void* reserved, void* self) noexcept;
  static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept;
};

size_t HttpWorker::State::onHeader(char* data, size_t size, size_t count, void* self) noexcept {
  auto* t = static_cast<Transfer*>(self);
  if (t->abandoned) return 0;
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  t->lastActivity = t->state->clock.now();
  if (line.rfind("HTTP/", 0) == 0) {
    t->head = HttpResponseHead{};
    t->inHead = true;
    return bytes;
  }
  if (!t->inHead) return bytes;
  if (trimmed(line).empty()) {
    t->inHead = false;
    // The status as libcurl read it, which is what it acts on: a status line of odd spacing
    // ("HTTP/1.1  307", "HTTP/2\t307") read any other way would let it follow a redirect these
    // rules never saw.
    long status = 0;
    if (ovcurl::easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    t->head.status = status;
    if (status >= 100 && status < 200) return bytes;  // interim answer
    // libcurl follows any 3xx that names a Location, not only the usual five.
    const bool redirect = status >= 300 && status < 400 && t->request.followRedirects && t->head.header("Location");
    if (redirect) {
      if (auto refusal = t->refusedHop(*t->head.header("Location"), status)) {
        t->stopReason = std::move(refusal);
        return 0;
      }
      return bytes;  // libcurl follows it; the next head is the one reported
    }
    if (auto length = t->head.header("Content-Length"); length && !t->head.header("Transfer-Encoding")) {
      char* end = nullptr;
      const long long value = std::strtoll(length->c_str(), &end, 10);
      if (end && *end == '\0' && value >= 0) t->head.contentLength = value;
    }
    char* effective = nullptr;
    if (ovcurl::easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      t->head.url = effective;
    t->headDelivered = true;
    if (t->callbacks.response) {
      bool goOn = false;
      try {
        goOn = t->callbacks.response(t->head);
      } catch (...) {
      }
      if (!goOn) {
        t->stopReason = httpError(kHttpErrorCancelled, "cancelled");
        return 0;
      }
    }
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    t->head.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  return bytes;
}

std::optional<Error> HttpWorker::State::Transfer::refusedHop(const std::string& location, long status) const {
  // The new address is the server's word: it obeys the same rules as the first, resolved as
  // libcurl resolves it.
  std::string current = request.url;
  char* effective = nullptr;
  if (ovcurl::easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) current = effective;
  const std::string target = ovcurl::resolveReference(current, location);
  if (!isAllowedWebUrl(target)) return httpError(kHttpErrorUnsupportedURL, "A redirect left https (or http on this machine).");
  if (!request.credentials) return std::nullopt;
  // libcurl drops only Authorization and Cookie on another host; other secrets would follow.
  if (!isSameOrigin(target, request.url))
    return httpError(kHttpErrorUnsupportedURL, "A redirect would take the request's credentials elsewhere.");
  // Only a POST answered by 301, 302 or 303 is sent on as a GET without its body.
  const bool bodyDropped = request.method == "POST" && (status == 301 || status == 302 || status == 303);
  if (request.body && !request.body->empty() && !bodyDropped)
    return httpError(kHttpErrorUnsupportedURL, "A redirect would send the request's body again.");
  return std::nullopt;
}

int HttpWorker::State::onRequest(void* self, char*, char*, int, int) noexcept {
  // Every request libcurl is about to send, a redirect's included, judged on the address libcurl
  // itself will ask: what the head's rules let through must still stay within them here.
  auto* t = static_cast<Transfer*>(self);
  if (t->abandoned) return CURL_PREREQFUNC_ABORT;
  char* effective = nullptr;
  if (ovcurl::easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) {
    t->stopReason = httpError(kHttpErrorUnsupportedURL, "The request's address could not be read.");
    return CURL_PREREQFUNC_ABORT;
  }
  if (!isAllowedWebUrl(effective)) {
    t->stopReason = httpError(kHttpErrorUnsupportedURL, "A redirect left https (or http on this machine).");
    return CURL_PREREQFUNC_ABORT;
  }
  if (t->request.credentials && !isSameOrigin(effective, t->request.url)) {
    t->stopReason = httpError(kHttpErrorUnsupportedURL, "A redirect would take the request's credentials elsewhere.");
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

int HttpWorker::State::onResolverStart(void*, void*, void* self) noexcept {
  static_cast<Transfer*>(self)->resolving = true;
  return 0;
}

curl_socket_t HttpWorker::State::onOpenSocket(void* self, curlsocktype, curl_sockaddr* address) noexcept {
  // A socket is only asked for once the name is known.
  auto* t = static_cast<Transfer*>(self);
  t->resolving = false;
  // An abandoned transfer connects nowhere: libcurl ends it, and its handle can go.
  if (t->abandoned) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t HttpWorker::State::onData(char* data, size_t size, size_t count, void* self) noexcept {
  auto* t = static_cast<Transfer*>(self);
  if (t->abandoned) return 0;
  const size_t bytes = size * count;
  t->lastActivity = t->state->clock.now();
  t->received += bytes;
  if (!t->callbacks.data) return bytes;
  bool goOn = false;
  try {
    goOn = t->callbacks.data(std::span<const char>(data, bytes));
  } catch (...) {
  }
  if (!goOn) {
    t->stopReason = httpError(kHttpErrorCannotWriteToFile, "The received data could not be kept.");
    return 0;
  }
  return bytes;
}

namespace {

// The options a transfer cannot go without, set in turn: after the first one libcurl refuses (an
// older libcurl that lacks it) nothing more is set and the transfer fails, sending nothing.
struct RequiredOptions {
  CURL* easy = nullptr;
  const char* refused = nullptr;
  CURLcode code = CURLE_OK;

  template <typename T>
  void set(CURLoption option, const char* name, T value) {
    if (refused) return;
    const CURLcode answer = ovcurl::easy_setopt(easy, option, value);
    if (answer == CURLE_OK) return;
    refused = name;
    code = answer;
  }
};

}  // namespace

void HttpWorker::State::add(const std::shared_ptr<Transfer>& t) {
  CURL* easy = ovcurl::easy_init();
  if (!easy) {
    running[t->id] = t;
    finish(t->id, httpError(kHttpErrorUnknown, ovcurl::loadError()));
    return;
  }
  t->easy = easy;
  t->state = this;
  running[t->id] = t;
  const HttpRequest& r = t->request;
  RequiredOptions options{easy};
  options.refused = ovcurl::setWebTransfer(easy, r.url.c_str(), r.maxRedirects, &options.code);
  options.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", r.followRedirects ? 1L : 0L);
  // A redirect may not leave the rules a request started under.
  const bool https = lowered(Url::parse(r.url).scheme()) == "https";
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", https ? "https" : "http,https");
  options.set(CURLOPT_HTTP_VERSION, "CURLOPT_HTTP_VERSION", long(CURL_HTTP_VERSION_1_1));
  options.set(CURLOPT_PRIVATE, "CURLOPT_PRIVATE", static_cast<void*>(t.get()));
  options.set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", &State::onHeader);
  options.set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", static_cast<void*>(t.get()));
  options.set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", &State::onData);
  options.set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(t.get()));
  options.set(CURLOPT_PREREQFUNCTION, "CURLOPT_PREREQFUNCTION", &State::onRequest);
  options.set(CURLOPT_PREREQDATA, "CURLOPT_PREREQDATA", static_cast<void*>(t.get()));
  options.set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", kNoCurlLimitMs);
  // A transfer ended while its host name is still being looked up leaves the lookup's thread
  // behind instead of waiting for it here: this thread serves every other transfer. A libcurl
  // without the option (before 7.87) would wait; the transfer then runs in a multi handle of its
  // own and tells when a lookup runs, and one ended during it is freed elsewhere (finish).
  t->quickExit = ovcurl::easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
  if (!t->quickExit) {
    options.set(CURLOPT_RESOLVER_START_FUNCTION, "CURLOPT_RESOLVER_START_FUNCTION", &State::onResolverStart);
    options.set(CURLOPT_RESOLVER_START_DATA, "CURLOPT_RESOLVER_START_DATA", static_cast<void*>(t.get()));
    options.set(CURLOPT_OPENSOCKETFUNCTION, "CURLOPT_OPENSOCKETFUNCTION", &State::onOpenSocket);
    options.set(CURLOPT_OPENSOCKETDATA, "CURLOPT_OPENSOCKETDATA", static_cast<void*>(t.get()));
  }
  if (r.method == "POST") {
    // The body is the transfer's own (a request without one sends an empty body).
    if (!t->request.body) t->request.body.emplace();
    options.set(CURLOPT_POST, "CURLOPT_POST", 1L);
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, "CURLOPT_POSTFIELDSIZE_LARGE", curl_off_t(r.body->size()));
    options.set(CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", r.body->c_str());
  } else {
    if (r.body) {
      options.set(CURLOPT_POSTFIELDSIZE_LARGE, "CURLOPT_POSTFIELDSIZE_LARGE", curl_off_t(r.body->size()));
      options.set(CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", r.body->c_str());
    }
    if (r.method != "GET" || r.body) options.set(CURLOPT_CUSTOMREQUEST, "CURLOPT_CUSTOMREQUEST", r.method.c_str());
  }
  curl_slist* list = ovcurl::slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : r.headers) {
    if (!list) break;
    const std::string line = name + ": " + value;
    curl_slist* longer = ovcurl::slist_append(list, line.c_str());
    if (!longer) ovcurl::slist_free_all(list);
    list = longer;
  }
  t->headerList = list;
  // A request without its headers (a token, a cookie) is not the request asked for.
  if (!list) return finish(t->id, httpError(kHttpErrorUnknown, "The request's headers could not be made: it was not sent."));
  options.set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", list);
  if (options.refused)
    return finish(t->id, refusedOptionError(options.refused, options.code));
  t->lastActivity = t->startedAt = clock.now();
  t->multi = t->quickExit ? multi : ovcurl::multi_init();
  if (!t->multi || ovcurl::multi_add_handle(t->multi, easy) != CURLM_OK)
    finish(t->id, httpError(kHttpErrorUnknown, "The transfer could not start."));
}

void HttpWorker::State::release(Transfer& t, CURLM* shared) {
  if (t.easy) {
    if (t.multi) ovcurl::multi_remove_handle(t.multi, t.easy);
    ovcurl::easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  if (t.multi && t.multi != shared) ovcurl::multi_cleanup(t.multi);
  t.multi = nullptr;
  if (t.headerList) ovcurl::slist_free_all(t.headerList);
  t.headerList = nullptr;
}

void HttpWorker::State::abandon(const std::shared_ptr<Transfer>& t) {
  t->abandoned = true;
  try {
    std::thread([t] { release(*t, nullptr); }).detach();
  } catch (...) {
    // No thread to wait in: the handles are left to the end of the process.
  }
}

void HttpWorker::State::finish(TransferId id, std::optional<Error> error) {
  auto it = running.find(id);
  if (it == running.end()) return;
  std::shared_ptr<Transfer> t = it->second;
  running.erase(it);
  auto complete = std::move(t->callbacks.complete);
  t->callbacks = {};
  // Removing the handle now would wait for the lookup (libcurl joins its thread), and every
  // other transfer with it; it is alone in its multi handle, which goes with it. The caller
  // hears now.
  if (t->easy && !t->quickExit && t->resolving) abandon(t);
  else release(*t, multi);
  if (complete) {
    try {
      complete(error, t->head);
    } catch (...) {
    }
  }
}

void HttpWorker::State::perform(CURLM* m) {
  int active = 0;
  ovcurl::multi_perform(m, &active);
  // Ended after reading: ending one may free `m` (a transfer's own).
  std::vector<std::pair<TransferId, std::optional<Error>>> done;
  int queued = 0;
  while (CURLMsg* message = ovcurl::multi_info_read(m, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* privateData = nullptr;
    ovcurl::easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
    auto* t = static_cast<Transfer*>(privateData);
    // Whatever lookup it had is over.
    t->resolving = false;
    const CURLcode code = message->data.result;
    std::optional<Error> error;
    if (t->stopReason) error = t->stopReason;
    else if (code != CURLE_OK) error = errorFor(code);
    else if (!t->headDelivered) error = httpError(kHttpErrorBadServerResponse, "No response arrived.");
    done.emplace_back(t->id, std::move(error));
  }
  for (auto& [id, error] : done) finish(id, std::move(error));
}

void HttpWorker::State::wait() {
  long curlTimeout = -1;
  ovcurl::multi_timeout(multi, &curlTimeout);
  std::vector<curl_waitfd> others;
  for (const auto& [id, t] : running) {
    if (t->multi == multi || !t->multi) continue;
    ovcurl::appendWaitFds(t->multi, others);
    long ownTimeout = -1;
    ovcurl::multi_timeout(t->multi, &ownTimeout);
    if (ownTimeout >= 0 && (curlTimeout < 0 || ownTimeout < curlTimeout)) curlTimeout = ownTimeout;
  }
  int waitMs = kClockCheckMs;
  if (curlTimeout >= 0 && curlTimeout < waitMs) waitMs = int(curlTimeout);
  int ready = 0;
  ovcurl::multi_poll(multi, others.data(), unsigned(others.size()), waitMs, &ready);
}

void HttpWorker::State::loop() {
  for (;;) {
    std::vector<std::shared_ptr<Transfer>> adding;
    std::vector<TransferId> cancelling;
    bool stop = false;
    {
      std::unique_lock lock(mutex);
      if (running.empty() && toAdd.empty() && toCancel.empty() && !stopping)
        wake.wait_for(lock, std::chrono::milliseconds(kClockCheckMs * 20));
      adding.swap(toAdd);
      cancelling.swap(toCancel);
      stop = stopping;
    }
    for (const auto& t : adding) add(t);
    for (const TransferId id : cancelling) finish(id, httpError(kHttpErrorCancelled, "cancelled"));
    if (stop) {
      while (!running.empty()) finish(running.begin()->first, httpError(kHttpErrorCancelled, "cancelled"));
      // The thread frees the handle: the worker may have been released by one of its own callbacks.
      // A handle still looking a name up never stays in it (finish).
      std::lock_guard lock(mutex);
      if (multi) ovcurl::multi_cleanup(multi);
      multi = nullptr;
      ended = true;
      wake.notify_all();
      return;
    }
    if (running.empty()) continue;
    perform(multi);
    // Transfers in multi handles of their own, each checked as still running: one ended
    // meanwhile took its handle with it.
    std::vector<std::shared_ptr<Transfer>> alone;
    for (const auto& [id, t] : running)
      if (t->multi && t->multi != multi) alone.push_back(t);
    for (const auto& t : alone)
      if (running.count(t->id) && t->multi) perform(t->multi);
    // Time limits on the worker's clock.
    const Clock::TimePoint now = clock.now();
    std::vector<std::pair<TransferId, const char*>> expired;
    for (const auto& [id, t] : running) {
      const HttpRequest& r = t->request;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->startedAt);
      if (now - t->lastActivity >= r.timeout) expired.emplace_back(id, "The request timed out.");
      else if (r.totalTimeout.count() > 0 && elapsed >= r.totalTimeout)
        expired.emplace_back(id, "The request took longer than it may.");
      else if (r.minimumBytesPerSecond > 0 && elapsed >= r.minimumRateAfter && elapsed.count() > 0 &&
               t->received * 1000 < r.minimumBytesPerSecond * uint64_t(elapsed.count()))
        expired.emplace_back(id, "The transfer is slower than it may be.");
    }
    for (const auto& [id, why] : expired) finish(id, httpError(kHttpErrorTimedOut, why));
    if (running.empty()) continue;
    wait();
  }
}

namespace {
std::atomic<bool> gSharedMade{false};
}  // namespace

std::shared_ptr<HttpWorker> HttpWorker::shared() {
  // Never destroyed: shutdownShared() ends its thread at the program's end, and callers that
  // come later find it refusing.
  static auto* worker = [] {
    auto* made = new std::shared_ptr<HttpWorker>(create());
    gSharedMade.store(true);
    return made;
  }();
  return *worker;
}

bool HttpWorker::shutdownShared(std::chrono::steady_clock::time_point deadline) {
  return !gSharedMade.load() || shared()->shutdown(deadline);
}

std::shared_ptr<HttpWorker> HttpWorker::create(Clock& clock) {
  return std::shared_ptr<HttpWorker>(new HttpWorker(clock));
}

HttpWorker::HttpWorker(Clock& clock) : clock_(clock), state_(std::make_shared<State>(clock)) {
  state_->multi = ovcurl::multi_init();
  state_->thread = std::thread([state = state_] { state->loop(); });
  state_->threadId = state_->thread.get_id();
}

HttpWorker::~HttpWorker() { shutdown(); }

void HttpWorker::shutdown() { finish(std::nullopt); }

bool HttpWorker::shutdown(std::chrono::steady_clock::time_point deadline) { return finish(deadline); }

bool HttpWorker::finish(std::optional<std::chrono::steady_clock::time_point> deadline) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.stopping = true;
  if (state.multi) ovcurl::multi_wakeup(state.multi);
  state.wake.notify_all();
  // The caller may be a completion running on the worker itself (the last owner, say).
  if (std::this_thread::get_id() == state.threadId) {
    if (state.thread.joinable()) detail::adoptOwnThread(std::move(state.thread));
    return true;
  }
  const auto hasEnded = [&] { return state.ended; };
  if (deadline) {
    if (!state.wake.wait_until(lock, *deadline, hasEnded)) {
      // A callback still holds the thread: it ends by itself once that returns, and owns the
      // state it uses.
      if (state.thread.joinable()) state.thread.detach();
      return false;
    }
  } else {
    state.wake.wait(lock, hasEnded);
  }
  std::thread thread = std::move(state.thread);
  lock.unlock();
  if (thread.joinable()) thread.join();
  return true;
}

HttpWorker::TransferId HttpWorker::start(HttpRequest request, HttpCallbacks callbacks) {
  static std::atomic<TransferId> lastId{0};
  const TransferId id = ++lastId;
  std::optional<Error> refusal;
  if (!isAllowedWebUrl(request.url))
    refusal = httpError(kHttpErrorUnsupportedURL, "Only https addresses (or http on this machine) are allowed.");
  else
    refusal = malformedRequest(request);
  if (refusal) {
    if (callbacks.complete) callbacks.complete(refusal, HttpResponseHead{});
    return id;
  }
  auto transfer = std::make_shared<State::Transfer>();
  transfer->id = id;
  transfer->request = std::move(request);
  transfer->callbacks = std::move(callbacks);
  {
    std::lock_guard lock(state_->mutex);
    // Once stopping, the loop takes nothing more: the transfer would never complete.
    if (!state_->stopping) {
      state_->toAdd.push_back(std::move(transfer));
      transfer = nullptr;
    }
  }
  if (transfer) {
    if (transfer->callbacks.complete) transfer->callbacks.complete(httpError(kHttpErrorCancelled, "cancelled"), HttpResponseHead{});
    return id;
  }
  state_->notifyMulti();
  return id;
}

void HttpWorker::cancel(TransferId id) {
  {
    std::lock_guard lock(state_->mutex);
    state_->toCancel.push_back(id);
  }
  state_->notifyMulti();
}

HttpResult HttpWorker::perform(const HttpRequest& request, uint64_t maxBodyBytes) {
  return perform(request, maxBodyBytes, nullptr);
}

HttpResult HttpWorker::perform(const HttpRequest& request, uint64_t maxBodyBytes,
                               const std::function<void(TransferId)>& started) {
  struct Shared {
    HttpResult result;
    bool tooLarge = false;
    std::promise<void> done;
  };
  auto shared = std::make_shared<Shared>();
  std::future<void> done = shared->done.get_future();
  HttpCallbacks callbacks;
  callbacks.data = [shared, maxBodyBytes](std::span<const char> bytes) {
    if (shared->result.body.size() + bytes.size() > maxBodyBytes) {
      shared->tooLarge = true;
      return false;
    }
    shared->result.body.append(bytes.data(), bytes.size());
    return true;
  };
  callbacks.complete = [shared](const std::optional<Error>& error, const HttpResponseHead& head) {
    shared->result.head = head;
    shared->result.error = error;
    if (shared->tooLarge) shared->result.error = httpError(kHttpErrorDataLengthExceedsMaximum, "The response is too large.");
    if (shared->result.error) shared->result.body.clear();
    shared->done.set_value();
  };
  const TransferId id = start(request, std::move(callbacks));
  if (started) started(id);
  done.wait();
  return std::move(shared->result);
}

}  // namespace platform
