// A small HTTP/1.1 server on a loopback address for the web fakes (stores, streaming services):
// its own request parsing and response writing on POSIX sockets, nothing shared with the clients'
// libcurl code. Each request goes to one handler, is logged whole (method, target, headers,
// body, also a body on a GET), and is answered as the handler says, faults included: no length
// (the body ends with the connection), a length that lies, a body cut by a connection reset, a
// slow drip, or a stall that holds the connection until the test releases it or the server stops.
// It listens from construction on and stops cleanly in its destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fakehttp {

using Headers = std::vector<std::pair<std::string, std::string>>;

// "%41+b" -> "A b" (form encoding: '+' is a space).
std::string percentDecode(std::string_view text);
// "a=1&b=x%20y" -> {a: 1, b: x y}; a later duplicate key wins.
std::map<std::string, std::string> parseForm(std::string_view text);

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded
  std::string query;   // as sent, without '?'
  Headers headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  std::map<std::string, std::string> form() const { return parseForm(body); }
  std::map<std::string, std::string> queryItems() const { return parseForm(query); }
};

struct Response {
  static constexpr size_t kWhole = ~size_t{0};

  int status = 200;
  // The status line as sent, without its CRLF ("HTTP/1.1  307", "HTTP/2\t307"...); empty sends
  // "HTTP/1.1 <status> <reason>".
  std::string statusLine;
  Headers headers;
  std::string body;
  // Without a Content-Length the body ends when the connection closes.
  bool sendLength = true;
  // Announced length minus the real one (more than sent: the connection closes early).
  int64_t lengthError = 0;
  // Resets the connection (TCP RST) after this many body bytes.
  size_t resetAt = kWhole;
  // Holds the connection after this many body bytes until releaseStalls() or the server stops.
  size_t stallAt = kWhole;
  // While held, sends one more body byte at this interval: the connection stalls yet never goes
  // idle, so a client's idle time-out cannot end it however long the holder takes.
  std::chrono::milliseconds stallTrickle{0};
  // Sends the body in pieces of this many bytes, pausing after each.
  size_t dripBytes = 0;
  std::chrono::milliseconds dripPause{0};

  static Response text(int status, std::string body, std::string type = "text/plain");
  static Response json(std::string body, int status = 200) { return text(status, std::move(body), "application/json"); }
  static Response redirect(const std::string& location, int status = 302);
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;

  // Port 0 takes a free port.
  explicit LoopbackHttpServer(Handler handler, std::string address = "127.0.0.1", uint16_t port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // False when the address could not be bound (the constructor leaves the server idle).
  bool isListening() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  // "http://ADDRESS:PORT"
  std::string baseUrl() const;

  std::vector<Request> requests() const;
  void clearRequests();
  // Waits (at most `limit`) until `count` requests arrived.
  bool waitForRequests(size_t count, std::chrono::milliseconds limit);
  // Waits (at most `limit`) until `count` responses have reached their stall offset since the
  // server started (held or released since).
  bool waitForStalls(size_t count, std::chrono::milliseconds limit);
  void releaseStalls();

 private:
  void acceptLoop();
  void serve(int connection);
  bool send(int connection, const Response& response);

  Handler handler_;
  std::string address_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  std::list<std::thread> connectionThreads_;
  std::vector<int> openConnections_;
  bool stopping_ = false;
  size_t stalls_ = 0;
  uint64_t releaseGeneration_ = 0;
};

}  // namespace fakehttp
