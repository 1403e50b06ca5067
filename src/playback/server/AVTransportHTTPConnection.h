// The connection class of the renderer HTTP server: it maps a request path to a registered file
// and answers the response for it (the server's own file response for a local file, an
// HTTPAsyncExternalStorageFileResponse for an external-storage file), and builds the URL under
// which a renderer fetches a file. The method is not looked at (the server answers only GET and
// HEAD).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "playback/server/HTTPConnection.h"
#include "playback/server/HTTPServerManager.h"

class AVTransportHTTPConnection : public HTTPConnection {
 public:
  using HTTPConnection::HTTPConnection;

  static constexpr const char* kClassName = "AVTransportHTTPConnection";
  static HTTPConnectionClass connectionClass();

  // The request hook: "/r/<token>/<name>" of a registered file whose name matches; none for
  // every other path (the server answers "not found").
  std::unique_ptr<HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri) override;

  // The URL a renderer fetches `filePath` from (a file URL text, a "storage" URL text or a plain
  // path): the file is registered with the server and its URL built from the decoded name with
  // the name percent-encoded. None for a "wireless" URL (the renderer gets the Wi-Fi storage's
  // own URL), for a file outside the allowed folders, and for anything that is no file.
  static std::optional<std::string> URIFromFilePath(const std::string& filePath,
                                                    HTTPServerManager& server = HTTPServerManager::sharedManager());
};
