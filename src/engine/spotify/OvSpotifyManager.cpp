/*
 * Runs one playback SDK session: starting it, logging in, choosing tracks, restarting, and passing
 * SDK events on to the registered callbacks. A chosen track waits in lastPlayingURL_ until play
 * requests it and is cleared once its start is reported, while playingURL_ keeps the track a
 * restart returns to and nextPlayingURL_ the one to follow. The SDK's delegate calls move these
 * along. Asynchronous completions hold a weak reference to alive_ and check it before using
 * members, so one that arrives after destruction does nothing.
 */
#include "engine/spotify/OvSpotifyManager.h"

#include "platform/MainQueue.h"

namespace {
// Removes every entry in which both parts match: a pair registered twice goes in one call, while
// the same function with another parameter stays.
template <typename F>
void eraseCallback(std::vector<OvSpotifyCallback<F>>& list, F func, void* param) {
  std::erase_if(list, [&](const OvSpotifyCallback<F>& c) { return c.hasCallbackFunc(func) && c.param() == param; });
}
}  // namespace

OvSpotifyManager& OvSpotifyManager::sharedManager() {
  static OvSpotifyManager manager;
  return manager;
}

// The SDK source is only stored here and first called at set-up, so constructing a manager needs
// no SDK.
OvSpotifyManager::OvSpotifyManager(std::function<std::shared_ptr<OvPlaybackSdk>()> sdk, platform::Clock* clock)
    : sdkSource_(sdk ? std::move(sdk) : std::function<std::shared_ptr<OvPlaybackSdk>()>(OvPlaybackSdk::shared)),
      clock_(clock ? *clock : platform::Clock::steady()),
      alive_(std::make_shared<bool>(true)) {}

// The player and controller are shared and may outlive the manager, so both must drop their
// delegate pointer to it.
OvSpotifyManager::~OvSpotifyManager() {
  *alive_ = false;
  if (player_) player_->setDelegate(nullptr);
  if (audioController_) audioController_->setAudioControllerDelegate(nullptr);
}

// Uses the callbacks stored at set-up, which lets a restart connect the engine's nodes again
// without being handed them anew.
std::shared_ptr<OvCustomAudioController> OvSpotifyManager::makeAudioController() {
  auto controller = std::make_shared<OvCustomAudioController>(audioControllerCallback_, audioControllerParam_);
  controller->setAudioControllerDelegate(this);
  return controller;
}

// True means that the player started, not that the login succeeded: a login failure arrives later
// as a finish-playing callback. While a session is open the call returns false and leaves the
// error untouched.
bool OvSpotifyManager::setupWithClientID(const std::string& clientId, const std::string& token, CallbackStruct callback,
                                         void* param, platform::Error* error) {
  if (player_) return false;
  auto player = sdkSource_();
  if (!player) {
    if (error) *error = platform::Error{kErrorDomain, -1, "No playback SDK for this service exists on this desktop.", {}};
    return false;
  }
  spotifyRequest_ = std::make_unique<OvSpotifyRequest>(player, &clock_);
  spotifyRequest_->setDelegate(this);
  audioControllerCallback_ = callback;
  audioControllerParam_ = param;
  auto controller = makeAudioController();
  // player_ is assigned only after a successful start, so a failure here leaves set-up free to be
  // tried again.
  if (!player->start(clientId, controller, true, error)) {
    spotifyRequest_.reset();
    return false;
  }
  player_ = std::move(player);
  audioController_ = std::move(controller);
  clientId_ = clientId;
  player_->setDelegate(this);
  player_->setDiskCacheBytes(kDiskCacheBytes);
  // Must be set before loginWithCallback, which reads token_.
  token_ = token;
  std::weak_ptr<bool> alive = alive_;
  loginWithCallback([this, alive, token](const std::optional<platform::Error>& loginError) {
    auto guard = alive.lock();
    if (!guard || !*guard) return;
    if (loginError) {
      sendFinishPlaying();
      return;
    }
    token_ = token;
    restartTime_ = 0;
  });
  return true;
}

bool OvSpotifyManager::closeWithError(platform::Error* error) {
  if (!player_) {
    clientId_.reset();
    return true;
  }
  if (spotifyRequest_) spotifyRequest_->requestCancel();
  // Read before stopping, so that the state callbacks hear false only if something was playing.
  const bool wasPlaying = player_->isPlaying();
  const bool stopped = player_->stop(error);
  if (wasPlaying) sendPlayState(false);
  // The player is released even when the stop failed; the return value still reports that failure.
  player_->setDelegate(nullptr);
  player_.reset();
  clientId_.reset();
  return stopped;
}

void OvSpotifyManager::loginWithCallback(std::function<void(const std::optional<platform::Error>&)> completion) {
  if (!player_) return;
  player_->login(token_, std::move(completion));
}

// Without a login the wish is only noted in playAfterLogin_, which reloadUrl acts on. A waiting
// track is requested from the start, or from restartTime_ after a restart; with none waiting, a
// paused player resumes.
void OvSpotifyManager::play() {
  if (!player_) return;
  if (!player_->loggedIn()) {
    playAfterLogin_ = true;
    return;
  }
  if (lastPlayingURL_) {
    const std::string uri = *lastPlayingURL_;
    const double position = restartTime_;
    // The position serves one request only: after a restart at 42.5 s this play passes 42.5, and
    // the next one passes 0.
    restartTime_ = 0;
    player_->setDiskCacheBytes(kDiskCacheBytes);
    spotifyRequest_->playSpotifyURI(uri, 0, position);
    return;
  }
  if (!player_->isPlaying()) player_->setIsPlaying(true, nullptr);
}

// Pauses without ending the session, so play can resume a started track or request again one that
// is still waiting.
void OvSpotifyManager::stop() {
  if (!player_) return;
  spotifyRequest_->requestCancel();
  if (player_->isPlaying()) player_->setIsPlaying(false, nullptr);
}

void OvSpotifyManager::seekTo(double seconds) {
  if (player_) player_->seekTo(seconds, nullptr);
}

// Choosing a track also discards the stored next one. Before login the address is only kept, and
// the will-change callbacks are not called.
void OvSpotifyManager::setDataSourceAtUrl(const std::string& url) {
  if (!player_) return;
  lastPlayingURL_ = url;
  nextPlayingURL_.reset();
  if (player_->loggedIn()) reloadUrl(true);
}

// Hands at most one upcoming track to the SDK's queue. If B is queued while A plays and C then
// arrives, C replaces B in nextPlayingURL_ and the flag makes sdkDidStopPlayingTrack request C
// when A ends. Repeating the same address does nothing, so it is not queued twice.
void OvSpotifyManager::setNextDataSourceAtUrl(const std::string& url) {
  if (!player_ || nextPlayingURL_ == url) return;
  if (nextPlayingURL_) {
    // The SDK's queue already holds another track: this one is started by a play request when
    // the current one ends.
    requireReloadNextMusic_ = true;
    nextPlayingURL_ = url;
    return;
  }
  nextPlayingURL_ = url;
  std::weak_ptr<bool> alive = alive_;
  player_->queueSpotifyURI(url, [this, alive](const std::optional<platform::Error>&) {
    // The object is checked inside the main-queue task, since it may be destroyed between the
    // SDK's answer and that task.
    platform::MainQueue::async([this, alive] {
      auto guard = alive.lock();
      if (guard && *guard && loopingValue_ && player_) player_->setRepeat(OvPlaybackSdk::RepeatOne, nullptr);
    });
  });
}

void OvSpotifyManager::reloadUrl(bool notify) {
  if (!lastPlayingURL_) return;
  if (notify) sendWillChange(*lastPlayingURL_);
  playingURL_ = lastPlayingURL_;
  if (playAfterLogin_) play();
}

// The position is read before anything is paused or stopped. A playing track is paused first and
// the rest follows from that completion, so true means the restart is under way, not finished.
bool OvSpotifyManager::restart() {
  if (!clientId_ || !player_) return false;
  const double position = player_->position();
  if (!player_->isPlaying()) {
    restartSpotifyWithAutoStart(false, position);
    return true;
  }
  std::weak_ptr<bool> alive = alive_;
  player_->setIsPlaying(false, [this, alive, position](const std::optional<platform::Error>&) {
    platform::MainQueue::async([this, alive, position] {
      auto guard = alive.lock();
      if (guard && *guard) restartSpotifyWithAutoStart(true, position);
    });
  });
  return true;
}

// Logs out, stops, starts the same player with a fresh controller and logs in again. A failed stop
// or start ends the sequence without calling any callback.
void OvSpotifyManager::restartSpotifyWithAutoStart(bool autoStart, double restartTime) {
  if (!player_ || !clientId_) return;
  player_->logout();
  spotifyRequest_->requestCancel();
  if (!player_->stop(nullptr)) return;
  auto controller = makeAudioController();
  if (!player_->start(*clientId_, controller, true, nullptr)) return;
  // The old controller is detached only once the new one has been accepted by start.
  if (audioController_) audioController_->setAudioControllerDelegate(nullptr);
  audioController_ = std::move(controller);
  std::weak_ptr<bool> alive = alive_;
  loginWithCallback([this, alive, autoStart, restartTime](const std::optional<platform::Error>& error) {
    auto guard = alive.lock();
    if (!guard || !*guard) return;
    if (error) {
      sendFinishPlaying();
      return;
    }
    if (!playingURL_ || !player_) return;
    // The login reported no error but the player does not yet count as logged in, so track and
    // position are kept for a later play.
    if (!player_->loggedIn()) {
      lastPlayingURL_ = playingURL_;
      playAfterLogin_ = autoStart;
      restartTime_ = restartTime;
    } else if (autoStart) {
      // The kept track and position first: play alone would set the new player going with no
      // track, and the song that was playing when the graph was rebuilt would not come back.
      lastPlayingURL_ = playingURL_;
      restartTime_ = restartTime;
      play();
    }
  });
}

// Remembered even without a player, because requestDidStartPlayWithURL sends the stored mode again
// when a track starts.
void OvSpotifyManager::setLooping(bool looping) {
  loopingValue_ = looping;
  if (player_) player_->setRepeat(looping ? OvPlaybackSdk::RepeatOne : OvPlaybackSdk::RepeatOff, nullptr);
}

void OvSpotifyManager::sendFinishPlaying() {
  // Loops over a copy, so that a callback may add or remove registrations without invalidating the
  // iteration. The senders below do the same.
  for (const auto& c : std::vector(finishPlaying_)) c.callback()(c.param());
}

void OvSpotifyManager::sendSeekPosition(double seconds) {
  // Whole seconds only: 12.9 is reported as 12, and a negative position as 0.
  const uint64_t value = seconds > 0 ? uint64_t(seconds) : 0;
  for (const auto& c : std::vector(seekPosition_)) c.callback()(c.param(), value);
}

void OvSpotifyManager::sendPlayState(bool playing) {
  for (const auto& c : std::vector(changePlayState_)) c.callback()(c.param(), playing);
}

void OvSpotifyManager::sendWillChange(const std::string& url) {
  for (const auto& c : std::vector(willChangePlayMusic_)) c.callback()(c.param(), url);
}

// The engine hears an SDK error as the end of playback; the error's details are not passed on.
void OvSpotifyManager::sdkDidReceiveError(const platform::Error&) {
  stop();
  if (spotifyRequest_) spotifyRequest_->requestCancel();
  sendFinishPlaying();
}

void OvSpotifyManager::sdkDidChangePlaybackStatus(bool playing) { sendPlayState(playing); }

void OvSpotifyManager::sdkDidStartPlayingTrack(const std::string& uri) {
  // A track still waiting here is one this manager asked for, so its start only clears the mark.
  // Other starts, such as the SDK moving on to its queued track, reach the change callbacks.
  if (lastPlayingURL_ && *lastPlayingURL_ == uri) {
    lastPlayingURL_.reset();
    return;
  }
  for (const auto& c : std::vector(changePlayMusic_)) c.callback()(c.param(), uri);
}

// When a track follows, listeners get will-change and no finish; finish is sent only when nothing
// is left to play.
void OvSpotifyManager::sdkDidStopPlayingTrack(const std::string&) {
  if (loopingValue_) return;  // the SDK repeats the track itself
  if (nextPlayingURL_) {
    const std::string next = *nextPlayingURL_;
    sendWillChange(next);
    // Kept as the playing track, so that a restart resumes this one rather than the last.
    playingURL_ = next;
    nextPlayingURL_.reset();
    // Without the flag the SDK starts its queued track itself, and a request here would start it a
    // second time.
    if (requireReloadNextMusic_) {
      requireReloadNextMusic_ = false;
      spotifyRequest_->playSpotifyURI(next, 0, 0);
    }
    return;
  }
  stop();
  sendFinishPlaying();
}

void OvSpotifyManager::requestDidStartPlayWithURL(const std::string&, const std::optional<platform::Error>& error) {
  // On failure the address stays waiting, so the next play requests it again. On success it is
  // cleared, so that play resumes instead of starting over.
  if (error) return;
  lastPlayingURL_.reset();
  setLooping(loopingValue_);
}

void OvSpotifyManager::didUpdateSampleRate(int32_t sampleRate, int32_t channels, int32_t bitCount) {
  // Stored before the callbacks run, so that one reading the format back finds the new values.
  lastSamplingRate_.store(sampleRate);
  lastChannels_.store(channels);
  lastBitCount_.store(bitCount);
  std::vector<OvSpotifyCallback<OvSpotifySamplingRateCallbackFunc>> callbacks;
  {
    // The list is copied under the lock and called outside it, because a callback that adds or
    // removes a rate registration takes this same mutex.
    std::lock_guard lock(rateCallbacksMutex_);
    callbacks = changeOutputSamplingRate_;
  }
  for (const auto& c : callbacks) c.callback()(c.param(), sampleRate);
}

// Duplicates are not checked: a pair added twice is called twice for each event, in the order of
// registration.
void OvSpotifyManager::addCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param) {
  willChangePlayMusic_.emplace_back(func, param);
}
void OvSpotifyManager::addCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param) {
  changePlayMusic_.emplace_back(func, param);
}
void OvSpotifyManager::addCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc func, void* param) {
  changePlayState_.emplace_back(func, param);
}
void OvSpotifyManager::addCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc func, void* param) {
  finishPlaying_.emplace_back(func, param);
}
void OvSpotifyManager::addCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc func, void* param) {
  seekPosition_.emplace_back(func, param);
}
void OvSpotifyManager::addCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc func, void* param) {
  // Of the six lists only this one is locked, matching the copy made in didUpdateSampleRate.
  std::lock_guard lock(rateCallbacksMutex_);
  changeOutputSamplingRate_.emplace_back(func, param);
}

void OvSpotifyManager::removeCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param) {
  eraseCallback(willChangePlayMusic_, func, param);
}
void OvSpotifyManager::removeCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param) {
  eraseCallback(changePlayMusic_, func, param);
}
void OvSpotifyManager::removeCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc func, void* param) {
  eraseCallback(changePlayState_, func, param);
}
void OvSpotifyManager::removeCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc func, void* param) {
  eraseCallback(finishPlaying_, func, param);
}
void OvSpotifyManager::removeCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc func, void* param) {
  eraseCallback(seekPosition_, func, param);
}
void OvSpotifyManager::removeCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc func, void* param) {
  // A copy already taken by didUpdateSampleRate may still call the function after this returns, so
  // its parameter must stay valid until then.
  std::lock_guard lock(rateCallbacksMutex_);
  eraseCallback(changeOutputSamplingRate_, func, param);
}
