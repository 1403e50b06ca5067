// The request client of the Apple Music API: every GET carries the developer token as its
// bearer and the user's token as "Music-User-Token"; the developer token is fetched again from
// the token server ("ServerUrl", answering {"token", "ttl"} or {"error"}) first whenever its
// stored expiry has passed. A stored token can be refused before its expiry (a token server
// that changed its keys, one that issued it to another set-up): on a 401 the stored token is
// dropped, a new one fetched and the request sent once more; a second refusal is the answer.
// (A 403 refuses the user's token, which a new developer token does not mend.) A refused token
// is answered kStreamingErrorTokenRefused, saying which token and what to do, whatever title
// the reply gives. The handler runs exactly once, on the main queue, with the parsed reply and,
// when it is not a result, the error a screen shows (no answer, no token, a token server that
// refused, a body that is not JSON or too large to read, a string reply, an "errors" reply; see
// StreamingReply::appleMusicError). One instance per request, kept until its handler ran.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"
#include "platform/net/HttpWorker.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/web/StreamingHttp.h"

// How a request reaches the service.
struct FetchResponseOptions {
  std::shared_ptr<platform::HttpWorker> worker;  // the shared one when null
  std::optional<std::string> apiBase;            // the configured ones when none
  std::optional<std::string> serverUrl;
  std::function<platform::Date()> now = platform::Date::now;
  bool accept50001 = false;                      // screens that show "50001"'s title too
  AppleMusicTokens tokens{};
  StreamingHttp::Limits limits{};
};

class FetchResponse : public std::enable_shared_from_this<FetchResponse> {
 public:
  using Handler = std::function<void(const platform::Value& reply, const std::optional<platform::Error>& error)>;
  using TokenHandler = std::function<void(const std::optional<std::string>& token, const std::optional<platform::Error>& error)>;

  using Options = FetchResponseOptions;

  static std::shared_ptr<FetchResponse> create(Options options = {});

  // `url`: a path on the API address ("/v1/me/storefront") or a whole address on its origin
  // (one elsewhere is refused unsent, kStreamingErrorBadReply: the tokens would go with it);
  // query values already encoded (AppleMusicApi builds them so).
  void fetchAppleMusicData(const std::string& url, Handler handler);
  void fetchData(const std::string& url, Handler handler);
  // A plain GET without tokens.
  void fetchResponse(const std::string& url, Handler handler);
  // Fetches the developer token and stores it with its expiry (fetch time + "ttl").
  void requestDeveloperToken(TokenHandler handler);

  const AppleMusicTokens& tokens() const { return options_.tokens; }

 private:
  explicit FetchResponse(Options options);
  std::optional<std::string> resolve(const std::string& url) const;
  void send(const std::string& url, Handler handler, bool renewRefusedToken);
  void renewTokenAndResend(const std::string& url, Handler handler);

  Options options_;
};
