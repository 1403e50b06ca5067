// A small HTTP/1.1 server on 127.0.0.1 for tests of network sources: it serves named byte
// arrays or files with byte ranges (206 with Content-Range) and can misbehave on request:
// ignore Range, answer an error status, redirect, hold the body at an offset behind a gate
// the test opens, drop the connection at an offset, advertise a wrong Content-Length or none,
// or trickle the body out slowly. It listens on a free port from construction on and stops
// cleanly in its destructor (held bodies are released first).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class FakeHttpServer {
 public:
  static constexpr uint64_t kNever = ~uint64_t{0};

  struct Faults {
    // Answer every ranged request with the whole file (200), as servers without range support do.
    bool ignoreRange = false;
    // Answer every request with this status (404, 500 ...) and no file; 0 serves normally.
    int status = 0;
    // Hold the body at this file offset until openGate(); only the first stallRequests
    // requests that reach it are held.
    uint64_t stallAt = kNever;
    int stallRequests = 1;
    // With stallAt: hold also every this many bytes after it, each offset once (a server that
    // stalls now and then but sends on when asked again).
    uint64_t stallEvery = 0;
    // Answer a ranged request from this many bytes after the offset asked for (saying so in
    // Content-Range).
    uint64_t rangeShift = 0;
    // Close the connection when the body reaches this file offset.
    uint64_t dropAt = kNever;
    // Advertised Content-Length minus the real one. More than the real length ends the
    // body early (the connection closes); less cuts it at the advertised length.
    int64_t lengthError = 0;
    // Send the body chunked, without a Content-Length, and the whole file (200) to a ranged
    // request, as servers that make the file while sending it do.
    bool noLength = false;
    // Send the body in pieces of this many bytes with a pause after each (0: at full speed).
    size_t trickleBytes = 0;
    std::chrono::milliseconds tricklePause{0};
  };

  struct RequestRecord {
    std::string path;
    std::string range;  // the Range header as sent, "" without one
    int status = 0;
  };

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  void serve(const std::string& name, std::vector<uint8_t> bytes);
  void serveFile(const std::string& name, const std::filesystem::path& path);
  void setFaults(const Faults& faults);

  int port() const { return port_; }
  // http://127.0.0.1:PORT/name
  std::string url(const std::string& name) const;
  // A URL that answers 302 with the location of url(name).
  std::string redirectUrl(const std::string& name) const;
  // A URL that redirects to itself for ever.
  std::string redirectLoopUrl(const std::string& name) const;

  std::vector<RequestRecord> requests() const;
  // Bytes of bodies written to clients so far.
  uint64_t bytesSent() const;
  // Waits until a body is held at Faults::stallAt; false when none was within the limit.
  bool waitUntilStalled(std::chrono::milliseconds limit);
  // Releases held bodies and lets later requests pass the stall offset.
  void openGate();

 private:
  struct Source;
  void handle(const std::string& name, const void* request, void* response);
  // Waits at the stall offset while the gate is closed; false when the server stops.
  bool holdAtStall(uint64_t offset, bool onceAtEachOffset);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<Source>> sources_;
  Faults faults_;
  std::vector<RequestRecord> requests_;
  uint64_t bytesSent_ = 0;
  int stalledRequests_ = 0;  // requests held so far
  std::set<uint64_t> heldOffsets_;
  int holding_ = 0;          // bodies held right now
  bool gateOpen_ = false;
  bool stopping_ = false;
};
