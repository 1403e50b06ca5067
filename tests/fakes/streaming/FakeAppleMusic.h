// A fake Apple Music on loopback: the developer-token server ("/token", answering {"token",
// "ttl"} or {"error"}, counting its calls) and the API under "/v1", written from the service's
// documented forms with its own HTTP server and JSON writer, never the client's code. Every API
// request must carry "Authorization: Bearer <developer token>" and the user's
// "Music-User-Token". It answers the storefront, catalogue search (result sets with "next"),
// catalogue and library artist albums, album and playlist tracks, the library lists, recently
// played and recommendations, and the service's error forms ("errors" with "40403", "50001").
// Every request is logged whole; the next API answer can be scripted.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeAppleMusic {
 public:
  struct Options {
    std::string userToken = "fake-music-user-token";
    std::string storefront = "jp";
    int64_t ttlSeconds = 3600;
    bool tokenServerError = false;
    int64_t searchTotal = 60;   // per search type
    int64_t libraryTotal = 80;  // per library list
    int64_t playlistSize = 230; // catalogue and library playlist tracks
    int64_t forYouItems = 5;    // recently played, and the one recommendation's contents
  };

  explicit FakeAppleMusic(Options options);
  FakeAppleMusic() : FakeAppleMusic(Options()) {}
  ~FakeAppleMusic();

  std::string apiBase() const { return server_.baseUrl(); }
  std::string serverUrl() const { return server_.baseUrl() + "/token"; }
  const std::string& userToken() const { return options_.userToken; }
  fakehttp::LoopbackHttpServer& server() { return server_; }
  std::vector<fakehttp::Request> requests() const { return server_.requests(); }

  int developerTokenCalls() const;
  void setTokenServerError(bool error);
  // Withdraws the developer tokens issued so far.
  void revokeDeveloperTokens();
  // Refuses every developer token, those issued later too (a token server whose keys the API
  // does not trust).
  void setRefuseDeveloperTokens(bool refuse);
  void scriptNext(fakehttp::Response response);

 private:
  fakehttp::Response handle(const fakehttp::Request& request);
  fakehttp::Response api(const fakehttp::Request& request);

  Options options_;
  mutable std::mutex mutex_;
  std::vector<std::string> developerTokens_;
  int developerTokenCalls_ = 0;
  bool refuseDeveloperTokens_ = false;
  std::deque<fakehttp::Response> scripted_;
  fakehttp::LoopbackHttpServer server_;
};
