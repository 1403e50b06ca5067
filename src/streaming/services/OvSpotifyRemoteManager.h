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
#include "streaming/services/remote/SpotifyAppRemote.h"

inline constexpr const char* OvSpotifyRemoteManagerErrorDomain = "OvSpotifyRemoteManagerErrorDomain";
// A sign-in refused because the service's settings (client id, addresses) are not set here.
inline constexpr long OvSpotifyRemoteManagerNotConfiguredErrorCode = 1;

// Account events; they may arrive off the main thread.
class OvSpotifyAppEventDelegate {
 public:
  virtual ~OvSpotifyAppEventDelegate() = default;
  virtual void detectedLoginFailedWithUnexpectedError() = 0;
  virtual void detectedNonPremiumAccount() = 0;
  virtual void detectedSpotifyAppNotInstalled() = 0;
};

// The playback side's listener: the remote player.
class OvSpotifyPlayerDelegate {
 public:
  virtual ~OvSpotifyPlayerDelegate() = default;
  virtual void didPlayerStateChanged() = 0;
  virtual void didFinishPlaying() = 0;
};

class OvSpotifyRemoteManager : public SpotifyAppRemoteDelegate {
 public:
  using LoginHandler = std::function<void(const std::optional<std::string>& token,
                                          const std::optional<platform::Error>& error)>;

  OvSpotifyRemoteManager();
  ~OvSpotifyRemoteManager() override;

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
  // The event delegate set last, or none.
  virtual OvSpotifyAppEventDelegate* eventDelegate() const { return nullptr; }

  // Playback side: the service's app driven through `appRemote` (none: commands reach nothing).
  void setAppRemote(std::shared_ptr<SpotifyAppRemote> remote);
  SpotifyAppRemote* appRemote() const { return appRemote_.get(); }
  // Not owned.
  void setPlayerDelegate(OvSpotifyPlayerDelegate* delegate) { playerDelegate_ = delegate; }
  OvSpotifyPlayerDelegate* playerDelegate() const { return playerDelegate_; }
  const std::optional<SpotifyPlayerState>& playerState() const { return playerState_; }
  bool isShuffleEnabled() const { return isShuffleEnabled_; }
  uint64_t repeatMode() const { return repeatMode_; }

  void playWithIndex(const std::string& contextUri, int64_t index, const std::string& directDatasourceUrl);
  void resume();
  void pause();
  void seekTo(double milliseconds);
  void skipToNext();
  void skipToPrevious();
  void setShuffle(bool enabled);
  void setRepeat(uint64_t mode);
  void updatePlayerState();
  void updatePlaybackOptions();
  // Whether the service's app can be opened here.
  bool isSpotifyInstalled();
  // When the app is missing: the not-installed event, then the end of playback.
  void checkSpotifyInstllation();

  void appRemoteDidEstablishConnection() override;
  void appRemoteDidDisconnect() override;
  void appRemoteDidFailConnectionAttempt() override;
  void playerStateDidChange(const SpotifyPlayerState& state) override;

 protected:
  // Tells the player that playback ended (the account side does so when a session is refused).
  void reportFinishPlaying();

 private:
  bool connected() const { return appRemote_ && appRemote_->isConnected(); }
  // Gets a token and opens the app; `handler` runs once the connection is up.
  void openAppWithToken(std::function<void()> handler, bool notInstalledOnlyWhenMissing);
  void reportPlayerStateChanged();

  std::shared_ptr<SpotifyAppRemote> appRemote_;
  std::optional<SpotifyPlayerState> playerState_;
  SpotifyAppRemote::Completion defaultCallback_;  // nothing sets it
  std::function<void()> authorizedHandler_;
  bool isShuffleEnabled_ = false;
  uint64_t repeatMode_ = 0;
  bool isUpdatingShuffle_ = false;
  bool isUpdatingRepeat_ = false;
  OvSpotifyPlayerDelegate* playerDelegate_ = nullptr;
  std::shared_ptr<bool> alive_;
};
