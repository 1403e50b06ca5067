// A fake of the maker's demo-song server on loopback: plain GETs of the files under
// "/music/when/", each served whole with its length from what the test (or the tool) gave it,
// 404 for anything else; the next answer of a path can be scripted (an error status, a cut or
// a stalled body, a body without a length). Every request is logged. Its own HTTP server, never
// the client's code.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeDemoServer {
 public:
  FakeDemoServer();
  ~FakeDemoServer();

  // "http://127.0.0.1:PORT"
  std::string baseUrl() const { return server_.baseUrl(); }
  fakehttp::LoopbackHttpServer& server() { return server_; }

  // Serves `content` at `path` ("/music/when/48_24.flac").
  void setFile(const std::string& path, std::string content);
  // The next request of `path` gets `response` instead of the file.
  void scriptResponse(const std::string& path, fakehttp::Response response);
  std::vector<fakehttp::Request> requests() const { return server_.requests(); }

 private:
  fakehttp::Response handle(const fakehttp::Request& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::map<std::string, std::deque<fakehttp::Response>> scripted_;
  fakehttp::LoopbackHttpServer server_;
};
