// The Linux session of the Spotify account: authorization code with PKCE through the system
// browser and a one-shot listener on 127.0.0.1 (see SpotifyAuthorization.h). The desktop's
// browser is given a private page that leads to the authorisation address (SpotifySignInPage),
// never the address itself; the page goes when the sign-in ends, however it ends. The listener
// answers the one redirect whose state matches, then closes; the code and, later, the refresh
// token go to the accounts service's "/api/token". The refresh token stays in memory: the
// program signs out at every start, so it is never written anywhere.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/HttpWorker.h"
#include "streaming/services/spotify/SpotifySessionManager.h"

class SpotifySignInPage;

inline constexpr const char* SpotifySessionErrorDomain = "SpotifySessionErrorDomain";
enum SpotifySessionErrorCode : long {
  kSpotifySessionNotConfigured = 1,  // no accounts address or client id
  kSpotifySessionBrowser = 2,        // the browser could not be opened
  kSpotifySessionDenied = 3,         // the redirect carried an error (the user declined)
  kSpotifySessionStateMismatch = 4,  // a redirect with another state: not our sign-in
  kSpotifySessionTimedOut = 5,       // no redirect in time
  kSpotifySessionTokenRefused = 6,   // the token endpoint answered without a token
  kSpotifySessionTransport = 7,      // the token endpoint could not be reached
  kSpotifySessionNoRefreshToken = 8, // nothing to renew with
  kSpotifySessionCancelled = 9,      // a newer sign-in replaced this one
  kSpotifySessionListener = 10,      // the loopback listener could not start
  kSpotifySessionPage = 11,          // no folder took the sign-in's page
};

class SpotifyPkceSessionManager final : public SpotifySessionManager {
 public:
  struct Config {
    std::string accountsBase;  // without a trailing slash
    std::string clientId;
    // Opens the authorisation page; false when no browser took it.
    std::function<bool(const std::string& url)> openBrowser;
    // Opens a local page file that leads on to the authorisation page; false when no browser
    // took it. Used instead of openBrowser when set.
    std::function<bool(const std::filesystem::path& page)> openPage;
    std::shared_ptr<platform::HttpWorker> worker;
    std::function<platform::Date()> now = platform::Date::now;
    // How long the listener waits for the browser's redirect.
    std::chrono::milliseconds signInLimit{std::chrono::minutes(10)};
    // How long one connection to the listener may take to send its whole request head.
    std::chrono::milliseconds requestHeadLimit{std::chrono::seconds(10)};
  };

  explicit SpotifyPkceSessionManager(Config config);
  ~SpotifyPkceSessionManager() override;

  void setDelegate(SpotifySessionManagerDelegate* delegate) override { delegate_ = delegate; }
  void initiateSession(uint64_t scopeMask) override;
  void renewSession() override;
  const std::optional<SpotifySession>& session() const override { return session_; }
  void clearSession() override { session_.reset(); }

  // The redirect address of the sign-in in progress (empty when none): tests and the command
  // line show where the browser is sent back to.
  std::string redirectUri() const;

 private:
  class Listener;
  void fail(long code, const std::string& description);
  void exchange(const std::string& code, const std::string& redirectUri, const std::string& verifier, bool renewal,
                const std::string& previousRefresh);

  Config config_;
  SpotifySessionManagerDelegate* delegate_ = nullptr;
  std::optional<SpotifySession> session_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<SpotifySignInPage> page_;  // of the sign-in in progress
  // Outstanding work checks this so that nothing reaches a destroyed manager.
  std::shared_ptr<SpotifyPkceSessionManager*> alive_;
};
