// The local HTTP server that network renderers fetch their music and album art from (HTTP/1.1
// GET and HEAD with single and multiple byte ranges, RFC 9110/7233), on libmicrohttpd.
// It shows nothing to anyone but the selected renderer: it listens only on the local address
// that routes to the renderer and accepts only that peer (any other address is closed at accept,
// before a thread or a buffer is given to it); it serves
// only files registered with it, each under an unguessable path "/r/<128-bit hex>/<name>", a
// local file only when its resolved path lies inside an allowed folder. Every other method gets
// 405, every unknown path 404.
// The server keeps listening on the same port from its first start while the renderer's address
// leads to the same local address; a restart that must move to another address listens anew
// and leaves the connections of the old socket to finish.
// Even the renderer's address is bounded: connections in all and per address, a deadline for
// each request's headers, an idle timeout and a memory limit per connection (which caps the
// headers; longer ones get 431). A full share of an address makes way for its newcomer by closing
// its oldest connection that still waits for headers, so idle connections cannot lock the
// renderer out; only connections busy with a request keep the newcomer out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "playback/server/HTTPConnection.h"

struct MHD_Connection;


inline constexpr const char* HTTPServerManagerErrorDomain = "HTTPServerManagerErrorDomain";

class HTTPServerManager {
 public:
  // Registered files kept at once; the oldest registration is dropped first.
  static constexpr size_t kMaxServedFiles = 16;
  // The first path component of every served file.
  static constexpr const char* kServedFilePrefix = "r";
  // How long a request waits for an asynchronous response's next report before it is closed.
  static constexpr std::chrono::milliseconds kResponseWait{20000};
  // Bytes asked of a response at a time (an asynchronous response reads that much at once).
  static constexpr uint64_t kReadChunkBytes = uint64_t(1) << 20;
  struct Limits {
    // Connections served at once (a renderer may open several range requests), and per address
    // (keep it below the whole: closed connections leave a moment after they were told).
    unsigned connections = 32;
    unsigned connectionsPerAddress = 16;
    // From accept (or the end of the previous request) to the end of the request's headers.
    std::chrono::milliseconds headerDeadline{10000};
    // A connection with no traffic for this long is closed.
    unsigned idleSeconds = 10;
    // Each connection's buffer for the request line and headers (and its answer's headers).
    size_t memoryPerConnection = 64 * 1024;
  };

  struct ServedFile {
    std::string token;     // 32 lower-case hex digits
    std::string name;      // the decoded last path segment
    std::string location;  // the resolved local path, or the "storage" URL text
    bool externalStorage = false;
  };

  static HTTPServerManager& sharedManager();
  HTTPServerManager();
  ~HTTPServerManager();
  HTTPServerManager(const HTTPServerManager&) = delete;
  HTTPServerManager& operator=(const HTTPServerManager&) = delete;

  bool start(platform::Error* error = nullptr);
  bool restart(platform::Error* error = nullptr);
  // Stops listening and closes every connection (each at its next piece of data).
  void stop();

  void setConnectionClass(HTTPConnectionClass connectionClass);
  HTTPConnectionClass connectionClass() const;

  // The local address the server listens on (or will listen on at the next start).
  std::string ipaddress() const;
  uint16_t port() const { return 0; }
  uint16_t listeningPort() const;
  bool isRunning() const;
  // Taken by the next start.
  void setLimits(const Limits& limits);
  Limits limits() const;

  // The only peer answered. Empty: loopback only (127.0.0.1 listens, and only it is answered).
  void setRendererAddress(const std::string& address);
  std::string rendererAddress() const;

  // Folders whose files may be registered (resolved on the way in). The default: Documents and
  // the user's Music folder.
  void setAllowedRoots(std::vector<std::filesystem::path> roots);
  void addAllowedRoot(const std::filesystem::path& root);
  std::vector<std::filesystem::path> allowedRoots() const;

  // Registers a local file: the request path ("/r/<token>/<encoded name>") under which it is
  // served, or none when it is no regular file inside an allowed root. The same file registered
  // again keeps its path.
  std::optional<std::string> registerLocalFile(const std::filesystem::path& path);
  // Registers an external-storage ("storage") file URL; none for another URL, or a path with
  // "." or ".." segments.
  std::optional<std::string> registerExternalStorageFile(const platform::Url& url);
  std::optional<ServedFile> servedFile(const std::string& token) const;
  void unregisterAll();

  // "http://<ipaddress>:<listeningPort><requestPath>".
  std::string urlForRequestPath(const std::string& requestPath) const;

  // The Content-Type header for a file name, by its extension.
  static std::string contentTypeForName(const std::string& name);

 private:
  struct Listener;
  std::string bindHostLocked() const;
  std::optional<std::string> registerLocked(ServedFile file);
  std::string allowedPeer() const;
  // Queues the answer to one request; false when none could be queued (the connection closes).
  bool handleRequest(MHD_Connection* connection, const std::string& method, const std::string& target,
                     const std::string& rangeHeader, const std::shared_ptr<std::atomic<bool>>& closing);
  std::vector<std::unique_ptr<Listener>> takeFinishedLocked();

  mutable std::mutex mutex_;
  Limits limits_;
  HTTPConnectionClass connectionClass_;
  std::string rendererAddress_;
  std::vector<std::filesystem::path> allowedRoots_;
  std::deque<ServedFile> servedFiles_;
  std::unique_ptr<Listener> current_;
  std::vector<std::unique_ptr<Listener>> retired_;
};
