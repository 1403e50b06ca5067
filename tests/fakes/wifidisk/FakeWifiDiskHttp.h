// The fake Wi-Fi storage device's HTTP service (HTTP/1.1 GET and HEAD with byte ranges): a
// device path such as "/SD/Music/a.flac" names the file below the device's folder tree, as the
// device serves its files for playback. Paths that would leave the tree answer 404; a Range header
// of one range is answered with 206 (a last position past the end cut to it), any other with the
// whole file. Every request is recorded with its Range header so tests can see what the client
// asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class Request;
class Response;
}  // namespace httplib

class FakeWifiDiskHttp {
 public:
  struct Request {
    std::string method;
    std::string path;   // as decoded by the server
    std::string range;  // the Range header, "" without one
  };

  // Binds address:port (0: a free port); root() gives the folder tree at each request.
  FakeWifiDiskHttp(const std::string& address, uint16_t port, std::function<std::string()> root);
  ~FakeWifiDiskHttp();
  FakeWifiDiskHttp(const FakeWifiDiskHttp&) = delete;
  FakeWifiDiskHttp& operator=(const FakeWifiDiskHttp&) = delete;

  uint16_t port() const { return port_; }
  std::vector<Request> requests() const;

 private:
  void handle(const httplib::Request& request, httplib::Response& response);

  std::function<std::string()> root_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};
