// A fake of the maker's firmware server on loopback: each model's version file under "/fw/" at
// the path the DAC table gives ("VX-C58/version.json"), and the parts of its update beside it
// ("VX-C58/firmware.bin" ...), each listed in the version file with its length and SHA-256 unless
// told otherwise. The version file can be served as a web page (the JSON as the page's text,
// quotes as entities), and the next answer of any path can be scripted (an error page, a cut or
// stalled body, a wrong length). 404 for anything else. Every request is logged. Its own HTTP
// server, JSON writing and digest, never the client's code.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeFirmwareServer {
 public:
  struct Model {
    Model() = default;
    Model(std::string name, std::string version, std::map<std::string, std::string> partBytes = {}, bool html = false)
        : displayName(std::move(name)), displayVersion(std::move(version)), parts(std::move(partBytes)), asHtml(html) {}

    std::string displayName;
    std::string displayVersion;
    // "firmware", "param", "data", "persist" -> the part's bytes.
    std::map<std::string, std::string> parts;
    bool asHtml = false;
    // List each part's length and digest.
    bool withChecks = true;
    // Digests listed for other bytes than served (a file changed after its listing).
    std::map<std::string, std::string> listedInstead;
  };

  FakeFirmwareServer();
  ~FakeFirmwareServer();

  // "http://127.0.0.1:PORT" (the firmware base address).
  std::string baseUrl() const { return server_.baseUrl(); }
  fakehttp::LoopbackHttpServer& server() { return server_; }

  // Publishes a model's version file at "/fw/" + `versionPath` and its parts beside it.
  void setModel(const std::string& versionPath, const Model& model);
  // Serves `body` as it is at "/fw/" + `versionPath`.
  void setRawFile(const std::string& versionPath, std::string body, int status = 200);
  // The address of a part of the model published at `versionPath`.
  std::string partUrl(const std::string& versionPath, const std::string& part) const;
  // The next request of `path` ("/fw/VX-C58/firmware.bin") gets `response`.
  void scriptResponse(const std::string& path, fakehttp::Response response);
  std::vector<fakehttp::Request> requests() const { return server_.requests(); }
  // Requests of paths ending in ".bin".
  size_t partRequestCount() const;

  static std::string sha256Hex(const std::string& bytes);

 private:
  fakehttp::Response handle(const fakehttp::Request& request);

  mutable std::mutex mutex_;
  std::map<std::string, fakehttp::Response> files_;
  std::map<std::string, std::deque<fakehttp::Response>> scripted_;
  fakehttp::LoopbackHttpServer server_;
};
