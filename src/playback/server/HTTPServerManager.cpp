#include "playback/server/HTTPServerManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>

#include "library/music/MusicFolderLocation.h"
#include "platform/MediaTypes.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "platform/Thread.h"
#include "playback/server/HTTPByteRanges.h"
#include "playback/server/HTTPRequestPath.h"

namespace fs = std::filesystem;

namespace {

// The headers of a request must be complete by their deadline: libmicrohttpd's own timeout only
// counts silence, so a peer sending a byte now and then would hold its connection for good.
// Connections past their deadline are shut down, which ends them on their own thread.
// It also keeps each address to its share of connections. A full share does not refuse the
// newcomer: the oldest connection of that address still waiting for its headers (opened and
// silent, or idle between requests) makes way, so a flood of idle connections from the renderer's
// own address cannot lock the renderer out. Only when every connection of the address is busy
// with a request is the newcomer closed.
class ConnectionWatch {
 public:
  ConnectionWatch(std::chrono::milliseconds limit, unsigned perAddress) : limit_(limit), perAddress_(perAddress) {
    thread_ = std::thread([this] { run(); });
  }
  ~ConnectionWatch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void rearm(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    if (auto it = open_.find(connection); it != open_.end() && !it->second.closing) {
      it->second.waiting = true;
      it->second.deadline = std::chrono::steady_clock::now() + limit_;
      it->second.since = ++order_;
    }
    changed_.notify_all();
  }
  void opened(MHD_Connection* connection, int fd, const std::string& address) {
    {
      std::lock_guard lock(mutex_);
      open_[connection] = {fd, address, std::chrono::steady_clock::now() + limit_, ++order_, true, false};
      makeRoomLocked(connection, address);
    }
    changed_.notify_all();
  }
  void headersDone(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    if (auto it = open_.find(connection); it != open_.end()) it->second.waiting = false;
  }
  // libmicrohttpd reports the close before it closes the socket, so no shutdown below can reach
  // a socket number already given to another connection.
  void closed(MHD_Connection* connection) {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
  }

 private:
  struct Watch {
    int fd;
    std::string address;
    std::chrono::steady_clock::time_point deadline;
    uint64_t since;  // when it opened or last began to wait for headers, in order
    bool waiting;    // for a request's headers
    bool closing;    // shut down, its close not yet reported
  };

  void closeLocked(Watch& watch) {
    ::shutdown(watch.fd, SHUT_RDWR);
    watch.closing = true;
    watch.waiting = false;
  }

  void makeRoomLocked(MHD_Connection* newcomer, const std::string& address) {
    unsigned count = 0;
    Watch* oldestWaiting = nullptr;
    for (auto& [connection, watch] : open_) {
      if (watch.closing || watch.address != address) continue;
      ++count;
      if (connection != newcomer && watch.waiting && (!oldestWaiting || watch.since < oldestWaiting->since)) {
        oldestWaiting = &watch;
      }
    }
    if (count <= perAddress_) return;
    closeLocked(oldestWaiting ? *oldestWaiting : open_[newcomer]);
  }

  void run() {
    platform::setCurrentThreadName("http-deadlines");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      auto now = std::chrono::steady_clock::now();
      auto next = now + std::chrono::hours(1);
      for (auto& [connection, watch] : open_) {
        if (!watch.waiting) continue;
        if (watch.deadline <= now) {
          closeLocked(watch);
        } else {
          next = std::min(next, watch.deadline);
        }
      }
      changed_.wait_until(lock, next);
    }
  }

  const std::chrono::milliseconds limit_;
  const unsigned perAddress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<MHD_Connection*, Watch> open_;
  uint64_t order_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

std::string peerAddressText(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  if (!address || address->sa_family != AF_INET) return {};
  if (!::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text)) return {};
  return text;
}

}  // namespace

struct HTTPServerManager::Listener {
  HTTPServerManager* manager = nullptr;
  MHD_Daemon* daemon = nullptr;
  std::string host;
  uint16_t port = 0;
  bool quiesced = false;
  // Set by stop(): open transfers end at their next piece.
  std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<ConnectionWatch> deadlines;

  ~Listener() {
    closing->store(true);
    if (daemon) MHD_stop_daemon(daemon);
    deadlines.reset();
  }

  bool isFinished() const {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return !info || info->num_connections == 0;
  }

  static MHD_Result acceptPolicy(void* cls, const sockaddr* address, socklen_t length) {
    auto* self = static_cast<Listener*>(cls);
    if (!address || address->sa_family != AF_INET || length < sizeof(sockaddr_in)) return MHD_NO;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return MHD_NO;
    return self->manager->allowedPeer() == text ? MHD_YES : MHD_NO;
  }

  static void connectionNotice(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Listener*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      if (info) self->deadlines->opened(connection, info->connect_fd, peerAddressText(peer ? peer->client_addr : nullptr));
    } else {
      self->deadlines->closed(connection);
    }
  }

  // A kept-alive connection has the same time again for its next request's headers.
  static void requestCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    static_cast<Listener*>(cls)->deadlines->rearm(connection);
  }

  // The target is kept as sent: HTTPRequestPath decodes it segment by segment.
  static size_t keepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

  static MHD_Result accessHandler(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                  const char*, const char*, size_t* uploadSize, void** requestContext) {
    auto* self = static_cast<Listener*>(cls);
    // The first call comes once the headers are in; a body (which GET and HEAD do not have) is
    // not read: the answer goes at once and the connection closes after it.
    if (*requestContext == nullptr) {
      *requestContext = self;
      self->deadlines->headersDone(connection);
    }
    *uploadSize = 0;
    const char* range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
    return self->manager->handleRequest(connection, method ? method : "", url ? url : "", range ? range : "",
                                        self->closing)
               ? MHD_YES
               : MHD_NO;
  }
};



namespace {

// The buffer libmicrohttpd keeps for each answer read through a callback.
constexpr size_t kCallbackBlockBytes = 256 * 1024;

platform::Error serverError(const std::string& description) {
  return platform::Error{HTTPServerManagerErrorDomain, 0, description, {}};
}

fs::path musicFolder() {
  if (const char* music = std::getenv("XDG_MUSIC_DIR"); music && *music) return music;
  // The folder the device music library indexes: user-dirs.dirs names it, else ~/Music.
  return MusicFolderLocation::musicFolder().value_or(fs::path());
}

std::string randomToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

// Whether `path` is `root` or lies below it (both resolved), compared by whole components.
bool isInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// A piece of an answer's body: a text, or a range of the response's file.
struct BodySegment {
  std::string text;
  uint64_t fileOffset = 0;
  uint64_t fileLength = 0;
};

// One answer's body, read by libmicrohttpd from its connection's thread: text pieces (the
// parts of a multipart answer) and ranges of the response's file.
struct Transfer {
  std::shared_ptr<HTTPConnection> connection;
  std::shared_ptr<HTTPResponse> body;
  std::shared_ptr<std::atomic<bool>> closing;
  std::vector<BodySegment> segments;

  ~Transfer() {
    if (body) body->connectionDidClose();
    body.reset();  // an asynchronous response reports to its connection until it goes
  }

  // Up to `max` bytes of the answer from `position`; an error ends the connection (the renderer
  // sees a short body rather than wrong bytes).
  static ssize_t read(void* cls, uint64_t position, char* buffer, size_t max) {
    auto* self = static_cast<Transfer*>(cls);
    uint64_t at = 0;
    for (const BodySegment& segment : self->segments) {
      uint64_t size = segment.text.size() + segment.fileLength;
      if (position >= at + size) {
        at += size;
        continue;
      }
      uint64_t skip = position - at;
      if (!segment.text.empty()) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(max, segment.text.size() - skip));
        std::memcpy(buffer, segment.text.data() + skip, count);
        return static_cast<ssize_t>(count);
      }
      return self->readFile(segment.fileOffset + skip,
                            std::min<uint64_t>({max, segment.fileLength - skip, HTTPServerManager::kReadChunkBytes}),
                            buffer);
    }
    return MHD_CONTENT_READER_END_OF_STREAM;
  }

  ssize_t readFile(uint64_t offset, uint64_t length, char* buffer) {
    if (body->offset() != offset) body->setOffset(offset);
    for (;;) {
      if (closing->load() || connection->isAborted()) return MHD_CONTENT_READER_END_WITH_ERROR;
      std::span<const uint8_t> data = body->readDataOfLength(length);
      if (!data.empty()) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(data.size(), length));
        std::memcpy(buffer, data.data(), count);
        return static_cast<ssize_t>(count);
      }
      // A synchronous response that hands nothing has failed; an asynchronous one reports.
      if (!body->isAsynchronous() || connection->waitForResponse(HTTPServerManager::kResponseWait) !=
                                         HTTPConnection::WaitResult::DataAvailable) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
      }
    }
  }

  static void release(void* cls) { delete static_cast<Transfer*>(cls); }
};

bool queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (!response) return false;
  bool queued = MHD_queue_response(connection, status, response) == MHD_YES;
  MHD_destroy_response(response);
  return queued;
}

bool queueEmpty(MHD_Connection* connection, unsigned status,
                std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
  MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  if (!response) return false;
  for (const auto& [name, value] : headers) MHD_add_response_header(response, name, value.c_str());
  return queue(connection, status, response);
}

}  // namespace

HTTPServerManager& HTTPServerManager::sharedManager() {
  static HTTPServerManager manager;
  return manager;
}

HTTPServerManager::HTTPServerManager() {
  allowedRoots_.push_back(platform::Paths::documents());
  if (fs::path music = musicFolder(); !music.empty()) allowedRoots_.push_back(music);
}

HTTPServerManager::~HTTPServerManager() { stop(); }

void HTTPServerManager::setLimits(const Limits& limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

HTTPServerManager::Limits HTTPServerManager::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

void HTTPServerManager::setConnectionClass(HTTPConnectionClass connectionClass) {
  std::lock_guard lock(mutex_);
  connectionClass_ = std::move(connectionClass);
}

HTTPConnectionClass HTTPServerManager::connectionClass() const {
  std::lock_guard lock(mutex_);
  return connectionClass_;
}

std::string HTTPServerManager::bindHostLocked() const {
  if (rendererAddress_.empty()) return "127.0.0.1";
  if (auto local = platform::Reachability::localAddressForPeer(rendererAddress_)) return *local;
  return {};
}

std::string HTTPServerManager::ipaddress() const {
  std::lock_guard lock(mutex_);
  if (current_) return current_->host;
  return bindHostLocked();
}

uint16_t HTTPServerManager::listeningPort() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_->port : 0;
}

bool HTTPServerManager::isRunning() const {
  std::lock_guard lock(mutex_);
  return current_ != nullptr;
}

void HTTPServerManager::setRendererAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  rendererAddress_ = address;
}

std::string HTTPServerManager::rendererAddress() const {
  std::lock_guard lock(mutex_);
  return rendererAddress_;
}

std::string HTTPServerManager::allowedPeer() const {
  std::lock_guard lock(mutex_);
  return rendererAddress_.empty() ? std::string("127.0.0.1") : rendererAddress_;
}

bool HTTPServerManager::start(platform::Error* error) {
  std::vector<std::unique_ptr<Listener>> finished;
  std::lock_guard lock(mutex_);
  finished = takeFinishedLocked();
  if (current_) return true;
  std::string host = bindHostLocked();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (host.empty() || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    if (error) *error = serverError("no local address routes to the renderer " + rendererAddress_);
    return false;
  }
  auto listener = std::make_unique<Listener>();
  listener->manager = this;
  listener->host = host;
  listener->deadlines = std::make_unique<ConnectionWatch>(limits_.headerDeadline, limits_.connectionsPerAddress);
  // A thread per accepted connection: only the renderer gets one, and a response that waits for
  // storage holds no other connection up.
  listener->daemon = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC, 0,
      &Listener::acceptPolicy, listener.get(), &Listener::accessHandler, listener.get(),
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.connections),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits_.idleSeconds),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(limits_.memoryPerConnection),
      MHD_OPTION_NOTIFY_CONNECTION, &Listener::connectionNotice, listener.get(),
      MHD_OPTION_NOTIFY_COMPLETED, &Listener::requestCompleted, listener.get(),
      MHD_OPTION_UNESCAPE_CALLBACK, &Listener::keepEscapes, nullptr,
      MHD_OPTION_END);
  if (!listener->daemon) {
    if (error) *error = serverError("cannot listen on " + host);
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(listener->daemon, MHD_DAEMON_INFO_LISTEN_FD);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (!info || ::getsockname(info->listen_fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    if (error) *error = serverError("cannot listen on " + host);
    return false;
  }
  listener->port = ntohs(bound.sin_port);
  current_ = std::move(listener);
  return true;
}

bool HTTPServerManager::restart(platform::Error* error) {
  {
    std::lock_guard lock(mutex_);
    if (current_) {
      std::string host = bindHostLocked();
      if (host == current_->host) return true;  // same address: keep the port and connections
      // The old socket stops accepting; its open transfers go on on their own threads.
      MHD_socket fd = MHD_quiesce_daemon(current_->daemon);
      if (fd != MHD_INVALID_SOCKET) ::close(fd);
      current_->quiesced = true;
      retired_.push_back(std::move(current_));
    }
  }
  return start(error);
}

void HTTPServerManager::stop() {
  std::vector<std::unique_ptr<Listener>> stopped;
  {
    std::lock_guard lock(mutex_);
    if (current_) retired_.push_back(std::move(current_));
    stopped.swap(retired_);
  }
  // Each listener's daemon is stopped outside the lock: its threads ask this manager for the
  // peer and the connection class while they end.
  for (auto& listener : stopped) listener->closing->store(true);
  stopped.clear();
}

std::vector<std::unique_ptr<HTTPServerManager::Listener>> HTTPServerManager::takeFinishedLocked() {
  std::vector<std::unique_ptr<Listener>> finished;
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->isFinished()) {
      finished.push_back(std::move(*it));
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
  return finished;
}

void HTTPServerManager::setAllowedRoots(std::vector<fs::path> roots) {
  std::lock_guard lock(mutex_);
  allowedRoots_ = std::move(roots);
}

void HTTPServerManager::addAllowedRoot(const fs::path& root) {
  std::lock_guard lock(mutex_);
  if (std::find(allowedRoots_.begin(), allowedRoots_.end(), root) == allowedRoots_.end()) {
    allowedRoots_.push_back(root);
  }
}

std::vector<fs::path> HTTPServerManager::allowedRoots() const {
  std::lock_guard lock(mutex_);
  return allowedRoots_;
}

std::optional<std::string> HTTPServerManager::registerLocalFile(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  std::lock_guard lock(mutex_);
  bool allowed = std::any_of(allowedRoots_.begin(), allowedRoots_.end(), [&](const fs::path& root) {
    std::error_code rootError;
    fs::path resolvedRoot = fs::canonical(root, rootError);
    return !rootError && isInside(resolved, resolvedRoot);
  });
  if (!allowed) return std::nullopt;
  return registerLocked(ServedFile{{}, resolved.filename().string(), resolved.string(), false});
}

std::optional<std::string> HTTPServerManager::registerExternalStorageFile(const platform::Url& url) {
  if (!url.isValid() || url.scheme() != "storage") return std::nullopt;
  std::string path = url.path();
  // The decoded path, segment by segment.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::string name;
  size_t begin = 1;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(begin, end - begin);
    if (segment == "." || segment == "..") return std::nullopt;
    if (!segment.empty()) name = segment;
    begin = end + 1;
  }
  if (name.empty() || path.back() == '/') return std::nullopt;
  std::lock_guard lock(mutex_);
  return registerLocked(ServedFile{{}, name, url.string(), true});
}

std::optional<std::string> HTTPServerManager::registerLocked(ServedFile file) {
  auto same = std::find_if(servedFiles_.begin(), servedFiles_.end(), [&](const ServedFile& served) {
    return served.location == file.location && served.externalStorage == file.externalStorage;
  });
  if (same != servedFiles_.end()) {
    file = *same;
    servedFiles_.erase(same);
  } else {
    file.token = randomToken();
  }
  servedFiles_.push_back(file);
  while (servedFiles_.size() > kMaxServedFiles) servedFiles_.pop_front();
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return "/" + std::string(kServedFilePrefix) + "/" + file.token + "/" + HTTPRequestPath::encodedSegment(file.name);
#pragma GCC diagnostic pop
}

std::optional<HTTPServerManager::ServedFile> HTTPServerManager::servedFile(const std::string& token) const {
  std::lock_guard lock(mutex_);
  for (const auto& served : servedFiles_) {
    if (served.token == token) return served;
  }
  return std::nullopt;
}

void HTTPServerManager::unregisterAll() {
  std::lock_guard lock(mutex_);
  servedFiles_.clear();
}

std::string HTTPServerManager::urlForRequestPath(const std::string& requestPath) const {
  std::lock_guard lock(mutex_);
  std::string host = current_ ? current_->host : bindHostLocked();
  uint16_t port = current_ ? current_->port : 0;
  return "http://" + host + ":" + std::to_string(port) + requestPath;
}

std::string HTTPServerManager::contentTypeForName(const std::string& name) {
  if (auto type = platform::mediatypes::forFileName(name)) return std::string(type->mimeType);
  return "application/octet-stream";
}

bool HTTPServerManager::handleRequest(MHD_Connection* mhdConnection, const std::string& method,
                                      const std::string& target, const std::string& rangeHeader,
                                      const std::shared_ptr<std::atomic<bool>>& closing) {
  HTTPConnectionClass connectionClass;
  {
    // The peer was checked at accept; the renderer may have changed since.
    std::lock_guard lock(mutex_);
    const std::string& allowed = rendererAddress_.empty() ? std::string("127.0.0.1") : rendererAddress_;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhdConnection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char peer[INET_ADDRSTRLEN] = {};
    if (!info || !info->client_addr || info->client_addr->sa_family != AF_INET ||
        !::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, peer, sizeof peer) ||
        allowed != peer) {
      return queueEmpty(mhdConnection, 403);
    }
    connectionClass = connectionClass_;
  }
  if (method != "GET" && method != "HEAD") return queueEmpty(mhdConnection, 405, {{"Allow", "GET, HEAD"}});
  if (!connectionClass.make) return queueEmpty(mhdConnection, 404);
  std::shared_ptr<HTTPConnection> connection = connectionClass.make(*this);
  std::shared_ptr<HTTPResponse> body =
      connection ? std::shared_ptr<HTTPResponse>(connection->httpResponseForMethod(method, target)) : nullptr;
  if (!body) return queueEmpty(mhdConnection, 404);
  std::string name;
  if (auto components = HTTPRequestPath::componentsOfTarget(target); components && !components->empty()) {
    name = components->back();
  }
  uint64_t length = body->contentLength();
  std::string type = contentTypeForName(name);
  std::string lengthText = std::to_string(length);

  auto transfer = std::make_unique<Transfer>();
  transfer->connection = connection;
  transfer->body = body;
  transfer->closing = closing;
  std::vector<BodySegment>& segments = transfer->segments;
  std::vector<std::pair<const char*, std::string>> headers = {{"Accept-Ranges", "bytes"}};
  unsigned status = 200;
  HTTPByteRanges::Resolved resolved = HTTPByteRanges::resolve(rangeHeader, length);
  switch (resolved.kind) {
    case HTTPByteRanges::Resolved::Kind::Unsatisfiable:
      transfer.reset();
      return queueEmpty(mhdConnection, 416, {{"Accept-Ranges", "bytes"}, {"Content-Range", "bytes */" + lengthText}});
    case HTTPByteRanges::Resolved::Kind::Whole:
      if (length > 0) segments.push_back({{}, 0, length});
      break;
    case HTTPByteRanges::Resolved::Kind::Ranges:
      status = 206;
      if (resolved.ranges.size() == 1) {
        const auto& range = resolved.ranges.front();
        headers.push_back({"Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                                std::to_string(range.offset + range.length - 1) + "/" + lengthText});
        segments.push_back({{}, range.offset, range.length});
      } else {
        std::string boundary = randomToken();
        for (const auto& range : resolved.ranges) {
          segments.push_back({"--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " +
                                  std::to_string(range.offset) + "-" + std::to_string(range.offset + range.length - 1) +
                                  "/" + lengthText + "\r\n\r\n",
                              0, 0});
          segments.push_back({{}, range.offset, range.length});
          segments.push_back({"\r\n", 0, 0});
        }
        segments.push_back({"--" + boundary + "--\r\n", 0, 0});
        type = "multipart/byteranges; boundary=" + boundary;
      }
      break;
  }
  headers.push_back({"Content-Type", type});
  uint64_t total = 0;
  for (const auto& segment : segments) total += segment.text.size() + segment.fileLength;
  MHD_Response* response = nullptr;
  if (total == 0) {
    transfer.reset();
    response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  } else if (int fd = segments.size() == 1 ? body->fileDescriptor() : -1; fd >= 0) {
    // One piece of a local file goes out with sendfile; the daemon closes its own descriptor.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    response = MHD_create_response_from_fd_at_offset64(segments.front().fileLength, own,
                                                        static_cast<int64_t>(segments.front().fileOffset));
    if (!response) ::close(own);
    transfer.reset();
  } else {
    response = MHD_create_response_from_callback(total, kCallbackBlockBytes, &Transfer::read,
                                                 transfer.get(), &Transfer::release);
    if (response) transfer.release();
  }
  if (!response) return false;
  for (const auto& [header, value] : headers) MHD_add_response_header(response, header, value.c_str());
  return queue(mhdConnection, status, response);
}
