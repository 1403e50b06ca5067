/*
 * Accepts connections on one thread and serves each on a thread of its own, where serve() reads a
 * request, passes it to the handler, logs it and has send() write the answer with the faults the
 * response asks for. mutex_ guards the log, the open sockets, the stall count and the stop flag,
 * and changed_ wakes whoever waits on them, be it a test, a dripping body or a stalled one. The
 * handler runs without the mutex, possibly on several threads at once, so it must guard its own
 * state.
 */
#include "fakes/http/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace fakehttp {
namespace {

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // tolower() is undefined for negative values, which a plain char above 0x7F can be; hence the
  // cast.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return std::string(text.substr(b, e - b));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send() may take only part of the data. MSG_NOSIGNAL turns a peer that has closed into a
    // false return, where SIGPIPE would end the whole test process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= size_t(sent);
  }
  return true;
}

}  // namespace

// An escape that is cut short or not hexadecimal is copied as it stands: "%4" stays "%4" and "%zz"
// stays "%zz".
std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parseForm(std::string_view text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      // The pair is split before it is decoded, so an encoded separator stays part of its text:
      // "a%3Db=c" gives the key "a=b" with the value "c".
      const size_t eq = pair.find('=');
      if (eq == std::string_view::npos) out[percentDecode(pair)] = "";
      else out[percentDecode(pair.substr(0, eq))] = percentDecode(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return out;
}

std::optional<std::string> Request::header(std::string_view name) const {
  const std::string wanted = lowerCase(name);
  // The first header of that name wins when there are several.
  for (const auto& [key, value] : headers)
    if (lowerCase(key) == wanted) return value;
  return std::nullopt;
}

Response Response::text(int status, std::string body, std::string type) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(type));
  r.body = std::move(body);
  return r;
}

Response Response::redirect(const std::string& location, int status) {
  Response r = text(status, "moved");
  r.headers.emplace_back("Location", location);
  return r;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::string address, uint16_t port)
    : handler_(std::move(handler)), address_(std::move(address)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  // With port 0 the kernel has picked the port, so it is asked for here, before the accept thread
  // starts.
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // The order matters. The flag and the shutdown of open sockets free the connection threads
    // from stalls and from recv(); the listener's shutdown ends accept4(). Its descriptor is
    // closed only after the accept thread is joined, and from then on the list of connection
    // threads no longer grows.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
    changed_.notify_all();
  }
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listener_ >= 0) ::close(listener_);
  std::list<std::thread> threads;
  {
    // serve() takes the mutex as it ends, so the threads are joined from a swapped-out list with
    // the mutex free; joining under it would deadlock.
    std::lock_guard lock(mutex_);
    threads.swap(connectionThreads_);
  }
  for (auto& thread : threads) thread.join();
}

std::string LoopbackHttpServer::baseUrl() const { return "http://" + address_ + ":" + std::to_string(port_); }

std::vector<Request> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Counts the log as it stands, so clearRequests() starts the count anew.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool LoopbackHttpServer::waitForStalls(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return stalls_ >= count; });
}

void LoopbackHttpServer::releaseStalls() {
  std::lock_guard lock(mutex_);
  // A rising number frees the responses held now and still lets later ones stall, which a plain
  // flag would not: each stalled send() compares it with the number it saw on entry.
  ++releaseGeneration_;
  changed_.notify_all();
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // A connection accepted after the destructor went through the open sockets would be missed by
    // its shutdown, and its thread could block in recv() for good. It is closed here, under the
    // same mutex.
    if (stopping_) {
      ::close(connection);
      return;
    }
    // Head and body leave in separate writes: without this they wait on delayed ACKs.
    const int yes = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    openConnections_.push_back(connection);
    connectionThreads_.emplace_back([this, connection] { serve(connection); });
  }
}

void LoopbackHttpServer::serve(int connection) {
  // Kept between requests: one recv() may bring the end of a request together with the start of
  // the next.
  std::string buffer;
  char chunk[16384];
  bool keepOpen = true;
  while (keepOpen) {
    // Head.
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
      if (got <= 0) {
        keepOpen = false;
        break;
      }
      buffer.append(chunk, size_t(got));
    }
    if (!keepOpen) break;
    Request request;
    const std::string head = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // The target is what lies between the first and the last space. A first line without two
    // spaces ends the connection unanswered and unlogged.
    const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) break;
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t question = request.target.find('?');
    // The query is cut off before decoding, so an encoded "%3F" stays in the path.
    request.path = percentDecode(request.target.substr(0, question));
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    while (lineEnd != std::string::npos) {
      const size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const size_t colon = line.find(':');
      if (colon != std::string::npos) request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      lineEnd = next;
    }
    // Body by Content-Length, whatever the method.
    size_t length = 0;
    if (auto text = request.header("Content-Length")) length = size_t(std::strtoull(text->c_str(), nullptr, 10));
    while (buffer.size() < length) {
      const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
      // A client that leaves early still has its request handled and logged, with as much of the
      // body as came.
      if (got <= 0) break;
      buffer.append(chunk, size_t(got));
    }
    request.body = buffer.substr(0, std::min(length, buffer.size()));
    buffer.erase(0, std::min(length, buffer.size()));
    if (lowerCase(request.header("Connection").value_or("")) == "close") keepOpen = false;
    Response response = handler_ ? handler_(request) : Response::text(404, "no handler");
    {
      // Logged after the handler has run and before the answer leaves: a client that holds its
      // answer finds its request in the log.
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
      changed_.notify_all();
    }
    const bool plain = response.sendLength && response.lengthError == 0 && response.resetAt == Response::kWhole &&
                       response.stallAt == Response::kWhole;
    if (!plain) keepOpen = false;
    if (!send(connection, response) || !keepOpen) break;
  }
  // The socket leaves the list and is closed under one lock, or the destructor could shut down a
  // number that already belongs to another socket.
  std::lock_guard lock(mutex_);
  std::erase(openConnections_, connection);
  ::close(connection);
}

bool LoopbackHttpServer::send(int connection, const Response& r) {
  std::string head =
      (r.statusLine.empty() ? "HTTP/1.1 " + std::to_string(r.status) + " " + reasonFor(r.status) : r.statusLine) + "\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  if (r.sendLength) head += "Content-Length: " + std::to_string(int64_t(r.body.size()) + r.lengthError) + "\r\n";
  const bool closes = !r.sendLength || r.lengthError != 0 || r.resetAt != Response::kWhole || r.stallAt != Response::kWhole;
  head += closes ? "Connection: close\r\n\r\n" : "\r\n";
  if (!sendAll(connection, head.data(), head.size())) return false;
  size_t limit = r.body.size();
  // For a body of 10 bytes, an error of 5 announces 15 and sends 10, while an error of -3
  // announces 7 and sends 7.
  if (r.lengthError < 0) limit = size_t(std::max<int64_t>(0, int64_t(r.body.size()) + r.lengthError));
  // Unset offsets are the largest size_t and drop out here. An offset past the body's end is not
  // reached, so it neither stalls nor resets.
  limit = std::min({limit, r.resetAt, r.stallAt});
  size_t sent = 0;
  while (sent < limit) {
    const size_t piece = r.dripBytes ? std::min(r.dripBytes, limit - sent) : limit - sent;
    if (!sendAll(connection, r.body.data() + sent, piece)) return false;
    sent += piece;
    if (r.dripBytes && r.dripPause.count() > 0 && sent < limit) {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, r.dripPause, [&] { return stopping_; })) return false;
    }
  }
  if (r.stallAt != Response::kWhole && sent == r.stallAt) {
    std::unique_lock lock(mutex_);
    ++stalls_;
    changed_.notify_all();
    // Read under the lock that counted the stall, so a test that waits for the stall and then
    // releases it cannot slip in before the number is taken.
    const uint64_t generation = releaseGeneration_;
    const auto released = [&] { return stopping_ || releaseGeneration_ != generation; };
    if (r.stallTrickle.count() <= 0) {
      changed_.wait(lock, released);
      return false;
    }
    // The last body byte is never sent: the response stays unfinished until released.
    while (!changed_.wait_for(lock, r.stallTrickle, released) && sent + 1 < r.body.size()) {
      lock.unlock();
      const bool ok = sendAll(connection, r.body.data() + sent, 1);
      lock.lock();
      if (!ok) return false;
      ++sent;
    }
    if (!released()) changed_.wait(lock, released);
    return false;
  }
  if (r.resetAt != Response::kWhole && sent == r.resetAt) {
    // Lingering switched on with a time of zero makes the close() in serve() send a reset instead
    // of an orderly end.
    const linger hard{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    return false;
  }
  return true;
}

}  // namespace fakehttp
