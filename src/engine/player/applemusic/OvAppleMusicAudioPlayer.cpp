/*
 * Plays queues of streaming-service URLs by driving a system player and reporting to the owner
 * through a table of optional callbacks. Commands go straight to the system player, or to the
 * queue manager while it is busy with a queue. News comes back from three sides: the system
 * player's state changes, the queue manager's song changes and failures, and a clock tick that
 * runs during play. The end of playback is worked out here from a position that falls back to 0,
 * so seeks, song changes and ticks all keep prevPlaybackTime_ and finishFlag_ up to date.
 */
#include "engine/player/applemusic/OvAppleMusicAudioPlayer.h"

#include <cmath>
#include <mutex>

#include "engine/player/applemusic/OvDesktopAppleMusicSystemPlayer.h"
#include "platform/AudioSession.h"

namespace {

std::mutex& systemPlayerFactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

OvAppleMusicAudioPlayer::SystemPlayerFactory& systemPlayerFactory() {
  static OvAppleMusicAudioPlayer::SystemPlayerFactory factory;
  return factory;
}

// The factory is copied under the lock and called after its release, so a factory that itself
// calls setSystemPlayerFactory does not deadlock. No factory, or one that returns null, gives the
// desktop player.
std::shared_ptr<OvAppleMusicSystemPlayer> makeSystemPlayer() {
  OvAppleMusicAudioPlayer::SystemPlayerFactory factory;
  {
    std::lock_guard lock(systemPlayerFactoryMutex());
    factory = systemPlayerFactory();
  }
  if (factory) {
    if (auto player = factory()) return player;
  }
  return std::make_shared<OvDesktopAppleMusicSystemPlayer>();
}

// Zero, negative and NaN positions give 0; 1.5 gives 1500.
uint32_t millisecondsOf(double seconds) { return seconds > 0 ? uint32_t(std::llround(seconds * 1000)) : 0; }

}  // namespace

void OvAppleMusicAudioPlayer::setSystemPlayerFactory(SystemPlayerFactory factory) {
  std::lock_guard lock(systemPlayerFactoryMutex());
  systemPlayerFactory() = std::move(factory);
}

OvAppleMusicAudioPlayer::OvAppleMusicAudioPlayer(Options options)
    : applePlayer_(options.systemPlayer ? std::move(options.systemPlayer) : makeSystemPlayer()),
      clock_(options.clock ? *options.clock : platform::Clock::steady()),
      alive_(std::make_shared<bool>(true)) {
  queueManager_ = std::make_unique<OvAppleMusicQueueManager2>(applePlayer_, &clock_);
  queueManager_->setDelegate(this);
  // Modes are set before addObserver below, so this object is not yet listening while they change.
  applePlayer_->setRepeatMode(OvAppleMusicSystemPlayer::RepeatAll);
  applePlayer_->setShuffleMode(OvAppleMusicSystemPlayer::ShuffleOff);
  outputSamplingRate_ = options.outputSamplingRate;
  // The first nonzero rate wins: the option, the session's preferred rate, then 44100.
  if (outputSamplingRate_ == 0) outputSamplingRate_ = platform::AudioSession::shared().preferredSampleRate();
  if (outputSamplingRate_ == 0) outputSamplingRate_ = 44100;
  applePlayer_->addObserver(this);
  observing_ = true;
}

OvAppleMusicAudioPlayer::~OvAppleMusicAudioPlayer() {
  *alive_ = false;
  close();
}

// May run twice, as the destructor calls it again. The delegate is cleared before the manager
// closes, so closing cannot call back here. Afterwards queueManager_ is null, which is why the
// other methods test it.
void OvAppleMusicAudioPlayer::close() {
  stopTicking();
  if (observing_) {
    observing_ = false;
    applePlayer_->removeObserver(this);
  }
  if (queueManager_) {
    queueManager_->setDelegate(nullptr);
    queueManager_->close();
    queueManager_.reset();
  }
}

bool OvAppleMusicAudioPlayer::setPlayQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error*) {
  if (queueManager_) queueManager_->setQueueListURLs(urls, playIndex);
  return true;
}

// While a queue request is in progress, the wish to play is left with the manager. Otherwise a
// failed queue is tried again first, and the system player is started directly only if that
// returns false.
bool OvAppleMusicAudioPlayer::play() {
  if (queueManager_ && queueManager_->isBusy()) {
    queueManager_->requestAutoPlay(true);
  } else if (!queueManager_ || !queueManager_->setFailedQueueAgain()) {
    applePlayer_->play();
  }
  return true;
}

bool OvAppleMusicAudioPlayer::stop() {
  if (queueManager_) queueManager_->requestAutoPlay(false);
  applePlayer_->stop();
  finishFlag_ = false;
  return true;
}

bool OvAppleMusicAudioPlayer::pause() {
  if (queueManager_) queueManager_->requestAutoPlay(false);
  applePlayer_->pause();
  return true;
}

// finishFlag_ bridges the gap between the tick that notices the end and the state change that
// reports it.
bool OvAppleMusicAudioPlayer::isPlaying() {
  return applePlayer_->playbackState() == OvAppleMusicSystemPlayer::Playing || finishFlag_;
}

void OvAppleMusicAudioPlayer::setLooping(bool looping) {
  applePlayer_->setRepeatMode(looping ? OvAppleMusicSystemPlayer::RepeatOne : OvAppleMusicSystemPlayer::RepeatNone);
}

bool OvAppleMusicAudioPlayer::seekTo(double seconds) {
  // Remembering the target keeps a seek to 0 followed by a pause from looking like the end of a
  // song.
  prevPlaybackTime_ = seconds;
  applePlayer_->setCurrentPlaybackTime(seconds);
  if (callbacks_.seekPosition) callbacks_.seekPosition(callbacks_.params, millisecondsOf(seconds));
  return true;
}

void OvAppleMusicAudioPlayer::setQueueShuffle(bool shuffle) {
  applePlayer_->setShuffleMode(shuffle ? OvAppleMusicSystemPlayer::ShuffleSongs : OvAppleMusicSystemPlayer::ShuffleOff);
}

void OvAppleMusicAudioPlayer::setQueueRepeatMode(int mode) {
  applePlayer_->setRepeatMode(mode == 2   ? OvAppleMusicSystemPlayer::RepeatAll
                              : mode == 1 ? OvAppleMusicSystemPlayer::RepeatOne
                                          : OvAppleMusicSystemPlayer::RepeatNone);
}

bool OvAppleMusicAudioPlayer::goNextQueue() {
  applePlayer_->skipToNextItem();
  return true;
}

bool OvAppleMusicAudioPlayer::goPrevQueue() {
  applePlayer_->skipToPreviousItem();
  return true;
}

uint64_t OvAppleMusicAudioPlayer::queueIndex() {
  // During a request the index asked for is reported, since the system player may still be on the
  // old queue; -1 means none was given.
  if (queueManager_ && queueManager_->isBusy() && queueManager_->currentQueueRequest()->requestingPlayIndex != -1)
    return uint64_t(queueManager_->currentQueueRequest()->requestingPlayIndex);
  return uint64_t(applePlayer_->indexOfNowPlayingItem());
}

void OvAppleMusicAudioPlayer::queueManagerWillChangeMusic(const platform::Url& url) {
  if (callbacks_.willChangePlayMusic) callbacks_.willChangePlayMusic(callbacks_.params, url);
}

void OvAppleMusicAudioPlayer::queueManagerDidChangeMusic(const platform::Url& url) {
  // Without this reset, the new song's position 0 after the old song's 180 would read as an end.
  prevPlaybackTime_ = 0;
  finishFlag_ = false;
  if (callbacks_.didChangePlayMusic) callbacks_.didChangePlayMusic(callbacks_.params, url);
}

void OvAppleMusicAudioPlayer::queueManagerFailedToChangeMusic(const platform::Url*) {
  if (isPlaying()) stop();
  if (callbacks_.errorOccer) callbacks_.errorOccer(callbacks_.params, kFailedQueueCode);
}

void OvAppleMusicAudioPlayer::systemPlayerPlaybackStateDidChange(OvAppleMusicSystemPlayer& player) {
  if (&player != applePlayer_.get()) return;  // another player's news
  const int state = player.playbackState();
  if (state == OvAppleMusicSystemPlayer::Playing) {
    if (callbacks_.changePlayState) callbacks_.changePlayState(callbacks_.params, 1);
    // Playing may be reported repeatedly; restarting keeps a single chain of ticks.
    stopTicking();
    startTicking();
    return;
  }
  if (state != OvAppleMusicSystemPlayer::Stopped && state != OvAppleMusicSystemPlayer::Paused) return;
  const bool busy = queueManager_ && queueManager_->isBusy();
  // A pause at 0 after a last known 183.2 s is an end; a pause at 42 s is not, unless a tick set
  // the flag. Stopped never counts, nor does a pause while the queue manager is busy.
  const bool finished = state == OvAppleMusicSystemPlayer::Paused &&
                        ((player.currentPlaybackTime() == 0 && prevPlaybackTime_ > 0) || finishFlag_) && !busy;
  if (callbacks_.changePlayState) callbacks_.changePlayState(callbacks_.params, 0);
  stopTicking();
  if (finished && callbacks_.finishPlaying) callbacks_.finishPlaying(callbacks_.params);
  finishFlag_ = false;
}

void OvAppleMusicAudioPlayer::timerSeek() {
  const double position = applePlayer_->currentPlaybackTime();
  // Must run before prevPlaybackTime_ is overwritten. In other repeat modes a return to 0 does not
  // set the flag.
  if (prevPlaybackTime_ > 0 && position == 0 && applePlayer_->repeatMode() == OvAppleMusicSystemPlayer::RepeatDefault)
    finishFlag_ = true;
  prevPlaybackTime_ = position;
  if (callbacks_.seekPosition) callbacks_.seekPosition(callbacks_.params, millisecondsOf(position));
  if (callbacks_.analyzeDSDData) {
    const char silence[1] = {0};
    callbacks_.analyzeDSDData(callbacks_.params, silence, 1, 1);
  }
}

void OvAppleMusicAudioPlayer::startTicking() {
  tickGeneration_ = ++lastGeneration_;
  scheduleTick(tickGeneration_);
}

// Each tick schedules the next. A tick left over from an earlier start carries an old generation
// and does nothing, and the weak pointer guards against a destroyed player. The generation is
// compared again after timerSeek because its callbacks may stop or restart the ticking.
void OvAppleMusicAudioPlayer::scheduleTick(uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  clock_.callAfter(kTickInterval, [this, alive, generation] {
    auto guard = alive.lock();
    if (!guard || !*guard || generation != tickGeneration_) return;
    timerSeek();
    if (generation == tickGeneration_) scheduleTick(generation);
  });
}
