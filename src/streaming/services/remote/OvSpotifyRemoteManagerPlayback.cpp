// The remote manager's playback side: the service's app opened and connected on demand, the
// transport commands, the options the player wants pushed once a track starts, and the last
// player state the app reported.
#include <cmath>

#include "platform/MainQueue.h"
#include "streaming/services/OvSpotifyRemoteManager.h"

// Callbacks hold this flag weakly and check it before using the manager, since an answer can come
// after it is destroyed.
OvSpotifyRemoteManager::OvSpotifyRemoteManager() : alive_(std::make_shared<bool>(true)) {}

OvSpotifyRemoteManager::~OvSpotifyRemoteManager() {
  *alive_ = false;
  if (appRemote_) appRemote_->setDelegate(nullptr);
}

void OvSpotifyRemoteManager::setAppRemote(std::shared_ptr<SpotifyAppRemote> remote) {
  // The old remote must stop reporting here before it is replaced, and its last state says nothing
  // about the new one, so that goes too.
  if (appRemote_) appRemote_->setDelegate(nullptr);
  appRemote_ = std::move(remote);
  playerState_.reset();
  if (appRemote_) appRemote_->setDelegate(this);
}

// Gets a token, hands it to the app remote and then asks it, from the main queue, to open the app.
// The handler waits in authorizedHandler_ until appRemoteDidEstablishConnection runs it; a failed
// attempt drops it and reports the end of playback.
void OvSpotifyRemoteManager::openAppWithToken(std::function<void()> handler, bool notInstalledOnlyWhenMissing) {
  std::weak_ptr<bool> alive = alive_;
  getRefreshedToken([this, alive, handler = std::move(handler), notInstalledOnlyWhenMissing](
                        const std::optional<std::string>& token, const std::optional<platform::Error>& error) mutable {
    auto guard = alive.lock();
    if (!guard || !*guard || !token || error || !appRemote_) return;
    appRemote_->setAccessToken(*token);
    // A call without a handler, as from resume(), leaves a handler that is already waiting in
    // place.
    if (handler) authorizedHandler_ = std::move(handler);
    platform::MainQueue::async([this, alive, notInstalledOnlyWhenMissing] {
      auto guard = alive.lock();
      if (!guard || !*guard || !appRemote_) return;
      if (appRemote_->authorizeAndPlayURI("")) return;
      authorizedHandler_ = nullptr;
      // With false, as playWithIndex passes, any failure to open is reported as a missing app;
      // with true, as resume passes, only when the app is really not installed.
      if (!notInstalledOnlyWhenMissing || !isSpotifyInstalled()) {
        if (auto* events = eventDelegate()) events->detectedSpotifyAppNotInstalled();
      }
      reportFinishPlaying();
    });
  });
}

void OvSpotifyRemoteManager::playWithIndex(const std::string& contextUri, int64_t index,
                                           const std::string& directDatasourceUrl) {
  // Not connected, the play request is kept as the handler and sent after the connection stands.
  // The arguments are captured by value because the caller's strings may be gone by then.
  if (!connected()) {
    std::weak_ptr<bool> alive = alive_;
    openAppWithToken(
        [this, alive, contextUri, index, directDatasourceUrl] {
          auto guard = alive.lock();
          if (!guard || !*guard) return;
          // Shuffle and repeat chosen before the connection are sent ahead of the track.
          updatePlaybackOptions();
          if (appRemote_) appRemote_->playContentItem(contextUri, index, directDatasourceUrl, defaultCallback_);
        },
        false);
    return;
  }
  // Asking for the track that is already loaded continues it, so play after a pause does not start
  // it from the beginning.
  if (playerState_ && playerState_->trackUri == directDatasourceUrl) {
    appRemote_->resume(defaultCallback_);
    return;
  }
  appRemote_->playContentItem(contextUri, index, directDatasourceUrl, defaultCallback_);
}

void OvSpotifyRemoteManager::resume() {
  if (connected()) {
    appRemote_->resume(defaultCallback_);
    return;
  }
  openAppWithToken(nullptr, true);
}

void OvSpotifyRemoteManager::pause() {
  if (appRemote_) appRemote_->pause(defaultCallback_);
}

void OvSpotifyRemoteManager::seekTo(double milliseconds) {
  // Fractions of a millisecond are cut off: 12500.7 is sent as 12500.
  if (appRemote_) appRemote_->seekToPosition(int64_t(std::trunc(milliseconds)), defaultCallback_);
}

void OvSpotifyRemoteManager::skipToNext() {
  if (appRemote_) appRemote_->skipToNext(defaultCallback_);
}

void OvSpotifyRemoteManager::skipToPrevious() {
  if (appRemote_) appRemote_->skipToPrevious(defaultCallback_);
}

void OvSpotifyRemoteManager::setShuffle(bool enabled) {
  // Remembered even with no app remote, so updatePlaybackOptions can send it once there is a
  // connection. setRepeat does the same.
  isShuffleEnabled_ = enabled;
  if (appRemote_) appRemote_->setShuffle(enabled, defaultCallback_);
}

void OvSpotifyRemoteManager::setRepeat(uint64_t mode) {
  repeatMode_ = mode;
  if (appRemote_) appRemote_->setRepeatMode(uint32_t(mode), defaultCallback_);
}

// Asks for the state once; the answer replaces the stored one and goes to the player delegate,
// even when nothing in it changed.
void OvSpotifyRemoteManager::updatePlayerState() {
  if (!appRemote_) return;
  std::weak_ptr<bool> alive = alive_;
  appRemote_->getPlayerState(
      [this, alive](const std::optional<SpotifyPlayerState>& state, const std::optional<platform::Error>& error) {
        auto guard = alive.lock();
        if (!guard || !*guard || error || !state) return;  // a failed request changes nothing
        playerState_ = state;
        reportPlayerStateChanged();
      });
}

// Sends only the options in which the last reported state differs from the wanted ones. With no
// state yet, shuffle counts as off and repeat as 0, so a wanted repeat of 2 is sent and a wanted 0
// is not.
void OvSpotifyRemoteManager::updatePlaybackOptions() {
  if (!appRemote_) return;
  std::weak_ptr<bool> alive = alive_;
  const bool stateShuffle = playerState_ && playerState_->isShuffling;
  if (!isUpdatingShuffle_ && stateShuffle != isShuffleEnabled_) {
    // Set before the call because the callback clears it. Until then a further update sends no
    // second command; the callback clears it after an error too, so a later update can try again.
    isUpdatingShuffle_ = true;
    appRemote_->setShuffle(isShuffleEnabled_, [this, alive](const std::optional<platform::Error>&) {
      if (auto guard = alive.lock(); guard && *guard) isUpdatingShuffle_ = false;
    });
  }
  const uint64_t stateRepeat = playerState_ ? playerState_->repeatMode : 0;
  if (!isUpdatingRepeat_ && stateRepeat != repeatMode_) {
    isUpdatingRepeat_ = true;
    appRemote_->setRepeatMode(uint32_t(repeatMode_), [this, alive](const std::optional<platform::Error>&) {
      if (auto guard = alive.lock(); guard && *guard) isUpdatingRepeat_ = false;
    });
  }
}

bool OvSpotifyRemoteManager::isSpotifyInstalled() { return appRemote_ && appRemote_->isAppInstalled(); }

void OvSpotifyRemoteManager::checkSpotifyInstllation() {
  if (isSpotifyInstalled()) return;
  if (auto* events = eventDelegate()) events->detectedSpotifyAppNotInstalled();
  reportFinishPlaying();
}

void OvSpotifyRemoteManager::appRemoteDidEstablishConnection() {
  if (!appRemote_) return;
  appRemote_->subscribeToPlayerState(defaultCallback_);
  updatePlayerState();
  if (authorizedHandler_) {
    // Moved out and cleared before it runs, so it runs once, and a handler that it registers
    // itself is not wiped out afterwards.
    auto handler = std::move(authorizedHandler_);
    authorizedHandler_ = nullptr;
    handler();
  }
}

void OvSpotifyRemoteManager::appRemoteDidDisconnect() {
  checkSpotifyInstllation();
  // Cleared before the report, so the player reads no state, reports that it is not playing and
  // stops polling.
  playerState_.reset();
  reportPlayerStateChanged();
}

void OvSpotifyRemoteManager::appRemoteDidFailConnectionAttempt() {
  // The waiting play request is dropped, or a later connection made for another reason would start
  // it.
  authorizedHandler_ = nullptr;
  reportFinishPlaying();
}

// A state the app remote sends unasked takes the same path as one requested by updatePlayerState.
void OvSpotifyRemoteManager::playerStateDidChange(const SpotifyPlayerState& state) {
  playerState_ = state;
  reportPlayerStateChanged();
}

void OvSpotifyRemoteManager::reportPlayerStateChanged() {
  if (playerDelegate_) playerDelegate_->didPlayerStateChanged();
}

void OvSpotifyRemoteManager::reportFinishPlaying() {
  if (playerDelegate_) playerDelegate_->didFinishPlaying();
}
