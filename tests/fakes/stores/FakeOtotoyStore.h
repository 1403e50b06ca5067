// A fake OTOTOY store on loopback under "/nas/", written from the store's published request forms
// with its own HTTP server and JSON writer (never the client's code): sign-in by form with a
// token, logout, status, last download, the artist and track lists (every number as a text),
// cover art, and the track files, served to the token's cookie only, each answered 202 with a
// short body a scripted number of times before the file, or with a fault. A track entry can carry
// a member nested as deep as asked. While the file gate is closed, file requests wait unanswered
// (the store counts how many wait at once). Every request is logged whole; the next answer of any
// path can be scripted.
#pragma once

#include <chrono>
#include <condition_variable>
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
    // Hostile: the entry carries a member "extra" that nests this many arrays, one inside the
    // other (0: none).
    int extraDepth = 0;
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
  // Hostile: the artist and the track list end with this many empty entries ("{}") each.
  void setListPadding(size_t artists, size_t tracks);
  void scriptResponse(const std::string& path, fakehttp::Response response);
  std::vector<fakehttp::Request> requests() const { return server_.requests(); }
  // Requests of one track's file so far.
  int fileRequests(const std::string& code) const;
  // While the gate is closed, file requests wait; opening it answers them. The store opens it
  // when it goes.
  void closeFileGate();
  void openFileGate();
  // Waits (at most `limit`) until `count` file requests wait at the closed gate.
  bool waitForHeldFiles(size_t count, std::chrono::milliseconds limit);
  // The most file requests that waited at the gate at once.
  size_t mostHeldFiles() const;

 private:
  fakehttp::Response handle(const fakehttp::Request& request);

  std::string mailAddress_, password_;
  mutable std::mutex mutex_;
  std::vector<Artist> artists_;
  std::vector<Track> tracks_;
  std::map<std::string, std::deque<fakehttp::Response>> scripted_;
  std::map<std::string, int> fileRequests_;
  size_t artistPadding_ = 0, trackPadding_ = 0;
  bool signedIn_ = false;
  bool fileGateClosed_ = false;
  size_t heldFiles_ = 0, mostHeldFiles_ = 0;
  std::condition_variable gateChanged_;
  fakehttp::LoopbackHttpServer server_;
};
