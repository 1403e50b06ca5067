// The player the facade forwards to for a queue of "applemusic" URLs: the system music player
// plays them, through the queue manager, and this player reports back through the engine's
// callback record (track changes, play state, a 0.2 s position tick, the end of a track, and
// error -2 when a queue cannot be played). On this desktop the system player is the stand-in
// that fails every queue; a program or test may install another through the factory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "engine/player/OvAudioPlayerProtocol.h"
#include "engine/player/applemusic/OvAppleMusicQueueManager2.h"
#include "engine/player/applemusic/OvAppleMusicSystemPlayer.h"
#include "platform/Clock.h"

class OvAppleMusicAudioPlayer final : public OvAudioPlayerProtocol,
                                      public OvAppleMusicQueueManagerDelegate2,
                                      public OvAppleMusicSystemPlayerObserver {
 public:
  // The error code of a queue that could not be played.
  static constexpr int kFailedQueueCode = -2;
  static constexpr std::chrono::milliseconds kTickInterval{200};

  struct Options {
    std::shared_ptr<OvAppleMusicSystemPlayer> systemPlayer;  // the factory's when none
    platform::Clock* clock = nullptr;                        // the steady clock when none
    uint32_t outputSamplingRate = 0;                         // the audio session's when 0
  };
  using SystemPlayerFactory = std::function<std::shared_ptr<OvAppleMusicSystemPlayer>()>;
  // The system player new players take; the desktop stand-in when none is installed.
  static void setSystemPlayerFactory(SystemPlayerFactory factory);

  OvAppleMusicAudioPlayer() : OvAppleMusicAudioPlayer(Options{}) {}
  explicit OvAppleMusicAudioPlayer(Options options);
  ~OvAppleMusicAudioPlayer() override;

  void close() override;
  bool play() override;
  bool stop() override;
  bool pause() override;
  double currentPosition() override { return applePlayer_->currentPlaybackTime(); }
  double duration() override { return queueManager_ ? queueManager_->duration() : 0; }
  bool isPlaying() override;
  void setLooping(bool looping) override;
  bool looping() override { return applePlayer_->repeatMode() == OvAppleMusicSystemPlayer::RepeatOne; }
  bool seekTo(double seconds) override;
  bool setDataSource(const platform::Url&, platform::Error*) override { return false; }
  bool setNextDataSource(const platform::Url&, platform::Error*) override { return false; }
  bool setPlayQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error) override;
  bool goNextQueue() override;
  bool goPrevQueue() override;
  uint64_t queueIndex() override;
  platform::Url dataSource() override { return queueManager_ ? queueManager_->dataSource() : platform::Url(); }
  platform::Url nextDataSource() override { return queueManager_ ? queueManager_->nextDataSource() : platform::Url(); }
  uint32_t inputSamplingRate() override { return 44100; }
  uint32_t inputBitCount() override { return 16; }
  uint32_t inputChannels() override { return 2; }
  uint32_t inputSamplingRatePCM() override { return 44100; }
  int currentOutputMode() override { return 0; }
  void setCallbacks(const OvAudioPlayerCallbacks* callbacks) override {
    callbacks_ = callbacks ? *callbacks : OvAudioPlayerCallbacks{};
  }
  bool queueShuffle() override { return applePlayer_->shuffleMode() == OvAppleMusicSystemPlayer::ShuffleSongs; }
  void setQueueShuffle(bool shuffle) override;
  int queueRepeatMode() override { return 0; }
  void setQueueRepeatMode(int mode) override;
  bool startRewind() { return false; }
  bool stopRewind() { return false; }
  bool startForward() { return false; }
  bool stopForward() { return false; }
  bool networkPlaying() const { return false; }
  bool DSDPlaying() const { return false; }
  bool fade() const { return false; }
  void setFade(bool) {}
  bool isAsyncLoading() const { return false; }
  double masterVolume() const { return 0; }
  void setMasterVolume(double) {}
  uint32_t outputSamplingRate() const { return outputSamplingRate_; }
  void applicationWillResignActive() {}
  void applicationDidBecomeActive() {}

  OvAppleMusicQueueManager2* queueManager() const { return queueManager_.get(); }
  OvAppleMusicSystemPlayer& applePlayer() const { return *applePlayer_; }
  bool isTicking() const { return tickGeneration_ != 0; }

  void queueManagerWillChangeMusic(const platform::Url& url) override;
  void queueManagerDidChangeMusic(const platform::Url& url) override;
  void queueManagerFailedToChangeMusic(const platform::Url* url) override;
  void systemPlayerPlaybackStateDidChange(OvAppleMusicSystemPlayer& player) override;
  // One 0.2 s tick.
  void timerSeek();

 private:
  void startTicking();
  void stopTicking() { tickGeneration_ = 0; }
  void scheduleTick(uint64_t generation);

  std::shared_ptr<OvAppleMusicSystemPlayer> applePlayer_;
  platform::Clock& clock_;
  std::unique_ptr<OvAppleMusicQueueManager2> queueManager_;
  OvAudioPlayerCallbacks callbacks_;
  uint32_t outputSamplingRate_ = 44100;
  double prevPlaybackTime_ = 0;
  bool finishFlag_ = false;
  bool observing_ = false;
  uint64_t tickGeneration_ = 0;
  uint64_t lastGeneration_ = 0;
  std::shared_ptr<bool> alive_;
};
