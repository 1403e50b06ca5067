/*
 * Turns play controller calls into remote manager commands and the app's reported state into
 * delegate calls. Commands go out without waiting for a result; what really happened comes back
 * through didPlayerStateChanged, which updates the cached track, play state, position and
 * duration. While a track plays, a timer chain asks the manager for a fresh state, and the answer
 * arrives by that same method. The manager holds a plain pointer to this player, and the delayed
 * callbacks check alive_ before they touch it.
 */
#include "streaming/services/remote/OvSpotifyAudioPlayer.h"

#include "library/model/SpotifySongListModel.h"
#include "platform/MainQueue.h"

OvSpotifyAudioPlayer::OvSpotifyAudioPlayer(std::shared_ptr<OvSpotifyRemoteManager> remote, platform::Clock* clock)
    : remote_(remote ? std::move(remote) : OvSpotifyRemoteManager::sharedManager()),
      clock_(clock ? *clock : platform::Clock::steady()),
      alive_(std::make_shared<bool>(true)) {
  remote_->setPlayerDelegate(this);
}

OvSpotifyAudioPlayer::~OvSpotifyAudioPlayer() {
  *alive_ = false;
  // Another player may have registered with the shared manager since; its registration must stay.
  if (remote_->playerDelegate() == this) remote_->setPlayerDelegate(nullptr);
}

bool OvSpotifyAudioPlayer::setPlayQueue(const std::string& collectionId, const std::vector<platform::Url>& contentUrls,
                                        int64_t playIndex) {
  // Only remembers the queue. Nothing reaches the app until play().
  collectionId_ = collectionId;
  originalContentUrls_ = contentUrls;
  playingIndex_ = playIndex;
  return true;
}

bool OvSpotifyAudioPlayer::play() {
  // With no index there is no queue entry to start, so whatever the app has loaded goes on.
  if (playingIndex_ == kNotFound) {
    remote_->resume();
    return true;
  }
  // An index outside the queue has no track to name; the app then plays the context's.
  std::string track;
  if (playingIndex_ >= 0 && playingIndex_ < int64_t(originalContentUrls_.size()))
    track = originalContentUrls_[size_t(playingIndex_)].string();
  remote_->playWithIndex(collectionId_, playingIndex_, track);
  return true;
}

bool OvSpotifyAudioPlayer::stop() {
  remote_->pause();
  return true;
}

bool OvSpotifyAudioPlayer::pause() {
  remote_->pause();
  return true;
}

bool OvSpotifyAudioPlayer::seekTo(double seconds) {
  remote_->seekTo(seconds * 1000);
  // Reported at once with the requested position, so the screen need not wait for the next poll.
  // Seeking to 12.5 sends 12500 milliseconds.
  if (delegate_) delegate_->spotifyAudioPlayerDidChangeSeekPosition(seconds);
  return true;
}

bool OvSpotifyAudioPlayer::goNextQueue() {
  remote_->skipToNext();
  return true;
}

bool OvSpotifyAudioPlayer::goPrevQueue() {
  remote_->skipToPrevious();
  return true;
}

void OvSpotifyAudioPlayer::setQueueShuffle(bool shuffle) { remote_->setShuffle(shuffle); }

bool OvSpotifyAudioPlayer::queueShuffle() const {
  const auto& state = remote_->playerState();
  return state && state->isShuffling;
}

// Modes 1 and 2 pass through and any other value becomes 0, so a 3 or a negative number turns
// repeat off. queueRepeatMode reads the app's state by the same rule.
void OvSpotifyAudioPlayer::setQueueRepeatMode(int mode) { remote_->setRepeat(mode == 2 || mode == 1 ? uint64_t(mode) : 0); }

int OvSpotifyAudioPlayer::queueRepeatMode() const {
  const auto& state = remote_->playerState();
  if (!state) return 0;
  return state->repeatMode == 2 || state->repeatMode == 1 ? int(state->repeatMode) : 0;
}

int64_t OvSpotifyAudioPlayer::indexInCollection() {
  const auto& state = remote_->playerState();
  int64_t found = kNotFound;
  if (!state) return found;
  for (size_t i = 0; i < originalContentUrls_.size(); ++i) {
    // The search goes on after a match, so for a track queued twice the later position counts: A,
    // B, A with A playing gives 2.
    if (originalContentUrls_[i].string() == state->trackUri) found = int64_t(i);
  }
  return found;
}

std::shared_ptr<BaseMediaItem> OvSpotifyAudioPlayer::playingMediaItem() {
  const auto& state = remote_->playerState();
  if (!state) return nullptr;
  auto item = std::make_shared<SpotifySongListModel>();
  item->setAssetURL(platform::Url::parse(state->trackUri));
  item->spotifyParentDataSourceId = collectionId_;
  item->spotifyArtistName = state->artistName;
  item->spotifyAlbumName = state->albumName;
  item->spotifySongDuration = std::to_string(state->durationMs / 1000);
  item->spotifySongName = state->trackName;
  std::string image = state->imageIdentifier;
  constexpr std::string_view kPrefix = "spotify:image:";
  // "spotify:image:ab12" becomes kImageBaseUrl followed by "ab12"; an identifier without the
  // prefix is kept as it is.
  if (image.rfind(kPrefix, 0) == 0) image = std::string(kImageBaseUrl) + image.substr(kPrefix.size());
  item->spotifySongImage = image;
  return item;
}

platform::Url OvSpotifyAudioPlayer::dataSource() { return platform::Url::parse(collectionId_); }

void OvSpotifyAudioPlayer::close() { stopPolling(); }

void OvSpotifyAudioPlayer::didPlayerStateChanged() {
  // A copy, so the steps below work on one state even if a delegate call leads the manager to
  // replace its own.
  const auto state = remote_->playerState();
  // Polling brings the same track again and again; comparing with the last reported one lets a
  // change through once.
  if (state && !state->trackUri.empty() && state->trackUri != playingUrl_) {
    // A track outside the queue gives kNotFound, after which play() resumes instead of starting a
    // queue entry. Index and url are set before the delegate is told, so it can already read them.
    playingIndex_ = indexInCollection();
    playingUrl_ = state->trackUri;
    const platform::Url url = platform::Url::parse(playingUrl_);
    if (delegate_) delegate_->spotifyAudioPlayerWillChangeMusicURL(url);
    if (delegate_) delegate_->spotifyAudioPlayerDidChangedMusicURL(url);
  }
  // Unpaused but without a track counts as not playing. The delegate hears only of changes, not of
  // each poll.
  if (state && !state->isPaused) {
    const bool playing = !state->trackUri.empty();
    if (playing != isPlaying_) {
      isPlaying_ = playing;
      if (delegate_) delegate_->spotifyAudioPlayerDidChangePlaying(playing);
    }
  } else if (isPlaying_) {
    isPlaying_ = false;
    if (delegate_) delegate_->spotifyAudioPlayerDidChangePlaying(false);
  }
  if (state) {
    duration_ = double(state->durationMs) / 1000;
    currentPosition_ = double(state->playbackPositionMs) / 1000;
    if (delegate_) delegate_->spotifyAudioPlayerDidChangeSeekPosition(currentPosition_);
  } else {
    duration_ = 0;
    currentPosition_ = 0;
  }
  // Safe to repeat on every state, since startPolling does nothing while a poll runs.
  if (state && !state->isPaused && !state->trackUri.empty()) {
    startPolling();
  } else {
    stopPolling();
  }
  if (isPlaying_ && delegate_) {
    std::weak_ptr<bool> alive = alive_;
    // Runs later, so both the player and its delegate are checked again: either may be gone by
    // then.
    platform::MainQueue::async([this, alive] {
      auto guard = alive.lock();
      if (guard && *guard && delegate_) delegate_->spotifyAudioPlayerDidUpdateAnalyzeDSDData(platform::Array{});
    });
  }
}

void OvSpotifyAudioPlayer::didFinishPlaying() {
  if (delegate_) delegate_->spotifyAudioPlayerDidFinishPlaying();
}

void OvSpotifyAudioPlayer::startPolling() {
  if (pollGeneration_ != 0) return;
  // Each start takes a new number. If generation 1 is stopped and 2 started within one interval,
  // the pending tick of 1 sees 2 and ends, so two chains never run side by side.
  pollGeneration_ = ++lastGeneration_;
  schedulePoll(pollGeneration_);
}

void OvSpotifyAudioPlayer::stopPolling() { pollGeneration_ = 0; }

void OvSpotifyAudioPlayer::schedulePoll(uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  clock_.callAfter(kPollInterval, [this, alive, generation] {
    auto guard = alive.lock();
    if (!guard || !*guard || generation != pollGeneration_) return;
    remote_->updatePlayerState();
    // The update may report a state at once and stop the polling, or restart it with its own
    // chain; only an unchanged generation schedules the next tick.
    if (generation == pollGeneration_) schedulePoll(generation);
  });
}
