#include "playback/server/HTTPServerManager.h"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdlib>

#include "library/music/MusicFolderLocation.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "playback/server/HTTPByteRanges.h"
#include "playback/server/HTTPRequestPath.h"

namespace fs = std::filesystem;

struct HTTPServerManager::Listener {
  std::shared_ptr<httplib::Server> server;
  std::thread thread;
  std::string host;
  uint16_t port = 0;
  // Set by stop(): open transfers end at their next piece.
  std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

namespace {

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

// Hands `length` bytes of the response from `offset` to the sink; false when the response
// failed, the server closes or the peer went (the connection then closes).
bool writeFileRange(HTTPConnection& connection, HTTPResponse& body, const std::atomic<bool>& closing, uint64_t offset,
                    uint64_t length, httplib::DataSink& sink) {
  if (body.offset() != offset) body.setOffset(offset);
  while (length > 0) {
    if (closing.load() || connection.isAborted()) return false;
    std::span<const uint8_t> data = body.readDataOfLength(std::min(length, HTTPServerManager::kReadChunkBytes));
    if (data.empty()) {
      // A synchronous response that hands nothing has failed; an asynchronous one reports.
      if (!body.isAsynchronous()) return false;
      if (connection.waitForResponse(HTTPServerManager::kResponseWait) !=
          HTTPConnection::WaitResult::DataAvailable) {
        return false;
      }
      continue;
    }
    size_t count = static_cast<size_t>(std::min<uint64_t>(data.size(), length));
    if (!sink.write(reinterpret_cast<const char*>(data.data()), count)) return false;
    length -= count;
  }
  return true;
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

HTTPServerManager::~HTTPServerManager() {
  stop();
  std::lock_guard lock(mutex_);
  for (auto& listener : retired_) {
    if (listener->thread.joinable()) listener->thread.join();
  }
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

std::shared_ptr<httplib::Server> HTTPServerManager::httpServer() const {
  std::lock_guard lock(mutex_);
  return current_ ? current_->server : nullptr;
}

void HTTPServerManager::setRendererAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  rendererAddress_ = address;
}

std::string HTTPServerManager::rendererAddress() const {
  std::lock_guard lock(mutex_);
  return rendererAddress_;
}

bool HTTPServerManager::start(platform::Error* error) {
  std::lock_guard lock(mutex_);
  reapFinishedLocked();
  if (current_) return true;
  std::string host = bindHostLocked();
  if (host.empty()) {
    if (error) *error = serverError("no local address routes to the renderer " + rendererAddress_);
    return false;
  }
  auto listener = std::make_unique<Listener>();
  listener->host = host;
  listener->server = std::make_shared<httplib::Server>();
  httplib::Server& server = *listener->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  server.set_payload_max_length(64 * 1024);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_keep_alive_timeout(5);
  auto closing = listener->closing;
  // Every request is answered here, before httplib's own routes (there are none).
  server.set_pre_routing_handler([this, closing](const httplib::Request& request, httplib::Response& response) {
    handleRequest(request, response, closing);
    return httplib::Server::HandlerResponse::Handled;
  });
  int port = server.bind_to_any_port(host);
  if (port <= 0) {
    if (error) *error = serverError("cannot listen on " + host);
    return false;
  }
  listener->port = static_cast<uint16_t>(port);
  listener->thread = std::thread([server = listener->server, finished = listener->finished] {
    server->listen_after_bind();
    finished->store(true);
  });
  // httplib's stop() does nothing until the listening thread has marked the server running:
  // a stop before that would leave the thread in accept() and its join waiting for good.
  while (!listener->server->is_running() && !listener->finished->load()) std::this_thread::yield();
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
      current_->server->stop();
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
    for (auto& listener : retired_) {
      listener->closing->store(true);
      listener->server->stop();
    }
    stopped.swap(retired_);
  }
  for (auto& listener : stopped) {
    if (listener->thread.joinable()) listener->thread.join();
  }
}

void HTTPServerManager::reapFinishedLocked() {
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->finished->load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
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
  return "/" + std::string(kServedFilePrefix) + "/" + file.token + "/" + HTTPRequestPath::encodedSegment(file.name);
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
  static const std::pair<const char*, const char*> kTypes[] = {
      {"flac", "audio/flac"}, {"wav", "audio/wav"},   {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},
      {"mp4", "audio/mp4"},   {"aac", "audio/aac"},   {"dsf", "audio/dsf"},  {"dff", "audio/dff"},
      {"aif", "audio/aiff"},  {"aiff", "audio/aiff"}, {"ogg", "audio/ogg"},  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"png", "image/png"},
  };
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : kTypes) {
      if (extension == ext) return type;
    }
  }
  return "application/octet-stream";
}

void HTTPServerManager::handleRequest(const httplib::Request& request, httplib::Response& response,
                                      const std::shared_ptr<std::atomic<bool>>& closing) {
  HTTPConnectionClass connectionClass;
  {
    std::lock_guard lock(mutex_);
    const std::string& allowed = rendererAddress_.empty() ? std::string("127.0.0.1") : rendererAddress_;
    if (request.remote_addr != allowed) {
      response.status = 403;
      return;
    }
    connectionClass = connectionClass_;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    return;
  }
  if (!connectionClass.make) {
    response.status = 404;
    return;
  }
  std::shared_ptr<HTTPConnection> connection = connectionClass.make(*this);
  std::shared_ptr<HTTPResponse> body =
      connection ? std::shared_ptr<HTTPResponse>(connection->httpResponseForMethod(request.method, request.target))
                 : nullptr;
  if (!body) {
    response.status = 404;
    return;
  }
  std::string name;
  if (auto components = HTTPRequestPath::componentsOfTarget(request.target); components && !components->empty()) {
    name = components->back();
  }
  uint64_t length = body->contentLength();
  std::string type = contentTypeForName(name);
  response.set_header("Accept-Ranges", "bytes");

  // Ranges are resolved here rather than by httplib: for a content provider it neither checks
  // them against the length nor writes the length into the parts of a multipart answer.
  auto& ranges = const_cast<httplib::Request&>(request).ranges;
  ranges.clear();
  HTTPByteRanges::Resolved resolved = HTTPByteRanges::resolve(request.get_header_value("Range"), length);
  auto segments = std::make_shared<std::vector<BodySegment>>();
  std::string lengthText = std::to_string(length);
  switch (resolved.kind) {
    case HTTPByteRanges::Resolved::Kind::Unsatisfiable:
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + lengthText);
      body->connectionDidClose();
      return;
    case HTTPByteRanges::Resolved::Kind::Whole:
      response.status = 200;
      if (length > 0) segments->push_back({{}, 0, length});
      break;
    case HTTPByteRanges::Resolved::Kind::Ranges:
      response.status = 206;
      if (resolved.ranges.size() == 1) {
        const auto& range = resolved.ranges.front();
        response.set_header("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                                 std::to_string(range.offset + range.length - 1) + "/" + lengthText);
        segments->push_back({{}, range.offset, range.length});
      } else {
        std::string boundary = randomToken();
        for (const auto& range : resolved.ranges) {
          segments->push_back({"--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " +
                                   std::to_string(range.offset) + "-" + std::to_string(range.offset + range.length - 1) +
                                   "/" + lengthText + "\r\n\r\n",
                               0, 0});
          segments->push_back({{}, range.offset, range.length});
          segments->push_back({"\r\n", 0, 0});
        }
        segments->push_back({"--" + boundary + "--\r\n", 0, 0});
        type = "multipart/byteranges; boundary=" + boundary;
      }
      break;
  }
  uint64_t total = 0;
  for (const auto& segment : *segments) total += segment.text.size() + segment.fileLength;
  if (total == 0) {
    response.set_content("", type);
    body->connectionDidClose();
    return;
  }
  response.set_content_provider(
      static_cast<size_t>(total), type,
      [connection, body, closing, segments](size_t offset, size_t, httplib::DataSink& sink) {
        // httplib asks from `offset` on, an offset into the whole answer; everything from there
        // is written in this call.
        uint64_t at = 0;
        for (const BodySegment& segment : *segments) {
          uint64_t size = segment.text.size() + segment.fileLength;
          if (offset >= at + size) {
            at += size;
            continue;
          }
          uint64_t skip = offset > at ? offset - at : 0;
          if (!segment.text.empty()) {
            if (!sink.write(segment.text.data() + skip, segment.text.size() - skip)) return false;
          } else if (!writeFileRange(*connection, *body, *closing, segment.fileOffset + skip,
                                     segment.fileLength - skip, sink)) {
            return false;
          }
          at += size;
        }
        return true;
      },
      [body](bool) { body->connectionDidClose(); });
}
