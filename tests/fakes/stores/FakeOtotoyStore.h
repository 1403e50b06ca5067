// A fake OTOTOY store on loopback under "/nas/", written from the store's published request forms
// with its own HTTP server and JSON writer (never the client's code): sign-in by form with a
// token, logout, status, last download, the artist and track lists (every number as a text),
// cover art, and the track files, served to the token's cookie only, each answered 202 with a
// short body a scripted number of times before the file, or with a fault. Every request is
// logged whole; the next answer of any path can be scripted.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeOtotoyStore {
 public:
  struct Track {
    std::string code, pcode, acode, title, ptitle, purchaseDate;
    std::string purchasedFormat = "flac";
    std::string dsdExists = "f", dsdSuffix;
    std::string bitDepth = "24", freq = "96000";
    std::string content;
    int acceptedCount = 0;  // 202 answers before the file
    std::optional<fakehttp::Response> fault;
  };
  struct Artist {
    std::string code, name, nameForSort;
  };

  static constexpr const char* kToken = "0t0t0y-t0k3n";

  FakeOtotoyStore(std::string mailAddress, std::string password);
  ~FakeOtotoyStore();

  // "http://127.0.0.1:PORT/nas/"
  std::string apiBase() const { return server_.baseUrl() + "/nas/"; }
  fakehttp::LoopbackHttpServer& server() { return server_; }

  void addArtist(Artist artist);
  void addTrack(Track track);
  void scriptResponse(const std::string& path, fakehttp::Response response);
  std::vector<fakehttp::Request> requests() const { return server_.requests(); }
  // Requests of one track's file so far.
  int fileRequests(const std::string& code) const;

 private:
  fakehttp::Response handle(const fakehttp::Request& request);

  std::string mailAddress_, password_;
  mutable std::mutex mutex_;
  std::vector<Artist> artists_;
  std::vector<Track> tracks_;
  std::map<std::string, std::deque<fakehttp::Response>> scripted_;
  std::map<std::string, int> fileRequests_;
  bool signedIn_ = false;
  fakehttp::LoopbackHttpServer server_;
};
