// The account side of the Spotify remote manager: the token store, the token every Web API
// request uses (the stored one while more than 300 seconds of its life are left, else the
// session's, renewed or started as needed), the premium check through "/v1/me" (with the new
// session's own token) that admits a session and, refusing one, ends playback, and sign-out.
// One token request waits at a time; a later one replaces it. A session failure fails that
// request; only one that leaves no session (a refused renewal) also signs out.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpWorker.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/spotify/SpotifySessionManager.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"

class OvSpotifyRemoteAccount final : public OvSpotifyRemoteManager,
                                     public SpotifySessionManagerDelegate,
                                     public std::enable_shared_from_this<OvSpotifyRemoteAccount> {
 public:
  // The stored token is used only while more than this is left of its life.
  static constexpr double kRefreshMarginSeconds = 300;
  static constexpr uint64_t kScopeMask = SpotifyAuthorization::kScopeMask;
  // The domain of the non-premium error (code -1).
  static constexpr const char* kAppErrorDomain = "org.orvalo.Orvalo";

  struct Options {
    std::shared_ptr<platform::HttpWorker> worker;  // the shared one when null
    std::optional<std::string> apiBase;            // the configured one when none
    std::function<platform::Date()> now = platform::Date::now;
  };

  static std::shared_ptr<OvSpotifyRemoteAccount> create(std::unique_ptr<SpotifySessionManager> sessionManager,
                                                        SpotifyTokenStore tokens, Options options);
  // The manager the program uses: the PKCE session over the configured accounts address, the
  // sign-in's page opened through `openPage`.
  static std::shared_ptr<OvSpotifyRemoteAccount> createDefault(std::function<bool(const std::filesystem::path&)> openPage);
  ~OvSpotifyRemoteAccount() override;
  // The desktop's browser through xdg-open, given a local page (the sign-in's, see
  // SpotifySignInPage) as one argument (no shell reads it).
  static bool openInDesktopBrowser(const std::filesystem::path& page);

  bool isLoggedIn() const override { return getToken().has_value(); }
  std::optional<std::string> getToken() const { return tokens_.accessToken(); }
  std::optional<platform::Date> getExpirationDate() const { return tokens_.expirationDate(); }
  std::optional<std::string> getCountryCode() const override { return tokens_.countryCode(); }
  void login(LoginHandler handler) override { initiateSession(std::move(handler)); }
  void logout(std::function<void()> completion) override;
  void getRefreshedToken(TokenHandler handler) override;
  void initiateSession(TokenHandler handler);
  bool handleUrlOpen(const platform::Url&) override { return false; }  // the loopback listener gets the answer
  // The desktop app stays connected when the window loses focus: a window in the background still
  // plays, and dropping the link would report the music as stopped while it plays.
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate* delegate) override { eventDelegate_ = delegate; }
  OvSpotifyAppEventDelegate* eventDelegate() const override { return eventDelegate_; }

  void onSessionUpdated(const SpotifySession& session);
  void onSessionUpdateFailed(const platform::Error& error);

  SpotifySessionManager& sessionManager() { return *sessionManager_; }

  void sessionManagerDidInitiate(const SpotifySession& session) override { onSessionUpdated(session); }
  void sessionManagerDidRenew(const SpotifySession& session) override { onSessionUpdated(session); }
  void sessionManagerDidFail(const platform::Error& error) override { onSessionUpdateFailed(error); }

 private:
  OvSpotifyRemoteAccount(std::unique_ptr<SpotifySessionManager> sessionManager, SpotifyTokenStore tokens, Options options);
  void answerPending(const std::optional<std::string>& token, const std::optional<platform::Error>& error);

  std::unique_ptr<SpotifySessionManager> sessionManager_;
  SpotifyTokenStore tokens_;
  Options options_;
  TokenHandler tokenRenewedHandler_;
  OvSpotifyAppEventDelegate* eventDelegate_ = nullptr;
};
