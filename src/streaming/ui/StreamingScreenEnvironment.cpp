/*
 * Keeps the one set of functions through which the streaming screens reach the network and the
 * account. withDefaults fills whatever is empty with the real clients, both at first use and at
 * each install, so a caller can invoke any of the functions without testing it first.
 */
#include "streaming/ui/StreamingScreenEnvironment.h"

#include "platform/Reachability.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"

namespace {

// Each function is tested on its own: an environment that brings only spotifyGet keeps it and gets
// the other four from here.
StreamingScreenEnvironment withDefaults(StreamingScreenEnvironment environment) {
  if (!environment.networkReachable)
    environment.networkReachable = [] {
      return platform::Reachability().currentReachabilityStatus() != platform::Reachability::NotReachable;
    };
  if (!environment.spotifyGet)
    environment.spotifyGet = [](const std::string& url, StreamingScreenEnvironment::Handler handler) {
      OvSpotifyApiClient().fetchSpotifyData(url, std::move(handler));
    };
  if (!environment.appleMusicGet)
    environment.appleMusicGet = [](const std::string& url, bool accept50001,
                                   StreamingScreenEnvironment::Handler handler) {
      FetchResponse::Options options;
      options.accept50001 = accept50001;
      // The request keeps itself alive until its handler ran.
      auto request = FetchResponse::create(std::move(options));
      request->fetchAppleMusicData(url, [request, handler = std::move(handler)](const platform::Value& reply,
                                                                                const std::optional<platform::Error>& error) {
        handler(reply, error);
      });
    };
  if (!environment.countryCode)
    environment.countryCode = [] {
      auto manager = OvSpotifyRemoteManager::sharedManager();
      // No manager and no known country both come out as an empty string.
      return manager ? manager->getCountryCode().value_or("") : std::string();
    };
  if (!environment.storefront) environment.storefront = [] { return AppleMusicTokens().storefront().value_or(""); };
  return environment;
}

StreamingScreenEnvironment& installed() {
  // Built on first use, so the screens have working functions even if nothing was ever installed.
  static StreamingScreenEnvironment environment = withDefaults({});
  return environment;
}

}  // namespace

void installStreamingScreenEnvironment(StreamingScreenEnvironment environment) {
  // Replaces the whole set: functions from an earlier install are not carried over, and installing
  // an empty environment brings all the defaults back.
  installed() = withDefaults(std::move(environment));
}

// The reference is to the shared set itself, so a later install changes what a kept reference
// sees.
const StreamingScreenEnvironment& streamingScreenEnvironment() { return installed(); }
