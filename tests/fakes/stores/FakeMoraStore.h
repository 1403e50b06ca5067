// A fake mora store on loopback, written from the store's published request forms with its own
// HTTP server and JSON writer (never the client's code): sign-in with a session cookie, the
// purchase history by month and page, re-download requests, download addresses (busy answers
// with a wait time a scripted number of times), completion reports, and the files themselves,
// served by POST to the client token and session only. Every request is logged whole; any
// answer can be scripted (a result code of the store, an HTTP status) and each file can carry
// a fault (cut, stall, wrong length, status). Purchase-history answers can be held at a gate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeMoraStore {
 public:
  struct Track {
    int64_t trackNo = 1;
    std::string title;
    int64_t materialNo = 0;
    std::string content;  // the file's bytes
    // Applied to the file's answer (status, cut, stall, length). The body is the file's unless
    // the fault brings one of its own (a short or odd answer); the length is the body's.
    std::optional<fakehttp::Response> fault;
  };
  struct Purchase {
    int64_t purchaseId = 0;
    int year = 2024, month = 1;
    std::string title, artistName;
    int64_t mediaType = 8;  // 6 AAC, 8 FLAC, 9 DSF, 10 DFF
    std::string bitPerSample = "24";
    int64_t samplingFreq = 96000;
    std::string mediaFormatNo = "10";
    int64_t kind = 1;
    std::vector<Track> tracks;
  };
  // One download-complete report as received.
  struct CompletionReport {
    std::string fileUrl;
    std::string commoChannel;
    std::string result;
  };

  static constexpr const char* kSessionCookie = "MORASESSION=f4k3s3ss10n";

  FakeMoraStore(std::string clientToken, std::string mailAddress, std::string password);
  ~FakeMoraStore();

  std::string baseUrl() const { return server_.baseUrl(); }
  fakehttp::LoopbackHttpServer& server() { return server_; }

  void addPurchase(Purchase purchase);
  // The next answer of a path ("/meta/signin.do" ...) carries this result code and nothing else.
  void scriptResultCode(const std::string& path, const std::string& code);
  // The next answer of a path is this HTTP response.
  void scriptResponse(const std::string& path, fakehttp::Response response);
  // The next `count` download-address requests answer busy with this wait time (seconds).
  void setBusy(int count, int waitTimeSeconds);
  // The same with the wait time written as this JSON text, however odd ("1e300", "-5", "2.5").
  void setBusy(int count, std::string waitTimeJson);
  // Hostile: every history page answers one purchase of its own and a total that always asks for
  // one more page.
  void setEndlessHistory(bool endless);
  // Download addresses point here instead of at this server's files (hostile addresses).
  void setFileUrlOverride(std::optional<std::string> url);

  // While the gate is closed, purchase-history requests wait unanswered; opening it answers them
  // as they stand then. The store opens it when it goes.
  void closeHistoryGate();
  void openHistoryGate();
  // Waits (at most `limit`) until `count` history requests wait at the closed gate.
  bool waitForHeldHistory(size_t count, std::chrono::milliseconds limit);

  std::vector<fakehttp::Request> requests() const { return server_.requests(); }
  std::vector<CompletionReport> completionReports() const;
  // The file address of a track, as the store hands it out.
  std::string fileUrl(int64_t purchaseId, int64_t trackNo) const;

 private:
  fakehttp::Response handle(const fakehttp::Request& request);
  bool authorised(const fakehttp::Request& request) const;
  fakehttp::Response history(const fakehttp::Request& request);
  fakehttp::Response redownload(const fakehttp::Request& request);
  fakehttp::Response downloadUrl(const fakehttp::Request& request);
  fakehttp::Response file(const fakehttp::Request& request);

  std::string clientToken_, mailAddress_, password_;
  mutable std::mutex mutex_;
  std::vector<Purchase> purchases_;
  std::map<std::string, std::deque<fakehttp::Response>> scripted_;
  int busyCount_ = 0;
  bool endlessHistory_ = false;
  std::string busyWait_ = "0";  // as JSON text
  std::optional<std::string> fileUrlOverride_;
  std::vector<CompletionReport> reports_;
  std::map<int64_t, int64_t> downloadUrlIds_;  // download list id -> purchase id
  bool historyGateClosed_ = false;
  size_t heldHistory_ = 0;
  std::condition_variable gateChanged_;
  fakehttp::LoopbackHttpServer server_;
};
