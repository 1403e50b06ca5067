/*
 * Turns a Web API path or a page's whole address into a bearer GET and hands the outcome to a
 * handler. Both fetch methods first settle the address, so one that cannot be used is refused
 * before any token is asked for or sent. One then takes a token from the account manager and the
 * other uses the caller's, and both end in the same send function. The request works on copies of
 * the worker, limits and handler, not on the client, so a client may be destroyed while its
 * request is under way, as the local one in OvSpotifyRemoteAccount::onSessionUpdated is.
 */
#include "streaming/services/spotify/OvSpotifyApiClient.h"

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/web/StreamingHttp.h"
#include "streaming/services/web/StreamingReply.h"
#include "streaming/services/web/StreamingSettings.h"

namespace {

// Queued rather than called directly, so a caller never sees its handler run inside its own fetch
// call.
void answerSpotifyLater(OvSpotifyApiClient::Handler handler, platform::Error error) {
  platform::MainQueue::async([handler = std::move(handler), error = std::move(error)] { handler(platform::Value(), error); });
}

}  // namespace

// apiBase_ stays empty when neither the caller nor the settings give an address; each fetch then
// ends in kStreamingErrorNotConfigured.
OvSpotifyApiClient::OvSpotifyApiClient(std::shared_ptr<OvSpotifyRemoteManager> account,
                                       std::shared_ptr<platform::HttpWorker> worker, std::optional<std::string> apiBase,
                                       StreamingHttp::Limits limits)
    : account_(account ? std::move(account) : OvSpotifyRemoteManager::sharedManager()),
      worker_(worker ? std::move(worker) : platform::HttpWorker::shared()),
      apiBase_(apiBase ? std::move(apiBase) : StreamingSettings::spotifyApiBaseUrl()),
      limits_(limits) {}

namespace {

void sendSpotifyGet(const std::shared_ptr<platform::HttpWorker>& worker, const std::string& address,
                    const std::string& token, const StreamingHttp::Limits& limits, OvSpotifyApiClient::Handler handler) {
  platform::HttpRequest request;
  request.url = address;
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
  StreamingHttp::prepare(request, limits);
  StreamingHttp::send(worker, std::move(request),
                      [handler](const std::optional<platform::Error>& failure, const platform::HttpResponseHead& head,
                                const std::string& body) {
                        if (failure) return handler(platform::Value(), StreamingReply::transportError(*failure));
                        bool tooLarge = false;
                        const auto reply = StreamingReply::parseJson(body, &tooLarge);
                        // Tested before the missing reply, so that an oversized body gets its own
                        // error and not the bad-reply one.
                        if (tooLarge) {
                          handler(platform::Value(), StreamingReply::tooLargeError());
                          return;
                        }
                        if (!reply) {
                          handler(platform::Value(),
                                  platform::Error{OvStreamingErrorDomain, kStreamingErrorBadReply,
                                                  platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"), {}});
                          return;
                        }
                        // The body's own error comes first because it says more than the status.
                        // The status decides only when the body names none: a 503 with an
                        // otherwise acceptable JSON body becomes kStreamingErrorService.
                        auto error = StreamingReply::spotifyError(*reply);
                        if (!error && (head.status < 200 || head.status >= 300))
                          error = platform::Error{OvStreamingErrorDomain, kStreamingErrorService,
                                                  platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"), {}};
                        if (error && head.status == 429)
                          if (auto seconds = StreamingHttp::retryAfterSeconds(head)) error->userInfo["retryAfter"] = *seconds;
                        // The reply goes along even with an error: onSessionUpdated looks for its
                        // "error" member to tell a refusal from a check that got no answer.
                        handler(*reply, error);
                      });
}

}  // namespace

std::optional<std::string> OvSpotifyApiClient::resolve(const std::string& url) const {
  if (!apiBase_) return std::nullopt;
  // The path is appended as it stands, so the base must not end in a slash. The emptiness test
  // protects front(), which is undefined on an empty string.
  if (!url.empty() && url.front() == '/') return *apiBase_ + url;
  // A whole address (a page's "next") is the server's word; the token goes only to the API.
  if (platform::HttpWorker::isSameOrigin(url, *apiBase_)) return url;
  return std::nullopt;
}

// Meaningful only after resolve() has given nothing: with a base present the address itself was at
// fault, otherwise the base is missing.
platform::Error OvSpotifyApiClient::unresolved() const {
  return platform::Error{OvStreamingErrorDomain, apiBase_ ? kStreamingErrorBadReply : kStreamingErrorNotConfigured,
                         platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"), {}};
}

void OvSpotifyApiClient::fetchSpotifyData(const std::string& url, Handler handler) {
  // Calling an empty std::function throws, so a missing handler becomes one that does nothing.
  if (!handler) handler = [](const platform::Value&, const std::optional<platform::Error>&) {};
  const auto address = resolve(url);
  if (!address) {
    answerSpotifyLater(std::move(handler), unresolved());
    return;
  }
  // May renew the session or start a sign-in, so the answer can come much later; hence the
  // captured copies instead of `this`.
  account_->getRefreshedToken([address = *address, worker = worker_, limits = limits_, handler](const std::optional<std::string>& token,
                                                                             const std::optional<platform::Error>& tokenError) {
    if (!token || tokenError) {
      // Each token failure gets the same code, a failed renewal included; only the description
      // tells them apart.
      handler(platform::Value(), platform::Error{OvStreamingErrorDomain, kStreamingErrorNotSignedIn,
                                                 tokenError ? tokenError->description : std::string("Not signed in."), {}});
      return;
    }
    sendSpotifyGet(worker, address, *token, limits, handler);
  });
}

// Leaves account_ alone, so no renewal or sign-in can start from here.
void OvSpotifyApiClient::fetchSpotifyDataWithToken(const std::string& url, const std::string& token, Handler handler) {
  if (!handler) handler = [](const platform::Value&, const std::optional<platform::Error>&) {};
  const auto address = resolve(url);
  if (!address) {
    answerSpotifyLater(std::move(handler), unresolved());
    return;
  }
  sendSpotifyGet(worker_, *address, token, limits_, std::move(handler));
}
