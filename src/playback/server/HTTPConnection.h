// One request of the renderer HTTP server: the server makes a connection object of the class it
// was given for each request and asks its request hook for the response; a request answered with
// none gets "not found". An asynchronous response reports back through this object (from its own
// queue) when data is available or when it aborted, and the server thread waits for that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "playback/server/HTTPResponse.h"

class HTTPServerManager;

class HTTPConnection {
 public:
  explicit HTTPConnection(HTTPServerManager& server) : server_(server) {}
  virtual ~HTTPConnection() = default;
  HTTPConnection(const HTTPConnection&) = delete;
  HTTPConnection& operator=(const HTTPConnection&) = delete;

  HTTPServerManager& server() const { return server_; }

  // The request hook: the response for `method` and the raw request target, or none.
  virtual std::unique_ptr<HTTPResponse> httpResponseForMethod(const std::string& method,
                                                              const std::string& uri) = 0;

  // Called by an asynchronous response, on any thread.
  void responseHasAvailableData(HTTPResponse& response);
  void responseDidAbort(HTTPResponse& response);

  enum class WaitResult { DataAvailable, Aborted, TimedOut };
  // Waits (on the server's thread) for the next report of the response; a report that came
  // before the wait counts. A response that reports nothing within `limit` gives TimedOut.
  WaitResult waitForResponse(std::chrono::milliseconds limit);
  bool isAborted();

 private:
  HTTPServerManager& server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool available_ = false;
  bool aborted_ = false;
};

// What the server makes for each request: a name (two classes are the same class when their
// names are) and the factory.
struct HTTPConnectionClass {
  std::string name;
  std::function<std::unique_ptr<HTTPConnection>(HTTPServerManager&)> make;
};
