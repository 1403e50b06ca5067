/*
 * Sends Apple Music API requests with both tokens in their headers and turns each outcome into a
 * parsed reply and an optional error. fetchAppleMusicData first makes sure that an unexpired
 * developer token is stored; then it, fetchData and the resend after a refusal all go through
 * send, which reads the tokens from the store at that moment. requestDeveloperToken gets a new
 * token through fetchResponse, which adds no tokens, and stores it before its handler runs. The
 * request callbacks hold a shared pointer to the instance, so it must be owned by one, as create
 * sees to.
 */
#include "streaming/services/applemusic/FetchResponse.h"

#include <cmath>
#include <cstdlib>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "streaming/services/web/StreamingHttp.h"
#include "streaming/services/web/StreamingReply.h"
#include "streaming/services/web/StreamingSettings.h"

namespace {

platform::Error appleMusicFailure(long code, std::string description = {}) {
  if (description.empty()) description = platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  return platform::Error{OvStreamingErrorDomain, code, std::move(description), {}};
}

// The service refused a token: 403 the user's, 401 (once a new developer token was refused
// too) the developer token. Told as every other refused request is.
platform::Error tokenRefused() { return appleMusicFailure(kStreamingErrorTokenRefused); }

// Queues the answer instead of calling the handler at once, so a request that fails before it is
// sent still answers after the calling method has returned, as a sent one would.
void answerAppleMusicLater(FetchResponse::Handler handler, platform::Error error) {
  platform::MainQueue::async([handler = std::move(handler), error = std::move(error)] { handler(platform::Value(), error); });
}

}  // namespace

std::shared_ptr<FetchResponse> FetchResponse::create(Options options) {
  return std::shared_ptr<FetchResponse>(new FetchResponse(std::move(options)));
}

FetchResponse::FetchResponse(Options options) : options_(std::move(options)) {
  // Only what the caller left out is filled in. The two addresses may still be none afterwards;
  // resolve and requestDeveloperToken check for that.
  if (!options_.worker) options_.worker = platform::HttpWorker::shared();
  if (!options_.apiBase) options_.apiBase = StreamingSettings::appleMusicApiBaseUrl();
  if (!options_.serverUrl) options_.serverUrl = StreamingSettings::appleMusicServerUrl();
}

std::optional<std::string> FetchResponse::resolve(const std::string& url) const {
  if (!options_.apiBase) return std::nullopt;
  // A path is appended to the base as it stands: "/v1/me/storefront" becomes the base followed by
  // "/v1/me/storefront", so a base ending in a slash would double it.
  if (!url.empty() && url.front() == '/') return *options_.apiBase + url;
  // A whole address is the server's word; the tokens go only to the API.
  if (platform::HttpWorker::isSameOrigin(url, *options_.apiBase)) return url;
  return std::nullopt;
}

void FetchResponse::fetchAppleMusicData(const std::string& url, Handler handler) {
  if (!handler) handler = [](const platform::Value&, const std::optional<platform::Error>&) {};
  // The expiry must lie strictly after now, and the token itself must be there too, since the
  // expiry is kept in another store and can outlast it. A token expiring at 1000 is fetched again
  // when the clock reads 1000.
  if (options_.tokens.devTokenExpirationTime() > options_.now().secondsSince1970 && options_.tokens.developerToken()) {
    send(url, std::move(handler), true);
    return;
  }
  // Keeps this instance alive while the token is fetched, even if the caller drops its own
  // pointer.
  auto self = shared_from_this();
  requestDeveloperToken([self, url, handler](const std::optional<std::string>& token, const std::optional<platform::Error>& error) {
    if (!token) {
      handler(platform::Value(), error.value_or(appleMusicFailure(kStreamingErrorNotSignedIn)));
      return;
    }
    // A token just issued and already refused would be refused again.
    self->send(url, handler, false);
  });
}

// Sends with whatever developer token is stored, without looking at its expiry and without
// renewing it on a 401.
void FetchResponse::fetchData(const std::string& url, Handler handler) {
  if (!handler) handler = [](const platform::Value&, const std::optional<platform::Error>&) {};
  send(url, std::move(handler), false);
}

void FetchResponse::renewTokenAndResend(const std::string& url, Handler handler) {
  // Dropped before the fetch, so if no new token arrives the refused one is not used by later
  // requests.
  options_.tokens.removeDeveloperToken();
  requestDeveloperToken([self = shared_from_this(), url, handler](const std::optional<std::string>& token,
                                                                  const std::optional<platform::Error>& error) {
    if (!token) return handler(platform::Value(), error.value_or(appleMusicFailure(kStreamingErrorNotSignedIn)));
    // Passing false ends the cycle: a first 401 leads here, and a second one is answered as a
    // refused token, so one call sends at most two API requests.
    self->send(url, handler, false);
  });
}

void FetchResponse::send(const std::string& url, Handler handler, bool renewRefusedToken) {
  const auto address = resolve(url);
  // No API address at all is a configuration error; an address that is set but does not match the
  // url's origin is answered as a bad reply. Either way nothing is sent.
  if (!address)
    return answerAppleMusicLater(std::move(handler),
                                 appleMusicFailure(options_.apiBase ? kStreamingErrorBadReply : kStreamingErrorNotConfigured));
  // Read from the store on every send rather than passed in, which is how the resend picks up the
  // token requestDeveloperToken has just stored.
  const auto developerToken = options_.tokens.developerToken();
  const auto userToken = options_.tokens.userToken();
  if (!developerToken || !userToken) return answerAppleMusicLater(std::move(handler), appleMusicFailure(kStreamingErrorNotSignedIn));
  platform::HttpRequest request;
  request.url = *address;
  request.headers = {{"Authorization", "Bearer " + *developerToken}, {"Music-User-Token", *userToken}};
  StreamingHttp::prepare(request, options_.limits);
  const bool accept50001 = options_.accept50001;
  StreamingHttp::send(options_.worker, std::move(request),
                      [self = shared_from_this(), url, handler, accept50001, renewRefusedToken](
                          const std::optional<platform::Error>& failure, const platform::HttpResponseHead& head,
                          const std::string& body) {
                        if (failure) return handler(platform::Value(), StreamingReply::transportError(*failure));
                        // The status is checked before the body is read, so a refusal is handled
                        // the same whether or not its body is JSON.
                        if (head.status == 401 && renewRefusedToken) return self->renewTokenAndResend(url, handler);
                        // Reached by a 403 at once, and by a 401 only when renewal is not allowed
                        // or has already been tried.
                        if (head.status == 401 || head.status == 403) return handler(platform::Value(), tokenRefused());
                        bool tooLarge = false;
                        const auto reply = StreamingReply::parseJson(body, &tooLarge);
                        if (tooLarge) return handler(platform::Value(), StreamingReply::tooLargeError());
                        if (!reply) return handler(platform::Value(), appleMusicFailure(kStreamingErrorBadReply));
                        auto error = StreamingReply::appleMusicError(*reply, accept50001);
                        // The reply's own error comes first. The status decides only when the body
                        // names none, so a 500 with a harmless JSON body still becomes an error.
                        if (!error && (head.status < 200 || head.status >= 300))
                          error = appleMusicFailure(kStreamingErrorService);
                        // A 429 has an error by now, from the body or from the status check above,
                        // so the waiting time has somewhere to go when the head gives one.
                        if (error && head.status == 429)
                          if (auto seconds = StreamingHttp::retryAfterSeconds(head)) error->userInfo["retryAfter"] = *seconds;
                        // The parsed reply is handed over along with an error too, so a handler
                        // must test the error and not just the reply.
                        handler(*reply, error);
                      });
}

// The url is used as given, without resolve, because the token server need not share the API's
// origin. No token headers are set here.
void FetchResponse::fetchResponse(const std::string& url, Handler handler) {
  if (!handler) handler = [](const platform::Value&, const std::optional<platform::Error>&) {};
  platform::HttpRequest request;
  request.url = url;
  request.timeout = options_.limits.idle;
  request.totalTimeout = options_.limits.whole;
  StreamingHttp::send(options_.worker, std::move(request),
                      [self = shared_from_this(), handler](const std::optional<platform::Error>& failure,
                                                          const platform::HttpResponseHead&, const std::string& body) {
                        if (failure) return handler(platform::Value(), StreamingReply::transportError(*failure));
                        bool tooLarge = false;
                        const auto reply = StreamingReply::parseJson(body, &tooLarge);
                        if (tooLarge) return handler(platform::Value(), StreamingReply::tooLargeError());
                        if (!reply) return handler(platform::Value(), appleMusicFailure(kStreamingErrorBadReply));
                        // The status is not looked at: a JSON body of any status arrives as a
                        // reply, and requestDeveloperToken finds a refusal by its "error" member.
                        handler(*reply, std::nullopt);
                      });
}

void FetchResponse::requestDeveloperToken(TokenHandler handler) {
  if (!handler) handler = [](const std::optional<std::string>&, const std::optional<platform::Error>&) {};
  if (!options_.serverUrl) {
    platform::MainQueue::async([handler] { handler(std::nullopt, appleMusicFailure(kStreamingErrorNotConfigured)); });
    return;
  }
  auto self = shared_from_this();
  fetchResponse(*options_.serverUrl, [self, handler](const platform::Value& reply, const std::optional<platform::Error>& error) {
    if (error) return handler(std::nullopt, error);
    if (!reply.isDictionary()) return handler(std::nullopt, appleMusicFailure(kStreamingErrorBadReply));
    // The presence of the member is enough to refuse. Its value becomes the message only when it
    // is a string; otherwise the empty description makes appleMusicFailure use the general network
    // text.
    if (reply.dictionaryValue().count("error")) {
      const auto& value = StreamingReply::member(reply, "error");
      return handler(std::nullopt, appleMusicFailure(kStreamingErrorService, value.isString() ? value.stringValue() : std::string()));
    }
    const auto token = StreamingReply::text(reply, "token");
    const auto& ttl = StreamingReply::member(reply, "ttl");
    if (!token || token->empty()) return handler(std::nullopt, appleMusicFailure(kStreamingErrorBadReply));
    // A "ttl" given as text counts too, as its double value always did.
    double seconds = ttl.isString() ? std::atof(ttl.stringValue().c_str()) : ttl.toDouble();
    // Text such as "inf" or "nan" parses to a number that is not finite. With 0 the expiry is the
    // present moment, so the next fetchAppleMusicData asks for a new token.
    if (!std::isfinite(seconds)) seconds = 0;
    // At time 1000 a "ttl" of 3600 stores 4600. This must come before the handler, because the
    // handlers call send, which reads the token from the store.
    self->options_.tokens.setDeveloperToken(*token, self->options_.now().secondsSince1970 + seconds);
    handler(token, std::nullopt);
  });
}
