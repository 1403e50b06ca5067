/*
 * Passes the player's reports on to two receivers and drops them while none is set. Playback
 * reports go to delegate_, the three offline render reports to offlineDelegate_. Two output
 * reports are dealt with here instead: playing without a sound card sets a process-wide flag and
 * posts a notification, and a fall-back to shared output is noted with the device manager. The
 * constructor registers this object with the player and the destructor takes it off again, so the
 * player must not be given another delegate in between.
 */
#include "playback/control/OvAudioPlayerEngine.h"

#include <cstdio>

#include "engine/output/OvAudioDeviceManager.h"
#include "platform/NotificationCenter.h"

OvAudioPlayerEngine::OvAudioPlayerEngine() : OvAudioPlayerEngine(std::make_unique<OvAudioPlayer>()) {}

// The player must not be null: it is used at once here and by every forwarding method later
// without a test.
OvAudioPlayerEngine::OvAudioPlayerEngine(std::unique_ptr<OvAudioPlayer> player) : player_(std::move(player)) {
  player_->setDelegate(this);
}

// Both registrations go before the members do. The player is destroyed after this body has run,
// and a report sent while it shuts down would otherwise reach an object that is already half gone.
OvAudioPlayerEngine::~OvAudioPlayerEngine() {
  player_->setDelegate(nullptr);
  player_->setOfflineRenderDelegate(nullptr);
}

void OvAudioPlayerEngine::setOfflineRenderDelegate(MusicPlayEngineDelegate* delegate) {
  // Stored before the player is told, so that the first offline callback already finds its
  // receiver. When clearing, callbacks that still arrive before the player lets go find null and
  // do nothing.
  offlineDelegate_.store(delegate);
  player_->setOfflineRenderDelegate(delegate ? this : nullptr);
}

bool OvAudioPlayerEngine::setDataSource(const platform::Url& url, platform::Error* error) {
  // An invalid URL is the way to unload: the source is closed, the call counts as a success and
  // `error` is left untouched.
  if (!url.isValid()) {
    player_->closeDataSource();
    return true;
  }
  return player_->setDataSource(url, error);
}

void OvAudioPlayerEngine::audioPlayerDidFinishPlaying(OvAudioPlayer&) {
  if (delegate_) delegate_->audioPlayerDidFinishPlaying();
}
void OvAudioPlayerEngine::audioPlayerDidFinishPlayingASong(OvAudioPlayer&) {
  if (delegate_) delegate_->audioPlayerDidFinishPlayingASong();
}
void OvAudioPlayerEngine::audioPlayerDidChangePlaying(OvAudioPlayer&, bool playing) {
  if (delegate_) delegate_->audioPlayerDidChangePlaying(playing);
}
void OvAudioPlayerEngine::audioPlayerDidChangeSeekPosition(OvAudioPlayer&, double seconds) {
  if (delegate_) delegate_->audioPlayerDidChangeSeekPosition(seconds);
}
void OvAudioPlayerEngine::audioPlayerWillChangeMusicURL(OvAudioPlayer&, const platform::Url& url) {
  if (delegate_) delegate_->audioPlayerWillChangeMusicURL(url);
}
void OvAudioPlayerEngine::audioPlayerDidChangedMusicURL(OvAudioPlayer&, const platform::Url& url) {
  if (delegate_) delegate_->audioPlayerDidChangedMusicURL(url);
}
void OvAudioPlayerEngine::audioPlayerDidUpdateAnalyzeData(OvAudioPlayer&, const std::vector<float>& input,
                                                          const std::vector<float>& output) {
  if (delegate_) delegate_->audioPlayerDidUpdateAnalyzeData(input, output);
}
void OvAudioPlayerEngine::audioPlayerDidUpdateAnalyzeDSDData(OvAudioPlayer&, const platform::Array& data) {
  if (delegate_) delegate_->audioPlayerDidUpdateAnalyzeDSDData(data);
}
void OvAudioPlayerEngine::audioPlayerDidUpdateOutputSamplingrate(OvAudioPlayer&, uint32_t rateHz) {
  if (delegate_) delegate_->audioPlayerDidUpdateOutputSamplingrate(rateHz);
}
void OvAudioPlayerEngine::audioPlayerDidFinishedAsyncDataSource(OvAudioPlayer&, bool ok) {
  if (delegate_) delegate_->audioPlayerDidFinishAsyncOpen(ok);
}
void OvAudioPlayerEngine::audioPlayerDidUpdateOutputMode(OvAudioPlayer&, int outputMode) {
  if (delegate_) delegate_->audioPlayerDidUpdateOutputMode(outputMode);
}
void OvAudioPlayerEngine::audioPlayerDecodeErrorDidOccur(OvAudioPlayer&, const platform::Error& error) {
  if (delegate_) delegate_->audioPlayerDecodeErrorDidOccur(error);
}
// Nothing stops: said on the error stream. A modal alert here would stand in front of whatever
// the user does next on a machine without sound.
namespace {
// One flag for all players of the process. It is set here and not cleared again.
std::atomic<bool> playedWithoutSoundCard{false};
}  // namespace

bool OvAudioPlayerEngine::hasPlayedWithoutSoundCard() { return playedWithoutSoundCard.load(); }

void OvAudioPlayerEngine::audioPlayerPlaysWithoutSoundCard(OvAudioPlayer&, const platform::Error& error) {
  std::fprintf(stderr, "Playback: %s\n", error.description.c_str());
  // The screens that show the output say it where the user looks.
  playedWithoutSoundCard.store(true);
  // Posted after the flag is set, so an observer that asks hasPlayedWithoutSoundCard() from its
  // handler gets true.
  platform::NotificationCenter::defaultCenter().post(OvAudioPlayerEnginePlaysWithoutSoundCardNotification);
}
void OvAudioPlayerEngine::audioPlayerDidFallBackToSharedOutput(OvAudioPlayer&, const platform::Error& error) {
  std::fprintf(stderr, "Playback: %s\n", error.description.c_str());
  player_->deviceManager().noteOutputFallback(error);
}
void OvAudioPlayerEngine::audioPlayerQueuePlayingErrorDidOccur(OvAudioPlayer&, const platform::Error& error) {
  if (delegate_) delegate_->audioPlayerQueuePlayingErrorDidOccur(error);
}
void OvAudioPlayerEngine::audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames,
                                                               OvAudioBufferList* dataList) {
  // Loaded once into a local: the null test and the call then use the same pointer even if the
  // main thread clears the receiver in between.
  if (auto* delegate = offlineDelegate_.load()) delegate->audioPlayerPreparedOfflineDataFrames(frames, dataList);
}
void OvAudioPlayerEngine::audioPlayerDidStart(OvAudioPlayer&) {
  if (auto* delegate = offlineDelegate_.load()) delegate->audioPlayerDidStart();
}
void OvAudioPlayerEngine::audioPlayerDidStop(OvAudioPlayer&) {
  if (auto* delegate = offlineDelegate_.load()) delegate->audioPlayerDidStop();
}
