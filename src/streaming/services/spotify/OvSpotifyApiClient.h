// One authorised GET of the Spotify Web API: a usable token from the account manager, the
// bearer request, and the reply read as JSON. The handler runs exactly once, on the main
// queue, with the parsed reply and, when the reply is not a result, the error a screen shows:
// no answer, no token, a body that is not JSON, a string reply or an "error" object (see
// StreamingReply::spotifyError; a 429's "Retry-After" rides in userInfo "retryAfter").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"
#include "platform/net/HttpWorker.h"
#include "streaming/services/web/StreamingHttp.h"

class OvSpotifyRemoteManager;

class OvSpotifyApiClient {
 public:
  using Handler = std::function<void(const platform::Value& reply, const std::optional<platform::Error>& error)>;

  // Defaults: the shared account manager, the shared worker, the configured Web API address.
  explicit OvSpotifyApiClient(std::shared_ptr<OvSpotifyRemoteManager> account = nullptr,
                              std::shared_ptr<platform::HttpWorker> worker = nullptr,
                              std::optional<std::string> apiBase = std::nullopt, StreamingHttp::Limits limits = {});

  // `url` is a path and query on the Web API address ("/v1/me") or a whole address (a "next"
  // link) on that address's origin; one elsewhere is refused (kStreamingErrorBadReply) unsent,
  // as the token would go with it. Query values must already be encoded (SpotifyWebApi builds
  // them so); the address is not encoded again.
  void fetchSpotifyData(const std::string& url, Handler handler);
  // The same GET with a token the caller holds (the premium check of a new session).
  void fetchSpotifyDataWithToken(const std::string& url, const std::string& token, Handler handler);

 private:
  std::optional<std::string> resolve(const std::string& url) const;
  platform::Error unresolved() const;

  std::shared_ptr<OvSpotifyRemoteManager> account_;
  std::shared_ptr<platform::HttpWorker> worker_;
  std::optional<std::string> apiBase_;
  StreamingHttp::Limits limits_;
};
