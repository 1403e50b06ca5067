// A fake Spotify on loopback: the accounts service of the desktop sign-in (authorisation page
// and token endpoint, authorization code with PKCE, refresh) under "/accounts", and the Web API
// under "/v1", written from the services' documented forms with its own HTTP server and JSON
// writer, never the client's code. The API checks the bearer token of every request and
// answers "/v1/me", search (with totals, playable flags and the offset limit), albums, an
// artist's albums, playlist tracks (with null tracks), and the "/v1/me/..." library lists.
// Every request is logged whole; the next API answer can be scripted (errors, resets, stalls).
// The contract the sign-in follows is written down in README.md beside this file.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeSpotify {
 public:
  struct Options {
    std::string clientId = "orvalo-test-client";
    std::string product = "premium";
    std::optional<std::string> country = std::string("JP");
    int64_t tokenLifetimeSeconds = 3600;
    bool denySignIn = false;     // the authorisation page answers access_denied
    bool refuseRefresh = false;  // the token endpoint refuses refresh tokens
    int64_t searchTotal = 1000;  // per search type
    int playlistSize = 230;
    int nullTrackEvery = 10;     // every n-th playlist entry has a null track (0: none)
    int unplayableEvery = 7;     // every n-th track is not playable (0: none)
    int libraryTotal = 120;      // saved tracks, albums, playlists, followed artists, new releases
  };

  explicit FakeSpotify(Options options);
  FakeSpotify() : FakeSpotify(Options()) {}
  ~FakeSpotify();

  std::string baseUrl() const { return server_.baseUrl(); }
  std::string accountsBase() const { return server_.baseUrl() + "/accounts"; }
  const std::string& clientId() const { return options_.clientId; }
  fakehttp::LoopbackHttpServer& server() { return server_; }
  std::vector<fakehttp::Request> requests() const { return server_.requests(); }

  // Withdraws every access token issued so far (the next API request answers 401).
  void revokeAccessTokens();
  void setRefuseRefresh(bool refuse);
  void setProduct(std::string product);
  // The next API answer (after the bearer check), in order.
  void scriptNext(fakehttp::Response response);
  // Token endpoint answers so far, by grant.
  int tokenGrants(const std::string& grantType) const;
  // An access token the fake accepts, as if a sign-in had issued it (tools, tests).
  std::string issueAccessToken();

 private:
  struct Grant {
    std::string challenge, redirectUri;
  };
  fakehttp::Response handle(const fakehttp::Request& request);
  fakehttp::Response authorize(const fakehttp::Request& request);
  fakehttp::Response token(const fakehttp::Request& request);
  fakehttp::Response api(const fakehttp::Request& request);
  std::string newToken(const char* prefix);

  Options options_;
  mutable std::mutex mutex_;
  std::map<std::string, Grant> codes_;
  std::set<std::string> accessTokens_, refreshTokens_;
  std::map<std::string, int> grants_;
  std::deque<fakehttp::Response> scripted_;
  uint64_t counter_ = 0;
  fakehttp::LoopbackHttpServer server_;
};
