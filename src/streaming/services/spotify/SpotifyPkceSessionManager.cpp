/*
 * Carries a browser sign-in through to a stored session, and later renews that session.
 * initiateSession starts a Listener, whose own thread waits for the browser's redirect; that
 * thread never touches the manager and only posts its result to the main queue. There the callback
 * checks that its sign-in is still the current one, removes the page and passes the code to
 * exchange, which asks for the tokens. renewSession goes straight to exchange with the stored
 * refresh token. Callbacks reach the manager through alive_, which expires with it.
 */
#include "streaming/services/spotify/SpotifyPkceSessionManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/net/HttpWorker.h"
#include "streaming/services/spotify/SpotifySignInPage.h"
#include "streaming/services/web/StreamingHttp.h"

namespace {

// The browser's request head is a few hundred bytes; anything larger is not it.
constexpr size_t kMaxRedirectHeadBytes = 16384;
// Connections read at once; past this the oldest is dropped, so new ones are always read.
constexpr size_t kMaxRedirectConnections = 16;

// The sockets here do not block, so a full send buffer ends the answer early instead of holding up
// the other connections. MSG_NOSIGNAL turns a write to a closed peer into an error; without it
// SIGPIPE would by default end the program.
void writeAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a peer that does not read gets no more (the socket never blocks)
    sent += size_t(n);
  }
}

void answerPage(int fd, int status, const char* reason, const std::string& message) {
  const std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Orvalo</title></head><body><p>" +
                           message + "</p></body></html>";
  writeAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                   "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

platform::Error sessionError(long code, std::string description) {
  return platform::Error{SpotifySessionErrorDomain, code, std::move(description), {}};
}

}  // namespace

// Waits on 127.0.0.1 for the one redirect of a sign-in and hands its code (or why there is
// none) to the main queue.
class SpotifyPkceSessionManager::Listener {
 public:
  using Result = std::function<void(const std::optional<std::string>& code, const std::optional<platform::Error>& error)>;

  Listener(std::string state, std::chrono::milliseconds limit, std::chrono::milliseconds headLimit, Result result)
      : state_(std::move(state)), limit_(limit), headLimit_(headLimit), result_(std::move(result)) {}
  // The thread waits on nothing but its poll, which the wake-up ends at once.
  ~Listener() {
    if (wake_[1] >= 0) {
      const char byte = 1;
      (void)!::write(wake_[1], &byte, 1);
    }
    // The join comes before the closes: the thread must not poll a descriptor number that was
    // closed and perhaps given to something else. After a failed start() there is no thread, and
    // descriptors still at -1 are skipped.
    if (thread_.joinable()) thread_.join();
    for (int fd : {socket_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }

  bool start() {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below; the redirect
    // address is built from it.
    address.sin_port = 0;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    if (::listen(socket_, 16) != 0) return false;
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
    return true;
  }

  uint16_t port() const { return port_; }

 private:
  // Called on the listener's thread. The block holds its own copy of result_, because the Listener
  // may be destroyed before the main queue gets to it.
  void deliver(const std::optional<std::string>& code, const std::optional<platform::Error>& error) {
    platform::MainQueue::async([result = result_, code, error] { result(code, error); });
  }

  // One poll over the wake-up, the listening socket and every open connection: no connection
  // can hold another, the sign-in's deadline counts while they are read, and each connection has
  // one deadline for its whole request head, however it drips.
  void run() {
    using SteadyClock = std::chrono::steady_clock;
    struct Connection {
      int fd;
      SteadyClock::time_point until;
      std::string head;
    };
    std::vector<Connection> connections;
    const auto drop = [&](size_t index) {
      ::close(connections[index].fd);
      connections.erase(connections.begin() + std::ptrdiff_t(index));
    };
    const auto deadline = SteadyClock::now() + limit_;
    for (;;) {
      const auto now = SteadyClock::now();
      if (now >= deadline) {
        deliver(std::nullopt, sessionError(kSpotifySessionTimedOut, "The sign-in was not completed in time."));
        break;
      }
      for (size_t i = connections.size(); i-- > 0;)
        if (now >= connections[i].until) drop(i);
      auto next = deadline;
      for (const Connection& c : connections) next = std::min(next, c.until);
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
      for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
      // Rounded up so that poll does not wake just short of the deadline: 1500.4 ms becomes 1501.
      // One wait is capped at 60000 ms, so with ten minutes left and no connection poll returns
      // after a minute with nothing ready and the loop starts over.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(std::clamp<int64_t>(wait, 1, 60000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        deliver(std::nullopt, sessionError(kSpotifySessionListener, "The sign-in listener failed."));
        break;
      }
      if (fds[0].revents) break;  // the manager went away or started another sign-in
      bool done = false;
      // fds[2 + i] is connections[i]; going backwards keeps the lower indices valid on a drop.
      for (size_t i = connections.size(); i-- > 0 && !done;) {
        if (!fds[2 + i].revents) continue;
        char buffer[2048];
        const ssize_t n = ::recv(connections[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
          drop(i);
          continue;
        }
        std::string& head = connections[i].head;
        head.append(buffer, size_t(n));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
          // Checked only while the end is missing: with at most 16384 bytes kept and 2048 added by
          // one read, a complete head of up to 18432 bytes is still served.
          if (head.size() > kMaxRedirectHeadBytes) drop(i);
          continue;
        }
        done = serve(connections[i].fd, head.substr(0, end + 4));
        drop(i);
      }
      if (done) break;
      // Accepting comes after the reads because fds was built from the old list: a drop(0) before
      // them would shift the indices and pair connections with the wrong revents. One connection
      // is taken per pass; poll reports any others again.
      if (fds[1].revents & POLLIN) {
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection >= 0) {
          // New connections go to the back, so index 0 is the oldest: with 16 open, it makes room
          // for the 17th.
          if (connections.size() >= kMaxRedirectConnections) drop(0);
          connections.push_back({connection, SteadyClock::now() + headLimit_, {}});
        }
      }
    }
    for (const Connection& c : connections) ::close(c.fd);
  }

  // True once the sign-in's redirect was answered.
  bool serve(int connection, const std::string& head) {
    const auto request = SpotifyAuthorization::parseRedirectRequest(head);
    if (!request || request->path != SpotifyAuthorization::kCallbackPath) {
      answerPage(connection, 404, "Not Found", "Not found.");
      return false;
    }
    auto item = [&](const char* key) -> std::optional<std::string> {
      auto it = request->query.find(key);
      return it == request->query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const auto state = item("state");
    if (!state || *state != state_) {
      // Another page's request must not end or steer this sign-in.
      answerPage(connection, 400, "Bad Request", "This sign-in request is not the one Orvalo started.");
      return false;
    }
    // Looked at only after the state matched, and before the code: an answer with both counts as
    // declined.
    if (const auto error = item("error")) {
      answerPage(connection, 200, "OK", "Orvalo was not signed in. You can close this window.");
      deliver(std::nullopt, sessionError(kSpotifySessionDenied, "The sign-in was declined."));
      return true;
    }
    const auto code = item("code");
    if (!code || code->empty()) {
      answerPage(connection, 400, "Bad Request", "The sign-in answer carried no code.");
      deliver(std::nullopt, sessionError(kSpotifySessionDenied, "The sign-in answer carried no code."));
      return true;
    }
    answerPage(connection, 200, "OK", "Orvalo is signed in. You can close this window.");
    deliver(code, std::nullopt);
    return true;
  }

  std::string state_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds headLimit_;
  // Called at most once per Listener, as each deliver() is followed by the end of run(), and not
  // at all when the wake-up ends the wait.
  Result result_;
  int socket_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
};

// alive_ points to this object and callbacks keep only weak references to it, so their lock()
// fails once the manager is gone.
SpotifyPkceSessionManager::SpotifyPkceSessionManager(Config config)
    : config_(std::move(config)), alive_(std::make_shared<SpotifyPkceSessionManager*>(this)) {
  if (!config_.worker) config_.worker = platform::HttpWorker::shared();
}

SpotifyPkceSessionManager::~SpotifyPkceSessionManager() {
  listener_.reset();
  page_.reset();
}

std::string SpotifyPkceSessionManager::redirectUri() const {
  if (!listener_) return {};
  return "http://127.0.0.1:" + std::to_string(listener_->port()) + SpotifyAuthorization::kCallbackPath;
}

// Posted rather than called directly, so the delegate is never entered from inside initiateSession
// or renewSession. It is looked up when the block runs, so a delegate set or cleared in between
// counts.
void SpotifyPkceSessionManager::fail(long code, const std::string& description) {
  std::weak_ptr<SpotifyPkceSessionManager*> alive = alive_;
  platform::MainQueue::async([alive, error = sessionError(code, description)] {
    if (auto self = alive.lock(); self && (*self)->delegate_) (*self)->delegate_->sessionManagerDidFail(error);
  });
}

// session_ is not touched here: an earlier session stays readable during the new sign-in, and a
// declined or timed-out sign-in does not remove it.
void SpotifyPkceSessionManager::initiateSession(uint64_t scopeMask) {
  listener_.reset();  // an older sign-in in progress ends here; its caller was replaced
  page_.reset();
  if (config_.accountsBase.empty() || config_.clientId.empty()) {
    fail(kSpotifySessionNotConfigured, "The streaming service's sign-in is not configured.");
    return;
  }
  // Only the verifier's challenge goes into the address; the verifier itself is first sent with
  // the token request, where the service checks one against the other. A code without its verifier
  // therefore buys no token.
  const std::string verifier = SpotifyAuthorization::makeCodeVerifier();
  const std::string state = SpotifyAuthorization::makeState();
  std::weak_ptr<SpotifyPkceSessionManager*> alive = alive_;
  // The callback must name its listener but is made before the listener exists, so both sides
  // share this slot, filled after start(). A result posted before then does no harm as long as
  // this method runs on the main queue, since the callback waits there until it returns.
  auto started = std::make_shared<const Listener*>(nullptr);
  auto listener = std::make_unique<Listener>(
      state, config_.signInLimit, config_.requestHeadLimit,
      [alive, verifier, started](const std::optional<std::string>& code, const std::optional<platform::Error>& error) {
        auto self = alive.lock();
        if (!self) return;
        SpotifyPkceSessionManager& manager = **self;
        // A newer sign-in replaced this one: its answer belongs to nobody.
        if (manager.listener_.get() != *started) return;
        // The sign-in is over, whatever its answer: its page goes now.
        manager.page_.reset();
        // Read while the listener is still there, since redirectUri() is empty without one; the
        // token request must repeat the address used in the authorisation.
        const std::string redirect = manager.redirectUri();
        // The listener's thread has ended; free it from the main queue.
        platform::MainQueue::async([alive, started] {
          if (auto again = alive.lock(); again && (*again)->listener_.get() == *started) (*again)->listener_.reset();
        });
        if (error) {
          if (manager.delegate_) manager.delegate_->sessionManagerDidFail(*error);
          return;
        }
        manager.exchange(*code, redirect, verifier, false, {});
      });
  if (!listener->start()) {
    fail(kSpotifySessionListener, "The sign-in could not listen for the browser's answer.");
    return;
  }
  *started = listener.get();
  listener_ = std::move(listener);
  // redirectUri() takes the port from listener_, so the listener must be stored first. It is
  // already listening here, so even an immediate redirect finds it.
  const std::string url = SpotifyAuthorization::authorizeUrl(config_.accountsBase, config_.clientId, redirectUri(),
                                                             SpotifyAuthorization::codeChallenge(verifier), state, scopeMask);
  bool opened = false;
  if (config_.openPage) {
    bool unwritable = false;
    // A null page without the unwritable mark means create() did not allow the address; opened
    // then stays false and the failure is reported below as a browser one.
    page_ = SpotifySignInPage::create(url, &unwritable);
    if (unwritable) {
      listener_.reset();
      fail(kSpotifySessionPage, "Could not write the sign-in page: neither the runtime folder nor the temporary folder took it.");
      return;
    }
    opened = page_ && config_.openPage(page_->path());
  } else if (config_.openBrowser) {
    opened = config_.openBrowser(url);
  }
  // Also reached when the config has neither opener. No answer can come for this sign-in, so its
  // listener and page go now instead of at the time limit.
  if (!opened) {
    listener_.reset();
    page_.reset();
    fail(kSpotifySessionBrowser, "No web browser could be opened for the sign-in.");
  }
}

void SpotifyPkceSessionManager::renewSession() {
  if (!session_ || !session_->refreshToken) {
    fail(kSpotifySessionNoRefreshToken, "The session cannot be renewed; please sign in again.");
    return;
  }
  if (config_.accountsBase.empty() || config_.clientId.empty()) {
    fail(kSpotifySessionNotConfigured, "The streaming service's sign-in is not configured.");
    return;
  }
  exchange({}, {}, {}, true, *session_->refreshToken);
}

void SpotifyPkceSessionManager::exchange(const std::string& code, const std::string& redirectUri,
                                         const std::string& verifier, bool renewal, const std::string& previousRefresh) {
  platform::HttpRequest request;
  request.url = config_.accountsBase + "/api/token";
  request.method = "POST";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = renewal ? SpotifyAuthorization::refreshForm(previousRefresh, config_.clientId)
                         : SpotifyAuthorization::codeExchangeForm(code, redirectUri, config_.clientId, verifier);
  StreamingHttp::prepare(request, StreamingHttp::Limits{});
  // The body carries a code with its verifier, or a refresh token, and must not be sent on to
  // another address.
  request.followRedirects = false;
  std::weak_ptr<SpotifyPkceSessionManager*> alive = alive_;
  // The lambda copies what it needs: previousRefresh is passed by reference and may be gone when
  // the reply comes.
  StreamingHttp::send(config_.worker, std::move(request),
                      [alive, renewal, previousRefresh](const std::optional<platform::Error>& error,
                                                        const platform::HttpResponseHead& head, const std::string& body) {
                        auto self = alive.lock();
                        if (!self) return;
                        SpotifyPkceSessionManager& manager = **self;
                        if (error) {
                          if (manager.delegate_)
                            manager.delegate_->sessionManagerDidFail(
                                sessionError(kSpotifySessionTransport, platform::refusedOptionMessage(*error).value_or(
                                                                           "The sign-in service could not be reached.")));
                          return;
                        }
                        auto session = head.status == 200 ? SpotifyAuthorization::parseTokenReply(body, manager.config_.now())
                                                          : std::nullopt;
                        if (!session) {
                          // A refused renewal drops the session, so the next renewSession asks for
                          // a new sign-in. A transport error above keeps it, and the same refresh
                          // token can be tried again.
                          if (renewal) manager.session_.reset();
                          if (manager.delegate_)
                            manager.delegate_->sessionManagerDidFail(
                                sessionError(kSpotifySessionTokenRefused, "The sign-in service refused the session."));
                          return;
                        }
                        // A refresh reply may keep the refresh token it was given.
                        if (renewal && !session->refreshToken) session->refreshToken = previousRefresh;
                        // Stored before the delegate is told, so session() already returns the new
                        // one inside its call, and stored even when there is no delegate.
                        manager.session_ = *session;
                        if (!manager.delegate_) return;
                        if (renewal) manager.delegate_->sessionManagerDidRenew(*session);
                        else manager.delegate_->sessionManagerDidInitiate(*session);
                      });
}
