/*
 * Builds the answers of a firmware download site in memory and hands them out by request path.
 * Publishing a model writes its version file and one file per part into a map keyed by full path;
 * handle() looks there after trying the queue of scripted answers for that path. One mutex guards
 * both maps, since tests fill them on their own thread while the HTTP server reads them from its
 * connection threads.
 */
#include "fakes/firmware/FakeFirmwareServer.h"

#include <openssl/evp.h>

namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Keeps the trailing slash: "VX-C58/version.json" gives "VX-C58/". A path without a slash gives an
// empty string, which puts the parts directly under "/fw/".
std::string directoryOf(const std::string& versionPath) {
  const size_t slash = versionPath.rfind('/');
  return slash == std::string::npos ? std::string() : versionPath.substr(0, slash + 1);
}

}  // namespace

FakeFirmwareServer::FakeFirmwareServer()
    : server_([this](const fakehttp::Request& request) { return handle(request); }) {}

FakeFirmwareServer::~FakeFirmwareServer() = default;

std::string FakeFirmwareServer::sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string FakeFirmwareServer::partUrl(const std::string& versionPath, const std::string& part) const {
  return baseUrl() + "/fw/" + directoryOf(versionPath) + part + ".bin";
}

void FakeFirmwareServer::setModel(const std::string& versionPath, const Model& model) {
  std::string json = "{\"displayName\": " + jsonString(model.displayName) +
                     ", \"displayVersion\": " + jsonString(model.displayVersion);
  std::lock_guard lock(mutex_);
  for (const auto& [part, bytes] : model.parts) {
    // partUrl() is called with the mutex held, which works because it takes no lock itself.
    json += ", \"" + part + "URL\": " + jsonString(partUrl(versionPath, part));
    if (model.withChecks) {
      // An entry here changes the listed size and digest alone; the bytes served stay those of the
      // part, so a client that checks finds a mismatch.
      const auto instead = model.listedInstead.find(part);
      const std::string& listed = instead == model.listedInstead.end() ? bytes : instead->second;
      json += ", \"" + part + "Size\": " + std::to_string(listed.size());
      json += ", \"" + part + "SHA256\": \"" + sha256Hex(listed) + "\"";
    }
    // This key repeats the path that partUrl() writes into the version file: the two must change
    // together.
    files_["/fw/" + directoryOf(versionPath) + part + ".bin"] =
        fakehttp::Response::text(200, bytes, "application/octet-stream");
  }
  json += "}";
  if (model.asHtml) {
    std::string escaped;
    for (char c : json) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    files_["/fw/" + versionPath] =
        fakehttp::Response::text(200, "<html><head><title>v</title></head><body><p>" + escaped + "</p></body></html>",
                                 "text/html");
  } else {
    files_["/fw/" + versionPath] = fakehttp::Response::json(json);
  }
}

void FakeFirmwareServer::setRawFile(const std::string& versionPath, std::string body, int status) {
  std::lock_guard lock(mutex_);
  files_["/fw/" + versionPath] = fakehttp::Response::text(status, std::move(body), "text/html");
}

void FakeFirmwareServer::scriptResponse(const std::string& path, fakehttp::Response response) {
  std::lock_guard lock(mutex_);
  scripted_[path].push_back(std::move(response));
}

size_t FakeFirmwareServer::partRequestCount() const {
  size_t count = 0;
  for (const auto& r : server_.requests())
    if (r.path.size() > 4 && r.path.compare(r.path.size() - 4, 4, ".bin") == 0) ++count;
  return count;
}

fakehttp::Response FakeFirmwareServer::handle(const fakehttp::Request& request) {
  std::lock_guard lock(mutex_);
  // Scripted answers are used up one per request, in order, and come before the method check; an
  // empty queue falls back to the published file.
  if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
    auto response = std::move(it->second.front());
    it->second.pop_front();
    return response;
  }
  if (request.method != "GET") return fakehttp::Response::text(405, "method not allowed");
  if (auto it = files_.find(request.path); it != files_.end()) return it->second;
  return fakehttp::Response::text(404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html");
}
