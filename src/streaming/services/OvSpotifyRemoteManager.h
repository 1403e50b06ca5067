// The streaming remote's account side as the shell uses it: whether the user is signed in, the
// account's market, sign-in and sign-out, the sign-in callback URL, and the application's
// activity changes. The streaming subsystem installs the real manager; until then the shared
// manager is a signed-out one: sign-in reports that streaming is not available here, sign-out
// posts the session notification as the real one does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Url.h"

inline constexpr const char* OvSpotifyRemoteManagerErrorDomain = "OvSpotifyRemoteManagerErrorDomain";

// Account events; they may arrive off the main thread.
class OvSpotifyAppEventDelegate {
 public:
  virtual ~OvSpotifyAppEventDelegate() = default;
  virtual void detectedLoginFailedWithUnexpectedError() = 0;
  virtual void detectedNonPremiumAccount() = 0;
  virtual void detectedSpotifyAppNotInstalled() = 0;
};

class OvSpotifyRemoteManager {
 public:
  using LoginHandler = std::function<void(const std::optional<std::string>& token,
                                          const std::optional<platform::Error>& error)>;

  virtual ~OvSpotifyRemoteManager() = default;

  static std::shared_ptr<OvSpotifyRemoteManager> sharedManager();
  static void setSharedManager(std::shared_ptr<OvSpotifyRemoteManager> manager);

  virtual bool isLoggedIn() const = 0;
  virtual std::optional<std::string> getCountryCode() const = 0;
  virtual void login(LoginHandler handler) = 0;
  // Clears the stored account, then on the main queue posts sessionUpdatedForSpotify (sender
  // the manager) and runs the completion.
  virtual void logout(std::function<void()> completion) = 0;
  // The sign-in callback; true when the URL was the service's.
  virtual bool handleUrlOpen(const platform::Url& url) = 0;
  virtual void applicationWillResignActive() = 0;
  virtual void applicationDidBecomeActive() = 0;
  // Not owned.
  virtual void setEventDelegate(OvSpotifyAppEventDelegate* delegate) = 0;

  // A usable access token for a Web API request, on the main queue. The signed-out manager
  // answers that nobody is signed in.
  using TokenHandler = LoginHandler;
  virtual void getRefreshedToken(TokenHandler handler);
};
