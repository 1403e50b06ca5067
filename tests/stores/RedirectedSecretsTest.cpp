// Every request of the program that carries a password, a device key, a token, a session cookie
// or the client token, answered with a redirect to another origin: whatever the 3xx and however
// its status line is written (as long as libcurl takes it), nothing reaches the other origin.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/IdleSpotifySession.h"
#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/net/DownloadHttpManager.h"
#include "stores/ototoy/OtotoyManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/services/web/StreamingPaths.h"
#include "support/TestSupport.h"

// A namespace of its own: the suite is built in one unit with the other store tests.
namespace redirectedsecrets {
namespace {

using fakehttp::Request;
using fakehttp::Response;

// The status lines libcurl accepts for a code, odd ones included.
const std::vector<std::string> kStatusLineForms = {
    "HTTP/1.1 %d Moved", "HTTP/1.1  %d Moved", "HTTP/1.1 \t%d Moved", "HTTP/2 %d", "HTTP/2\t%d",
    "HTTP/2  %d",        "HTTP/1.1 %d",        "HTTP/1.1 %d ",        "HTTP/1.0 %d Moved", "HTTP/1.1 %dx"};

// Each secret has its own text, so a hit in the recorded requests tells which one was sent. Apart
// from the cookie's equals sign they use only letters, digits and hyphens, which form encoding
// leaves as they are, so a plain text search can find them.
const std::string kClientToken = "client-token-7f3a";
const std::string kPassword = "pass9c1e";
const std::string kMoraSession = "JSESSIONID=mora-session-5b2d";
const std::string kOtotoyToken = "ototoy-token-4e8f";
const std::string kDeviceKey = "device-key-2a6c";
const std::string kEOrvaloToken = "eorvalo-token-8d0b";
const std::string kSpotifyToken = "spotify-token-1f9e";
const std::string kAppleUserToken = "apple-user-token-6c3a";
const std::string kAppleDeveloperToken = "apple-developer-token-0e7d";

// Holds two loopback servers, the clients under test and their stored credentials. Every request
// to origin_ is answered with a redirect to elsewhere_, and both servers record what they receive.
// The fixture is itself the delegate of the Mora and OTOTOY managers, so their callbacks can be
// counted as ends. Members are built in declaration order, and that order matters: later ones use
// the servers' addresses, the clock and the worker.
class RedirectedSecrets : public ::testing::Test, MoraManagerDelegate, OtotoyManagerDelegate {
 public:
  void SetUp() override {
    mora_.setHttpWorker(worker_);
    mora_.setClock(clock_);
    mora_.setReachabilityStatus([] { return 1; });
    mora_.setDelegate(static_cast<MoraManagerDelegate*>(this));
    ototoy_.setHttpWorker(worker_);
    ototoy_.setClock(clock_);
    ototoy_.setDelegate(static_cast<OtotoyManagerDelegate*>(this));
    eOrvalo_.setHttpWorker(worker_);
    eOrvalo_.setClock(clock_);
    // The credentials are stored directly, so a case that needs a session does not depend on a
    // sign-in, which here would only meet a redirect.
    StoreAccounts::signedIn(StoreAccounts::kMora, storetest::kMail, kPassword, kMoraSession);
    StoreAccounts::signedIn(StoreAccounts::kOtotoy, storetest::kMail, kPassword, kOtotoyToken);
    StoreAccounts::setEOrvaloToken(kEOrvaloToken);
    SpotifyTokenStore spotifyTokens;
    spotifyTokens.setAccessToken(kSpotifyToken);
    // The expiry lies an hour ahead of the real time, and the account below is given the same real
    // time source instead of the manual clock, so the token counts as current for the run.
    spotifyTokens.setExpirationDate(platform::Date{platform::Date::now().secondsSince1970 + 3600});
    spotify_ = OvSpotifyRemoteAccount::create(std::make_unique<IdleSpotifySession>(), SpotifyTokenStore(),
                                              {worker_, origin_.baseUrl(), platform::Date::now});
    AppleMusicTokens().setUserToken(kAppleUserToken);
    AppleMusicTokens().setDeveloperToken(kAppleDeveloperToken, platform::Date::now().secondsSince1970 + 3600);
    AppleMusicTokens().setStorefront("jp");
  }
  // Work is stopped while the servers, the clock and the worker still exist; they are destroyed
  // only after TearDown.
  void TearDown() override { mora_.stopAllWork(); }

  // Runs the main queue until `done`.
  bool waitFor(const std::function<bool()>& done) { return storetest::runUntil(clock_, done); }

  void moraDidSignin(const std::optional<std::string>&) override { end(); }
  // An error report is not counted as an end. The Mora cases wait for the sign-in or the cancel
  // callback, so one request is not counted twice.
  void moraResultError(const std::string&) override {}
  void downloadAllCancel(int64_t) override { end(); }
  void ototoyDidSignin(const std::optional<std::string>&) override { end(); }
  void ototoyPurchaseHistoryDidStop() override { end(); }
  void ototoyDidPurchaseHitory() override { end(); }

  // Counts an end told on a client's thread, and wakes the main queue's wait for it.
  void end() {
    ++ended_;
    platform::MainQueue::async([] {});
  }

  // Starts one request and waits for the client to tell its end.
  using Send = std::function<void(RedirectedSecrets&)>;
  struct Case {
    const char* name;
    Send send;
  };

  // For clients that take a completion callback. The flag is a plain bool, so the callback has to
  // arrive on the thread that runs waitFor; callbacks from other threads need an atomic, as in
  // download below.
  void expectEnds(const std::function<void(std::function<void()>)>& start) {
    bool done = false;
    start([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  // Runs one file download with a manager and a parts folder of its own, so nothing carries over
  // from one status code to the next. The handler may run off the main thread: it sets an atomic
  // flag, then posts an empty block so that the waiting main queue wakes and looks at it.
  void download(bool mora) {
    auto manager = DownloadHttpManager::create(worker_);
    std::atomic<bool> done{false};
    manager->setHandler([&](DownloadHttpManager&, const auto&, const auto&) {
      done = true;
      platform::MainQueue::async([] {});
    });
    manager->setTemporaryFolder(testsupport::makeTempDir("parts"));
    if (mora) manager->startMoraConnectionWithURL(origin_.baseUrl() + "/mora/file.flac", kClientToken, kMoraSession);
    else manager->startOtotoyConnectionWithURL(origin_.baseUrl() + "/ototoy/track/1.flac", kOtotoyToken);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
  }

  // For store calls that block until they are finished. They run on a pool thread, which leaves
  // this thread free to run the main queue, and the flag is set only after the action has
  // returned.
  void storeAction(const std::function<void()> action) {
    std::atomic<bool> done{false};
    platform::DispatchQueue::globalAsync([&] {
      action();
      done = true;
      platform::MainQueue::async([] {});
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
  }

  // The count is read before the start, so an end told before the wait begins is still seen.
  // Comparing with the earlier count, not with a fixed number, lets one fixture serve every case
  // and code.
  void endedOnce(const std::function<void()>& start) {
    const int before = ended_.load();
    start();
    ASSERT_TRUE(waitFor([&] { return ended_ > before; }));
  }

  // Guards status_ and form_, which the test thread writes and origin_'s handler reads.
  std::mutex mutex_;
  int status_ = 300;
  std::string form_;
  // Answers anything with success, so a request that does arrive is simply recorded. It is
  // declared before origin_, whose handler uses its address, and so it also outlives origin_.
  fakehttp::LoopbackHttpServer elsewhere_{[](const Request&) { return Response::json("{}"); }};
  fakehttp::LoopbackHttpServer origin_{[this](const Request& request) {
    std::lock_guard lock(mutex_);
    // The redirect keeps the path and query of the request, so a client that follows it would ask
    // elsewhere_ for the same target.
    Response response = Response::redirect(elsewhere_.baseUrl() + request.target, status_);
    response.statusLine = form_;
    // Puts the code in place of the two characters "%d": 309 with "HTTP/1.1 %dx" becomes "HTTP/1.1
    // 309x". form_ starts empty and replace throws when the mark is not found, so a form must be
    // set before the first request.
    response.statusLine.replace(response.statusLine.find("%d"), 2, std::to_string(status_));
    return response;
  }};
  // The variables are set before the managers further down are constructed, and point each store
  // at its own path on origin_.
  storetest::ScopedEnv moraBase_{"ORVALO_MORA_BASE_URL", origin_.baseUrl() + "/mora"};
  storetest::ScopedEnv moraToken_{"ORVALO_MORA_CLIENT_TOKEN", kClientToken};
  storetest::ScopedEnv ototoyBase_{"ORVALO_OTOTOY_BASE_URL", origin_.baseUrl() + "/ototoy/"};
  storetest::ScopedEnv eOrvaloBase_{"ORVALO_EORVALO_BASE_URL", origin_.baseUrl() + "/eorvalo"};
  storetest::ScopedEnv eOrvaloNamespace_{"ORVALO_EORVALO_NAMESPACE", "urn:orvalo-test"};
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  MoraManager mora_;
  OtotoyManager ototoy_;
  EOrvaloManager eOrvalo_;
  std::shared_ptr<OvSpotifyRemoteAccount> spotify_;
  std::atomic<int> ended_{0};  // the clients tell on their own threads
};

// Runs ten kinds of request against a hundred status codes each. Leaks are gathered and reported
// per case at the end, so one leaking client does not hide another.
TEST_F(RedirectedSecrets, NoRedirectTakesASecretToAnotherOrigin) {
  const std::vector<Case> cases = {
      {"mora sign-in", [](RedirectedSecrets& t) { t.endedOnce([&] { t.mora_.moraSignin(storetest::kMail, kPassword); }); }},
      {"mora request with the session",
       [](RedirectedSecrets& t) { t.endedOnce([&] { t.mora_.moraRedownloadRequest(7, false); }); }},
      {"mora download", [](RedirectedSecrets& t) { t.download(true); }},
      {"OTOTOY sign-in", [](RedirectedSecrets& t) { t.endedOnce([&] { t.ototoy_.ototoySignin(storetest::kMail, kPassword); }); }},
      {"OTOTOY listing", [](RedirectedSecrets& t) { t.endedOnce([&] { t.ototoy_.ototoyTrackPurchaseHistory(2024); }); }},
      {"OTOTOY download", [](RedirectedSecrets& t) { t.download(false); }},
      {"e-orvalo registration",
       [](RedirectedSecrets& t) { t.storeAction([&] { t.eOrvalo_.regDevice(kDeviceKey, "Desktop", "serial-1"); }); }},
      {"e-orvalo action with the token", [](RedirectedSecrets& t) { t.storeAction([&] { t.eOrvalo_.requestDeviceStatus(); }); }},
      {"Spotify Web API",
       [](RedirectedSecrets& t) {
         t.expectEnds([&](std::function<void()> done) {
           OvSpotifyApiClient(t.spotify_, t.worker_, t.origin_.baseUrl())
               .fetchSpotifyData(SpotifyWebApi::me(), [done](const platform::Value&, const auto&) { done(); });
         });
       }},
      {"Apple Music API",
       [](RedirectedSecrets& t) {
         FetchResponse::Options options;
         options.worker = t.worker_;
         options.apiBase = t.origin_.baseUrl();
         t.expectEnds([&](std::function<void()> done) {
           FetchResponse::create(options)->fetchAppleMusicData(AppleMusicApi::storefront(),
                                                               [done](const platform::Value&, const auto&) { done(); });
         });
       }},
  };
  // The session is listed with its cookie name and as the bare value. The list serves the last
  // check, that origin_ received each of these.
  const std::vector<std::string> secrets = {kClientToken, kPassword,     kMoraSession,   "mora-session-5b2d",
                                            kOtotoyToken, kDeviceKey,    kEOrvaloToken,  kSpotifyToken,
                                            kAppleUserToken, kAppleDeveloperToken};
  // Each case's redirects that took it elsewhere: their count and the first of them.
  std::map<std::string, std::pair<int, std::string>> leaks;
  for (const Case& c : cases) {
    // Every code, each written in the next form in turn, so that every case meets every form.
    for (int status = 300; status <= 399; ++status) {
      // There are ten forms, so the code's last digit picks one: 302 takes index 2 and is sent as
      // "HTTP/1.1 \t302 Moved". Over 300 to 399 each case meets each form ten times.
      const std::string& form = kStatusLineForms[size_t(status) % kStatusLineForms.size()];
      {
        // Both values change under one lock, so the server cannot pair a new code with the
        // previous form.
        std::lock_guard lock(mutex_);
        status_ = status;
        form_ = form;
      }
      // The servers keep their requests for the whole test, so each step is judged by what was
      // added since these counts.
      const size_t asked = origin_.requests().size(), leaked = elsewhere_.requests().size();
      c.send(*this);
      // A failed ASSERT in a helper only leaves that helper; without this check the loop would go
      // on after a request that did not end.
      if (HasFatalFailure()) return;
      // The request reached its own origin, and went no further.
      ASSERT_GT(origin_.requests().size(), asked) << c.name << " " << status;
      if (elsewhere_.requests().size() > leaked) {
        auto& [count, first] = leaks[c.name];
        // A new map entry starts with count 0, so only the first leak of a case stores its code
        // and form; later ones just raise the count.
        if (count++ == 0) first = std::to_string(status) + " as \"" + form + "\"";
      }
    }
  }
  for (const auto& [name, leak] : leaks)
    ADD_FAILURE() << name << " followed " << leak.first << " redirects elsewhere, the first " << leak.second;
  // The requests did carry what they must not take elsewhere.
  std::string sent;
  for (const Request& request : origin_.requests()) {
    sent += request.target + "\n" + request.body + "\n";
    for (const auto& [name, value] : request.headers) sent += name + ": " + value + "\n";
  }
  // Without this check the test would also pass if a client had stopped sending its secret at all.
  for (const std::string& secret : secrets) EXPECT_NE(sent.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace redirectedsecrets
