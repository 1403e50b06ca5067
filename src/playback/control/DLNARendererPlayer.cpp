/*
 * Ties a player's reports to the controller's delegate, in both directions of lifetime:
 * construction registers this object with the player, destruction withdraws it. In between, a
 * report arrives with the player as its first argument and leaves through delegate_ without it,
 * other arguments unchanged. While no delegate is set, notifications are dropped and the two
 * callbacks that return a value answer with a default.
 */
#include "playback/control/DLNARendererPlayer.h"

DLNARendererPlayer::DLNARendererPlayer() : DLNARendererPlayer(std::make_unique<DLNAAudioPlayer>()) {}

DLNARendererPlayer::DLNARendererPlayer(std::unique_ptr<DLNAAudioPlayer> player) : player_(std::move(player)) {
  // Hands out a raw pointer to this object, so player must not be null and this object must stay
  // at its address; the unique_ptr member already rules out copying.
  player_->setDelegate(this);
}

// The body runs before player_ is destroyed, so the player drops its pointer to this object while
// both still exist.
DLNARendererPlayer::~DLNARendererPlayer() { player_->setDelegate(nullptr); }

bool DLNARendererPlayer::stop(StopCompletion completion) {
  // An empty completion is passed on as null: wrapped in the lambda below it would look callable,
  // and calling it would throw std::bad_function_call.
  if (!completion) return player_->stop(nullptr);
  // The lambda owns the completion and does not capture this, so running it needs nothing from
  // this object. The returned bool is the player's immediate answer, separate from the error given
  // to the completion.
  return player_->stop([completion = std::move(completion)](DLNAAudioPlayer&, const platform::Error* error) {
    completion(error);
  });
}

void DLNARendererPlayer::dlnaAudioPlayerDidFinishPlaying(DLNAAudioPlayer&) {
  if (delegate_) delegate_->dlnaAudioPlayerDidFinishPlaying();
}
void DLNARendererPlayer::dlnaAudioPlayerDidFinishPlayingASong(DLNAAudioPlayer&) {
  if (delegate_) delegate_->dlnaAudioPlayerDidFinishPlayingASong();
}
void DLNARendererPlayer::dlnaAudioPlayerDidChangePlaying(DLNAAudioPlayer&, bool playing) {
  if (delegate_) delegate_->dlnaAudioPlayerDidChangePlaying(playing);
}
void DLNARendererPlayer::dlnaAudioPlayerDidChangeSeekPosition(DLNAAudioPlayer&, double seconds) {
  if (delegate_) delegate_->dlnaAudioPlayerDidChangeSeekPosition(seconds);
}
void DLNARendererPlayer::dlnaAudioPlayerWillChangeMusicURL(DLNAAudioPlayer&, const platform::Url& url) {
  if (delegate_) delegate_->dlnaAudioPlayerWillChangeMusicURL(url);
}
void DLNARendererPlayer::dlnaAudioPlayerDidChangedMusicURL(DLNAAudioPlayer&, const platform::Url& url) {
  if (delegate_) delegate_->dlnaAudioPlayerDidChangedMusicURL(url);
}
void DLNARendererPlayer::dlnaAudioPlayerDidUpdateAnalyzeData(DLNAAudioPlayer&, const std::vector<float>& input,
                                                             const std::vector<float>& output) {
  if (delegate_) delegate_->dlnaAudioPlayerDidUpdateAnalyzeData(input, output);
}
void DLNARendererPlayer::dlnaAudioPlayerDidUpdateAnalyzeDSDData(DLNAAudioPlayer&, const platform::Array& data) {
  if (delegate_) delegate_->dlnaAudioPlayerDidUpdateAnalyzeDSDData(data);
}
std::shared_ptr<BaseMediaItem> DLNARendererPlayer::nextPlayMediaItemForDLNAAudioPlayer(DLNAAudioPlayer&) {
  // Without a delegate the player is told there is no next item.
  return delegate_ ? delegate_->nextPlayMediaItemForDLNAAudioPlayer() : nullptr;
}
void DLNARendererPlayer::dlnaAudioPlayerDidChangeProccessing(DLNAAudioPlayer&, bool processing) {
  if (delegate_) delegate_->dlnaAudioPlayerDidChangeProccessing(processing);
}
void DLNARendererPlayer::dlnaAudioPlayerDidOccurError(DLNAAudioPlayer&, const platform::Error* error) {
  if (delegate_) delegate_->dlnaAudioPlayerDidOccurError(error);
}
void DLNARendererPlayer::dlnaAudioPlayerDidReceiveVolume(DLNAAudioPlayer&, uint64_t volume) {
  if (delegate_) delegate_->dlnaAudioPlayerDidReceiveVolume(volume);
}
void DLNARendererPlayer::dlnaAudioPlayerDidChangeLoading(DLNAAudioPlayer&, bool loading) {
  if (delegate_) delegate_->dlnaAudioPlayerDidChangeLoading(loading);
}
bool DLNARendererPlayer::dlnaAudioPlayerDidLoadDataSource(DLNAAudioPlayer&) {
  // Unlike the null item above, the answer without a delegate is true.
  return delegate_ ? delegate_->dlnaAudioPlayerDidLoadDataSource() : true;
}
