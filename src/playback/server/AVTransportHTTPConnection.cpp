/*
 * Links file registration with request handling: URIFromFilePath registers a file with the server
 * manager and returns its URL, and httpResponseForMethod later looks up the token from such a URL
 * and picks the response type. Both sides rely on the manager's table, so they must use the same
 * server.
 */
#include "playback/server/AVTransportHTTPConnection.h"

#include "engine/io/OvFileHandle.h"
#include "platform/Url.h"
#include "playback/server/HTTPAsyncExternalStorageFileResponse.h"
#include "playback/server/HTTPFileResponse.h"
#include "playback/server/HTTPRequestPath.h"

HTTPConnectionClass AVTransportHTTPConnection::connectionClass() {
  return HTTPConnectionClass{kClassName, [](HTTPServerManager& server) -> std::unique_ptr<HTTPConnection> {
                               return std::make_unique<AVTransportHTTPConnection>(server);
                             }};
}

std::unique_ptr<HTTPResponse> AVTransportHTTPConnection::httpResponseForMethod(const std::string&,
                                                                               const std::string& uri) {
  auto components = HTTPRequestPath::componentsOfTarget(uri);
  // Exactly three components are needed, the prefix, token and name, so a shorter or deeper path
  // gets no response.
  if (!components || components->size() != 3 || (*components)[0] != HTTPServerManager::kServedFilePrefix) {
    return nullptr;
  }
  auto served = server().servedFile((*components)[1]);
  // The token alone is not enough: the name in the path must also equal the registered one.
  if (!served || served->name != (*components)[2]) return nullptr;
  if (served->externalStorage) {
    // The response gets this connection because it reports data and aborts back to it later.
    return HTTPAsyncExternalStorageFileResponse::initWithFileURL(platform::Url::parse(served->location), this);
  }
  return HTTPFileResponse::initWithFilePath(served->location);
}

std::optional<std::string> AVTransportHTTPConnection::URIFromFilePath(const std::string& filePath,
                                                                     HTTPServerManager& server) {
  if (filePath.empty()) return std::nullopt;
  std::optional<std::string> requestPath;
  platform::Url url = platform::Url::parse(filePath);
  // Text starting with a slash is taken as a plain path even if it also parses as a URL.
  if (url.isValid() && !filePath.starts_with("/")) {
    if (OvIsExternalStorageURL(url)) {
      requestPath = server.registerExternalStorageFile(url);
    } else if (url.isFileUrl()) {
      requestPath = server.registerLocalFile(url.filePath());
    }
    // "wireless" and any other scheme: no URL of ours.
  } else if (filePath.starts_with("/")) {
    requestPath = server.registerLocalFile(filePath);
  }
  // Reached without a path both when the scheme is not served and when the server refused the
  // registration.
  if (!requestPath) return std::nullopt;
  return server.urlForRequestPath(*requestPath);
}
