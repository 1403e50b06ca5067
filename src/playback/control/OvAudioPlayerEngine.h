// The engine's player (`OvAudioPlayer`) as the play controller drives it: every operation
// forwards to the player, and the player's delegate reports go on to the controller.
#pragma once

#include <atomic>
#include <memory>

#include "engine/player/OvAudioPlayer.h"
#include "playback/control/MusicPlayEngine.h"

// Posted (main thread) when a player starts to play to no sound card: the music goes on unheard.
inline constexpr const char* OvAudioPlayerEnginePlaysWithoutSoundCardNotification =
    "OvAudioPlayerEnginePlaysWithoutSoundCardNotification";

// Inherits the two delegate interfaces privately: the callbacks stay out of the public interface,
// yet members can still pass `this` to the player as its delegate. The player keeps that address,
// so the object must stay where it was made; the unique_ptr and atomic members see to this by
// ruling out copying and moving.
class OvAudioPlayerEngine : public MusicPlayEngine,
                            private OvAudioPlayerDelegate,
                            private OvAudioPlayerOfflineRenderDelegate {
 public:
  // A player on the current output device.
  OvAudioPlayerEngine();
  // Takes over a player made by the caller (a rate list or a device route of its own).
  explicit OvAudioPlayerEngine(std::unique_ptr<OvAudioPlayer> player);
  // Takes this object off the player as its delegate for both kinds of report before the player
  // itself is destroyed.
  ~OvAudioPlayerEngine() override;

  // Gives direct access for settings that the common interface lacks. The reference is good only
  // while this object lives, and setting another delegate through it would cut off the reports
  // forwarded here.
  OvAudioPlayer& player() { return *player_; }
  // A player has reported playing to no sound card (the output device manager tells whether
  // that still holds: the report comes once, when the output opens).
  static bool hasPlayedWithoutSoundCard();

  // Only swaps the pointer, since the player has reported to this object from construction on.
  // Null is allowed and drops the playback reports. The pointer is a plain one, so it must not
  // change while a report runs on another thread.
  void setDelegate(MusicPlayEngineDelegate* delegate) override { delegate_ = delegate; }
  // Separate from setDelegate(), so offline frames can go to a different receiver than playback
  // reports. Null also takes this object off the player's offline side.
  void setOfflineRenderDelegate(MusicPlayEngineDelegate* delegate) override;

  // As with the other operations here, the player's own result is handed back unchanged; the
  // change of state itself is told through the delegate reports.
  bool play() override { return player_->play(); }
  bool pause() override { return player_->pause(); }
  bool stop() override { return player_->stop(); }
  bool seekTo(double seconds) override { return player_->seekTo(seconds); }
  double currentPosition() override { return player_->currentPosition(); }
  double duration() override { return player_->duration(); }
  bool isPlaying() override { return player_->isPlaying(); }
  void setLooping(bool looping) override { player_->setLooping(looping); }
  bool looping() override { return player_->looping(); }
  bool startRewind() override { return player_->startRewind(); }
  bool stopRewind() override { return player_->stopRewind(); }
  bool startForward() override { return player_->startForward(); }
  bool stopForward() override { return player_->stopForward(); }
  // Not a plain forward: an invalid URL closes the current source and returns true.
  bool setDataSource(const platform::Url& url, platform::Error* error) override;
  // Unlike setDataSource(), an invalid URL is not caught here but goes to the player as it is. The
  // handler is moved on to the player; the delegate's audioPlayerDidFinishAsyncOpen comes by a
  // path of its own, so a caller using both must expect two notices.
  bool setDataSourceAsync(const platform::Url& url, platform::Error* error,
                          std::function<void(bool)> resultHandler) override {
    return player_->setDataSourceAsync(url, error, std::move(resultHandler));
  }
  // Takes a pointer so that a caller can pass no URL at all; null is handed on untested, and the
  // player decides what it means.
  bool setNextDataSource(const platform::Url* url, platform::Error* error) override {
    return player_->setNextDataSource(url, error);
  }
  bool setDataSourceQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error) override {
    return player_->setDataSourceQueue(urls, playIndex, error);
  }
  bool goNextQueue() override { return player_->goNextQueue(); }
  bool goPrevQueue() override { return player_->goPrevQueue(); }
  bool isAsyncLoading() override { return player_->isAsyncLoading(); }
  platform::Url dataSource() override { return player_->dataSource(); }
  uint32_t inputSamplingRate() override { return player_->inputSamplingRate(); }
  uint32_t inputBitCount() override { return player_->inputBitCount(); }
  uint32_t inputSamplingRatePCM() override { return player_->inputSamplingRatePCM(); }
  uint32_t outputSamplingRate() override { return player_->outputSamplingRate(); }
  int currentOutputMode() override { return player_->currentOutputMode(); }
  bool networkPlaying() override { return player_->networkPlaying(); }
  int audioFormatType() override { return player_->audioFormatType(); }
  bool DSDPlaying() override { return player_->DSDPlaying(); }
  bool queuePlaying() override { return player_->queuePlaying(); }
  uint64_t queueIndex() override { return player_->queueIndex(); }
  void setQueueShuffle(bool shuffle) override { player_->setQueueShuffle(shuffle); }
  void setQueueRepeatMode(int mode) override { player_->setQueueRepeatMode(mode); }
  void setFade(bool fade) override { player_->setFade(fade); }
  void setMasterVolume(float volume) override { player_->setMasterVolume(volume); }
  bool playShortSounds(OvShortSoundMixer::Chain sounds) override {
    // Goes past the player's transport straight to the engine's mixer, so the prompts are laid
    // over whatever plays. The result is true in all cases and says nothing about whether an
    // output is running to make them heard.
    player_->engine()->mixer().shortSounds().play(std::move(sounds));
    return true;
  }
  void setSurroundEnabled(bool enabled) override { player_->setSurroundEnabled(enabled); }
  void setSurroundSettings(const std::shared_ptr<OvSurroundSettings>& settings) override {
    player_->setSurroundSettings(settings);
  }
  void setEqualizerEnabled(bool enabled) override { player_->setEqualizerEnabled(enabled); }
  void setEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) override {
    player_->setEqualizerSettings(std::move(settings));
  }
  void setUpSamplingMode(OvUpSamplingMode mode) override { player_->setUpSamplingMode(mode); }
  void setMaxSamplingrate(uint32_t rateHz) override { player_->setMaxSamplingrate(rateHz); }
  void setDSDMode(OvDSDMode mode) override { player_->setDSDMode(mode); }
  void setDSDQualityMode(OvDSDQualityMode mode) override { player_->setDSDQualityMode(mode); }
  void setAnalyze(bool analyze) override { player_->setAnalyze(analyze); }
  void setResumeInterrupted(bool resume) override { player_->setResumeInterrupted(resume); }
  bool resumeInterrupted() override { return player_->resumeInterrupted(); }
  void spotifyBecameActive() override { player_->spotifyBecameActive(); }
  void setOfflineRenderEnabled(bool enabled) override { player_->setOfflineRenderEnabled(enabled); }
  void setOverrideFormatWithSamplingRate(uint32_t rateHz) override { player_->setOverrideFormatWithSamplingRate(rateHz); }
  void resetOverrideSamplingRate() override { player_->resetOverrideSamplingRate(); }

 private:
  // Private overrides, reached through the delegate interface the player holds. The player
  // argument is dropped on the way, because one engine object has just one player and the
  // controller's interface does not know the type.
  void audioPlayerDidFinishPlaying(OvAudioPlayer&) override;
  void audioPlayerDidFinishPlayingASong(OvAudioPlayer&) override;
  void audioPlayerDidChangePlaying(OvAudioPlayer&, bool playing) override;
  void audioPlayerDidChangeSeekPosition(OvAudioPlayer&, double seconds) override;
  void audioPlayerWillChangeMusicURL(OvAudioPlayer&, const platform::Url& url) override;
  void audioPlayerDidChangedMusicURL(OvAudioPlayer&, const platform::Url& url) override;
  void audioPlayerDidUpdateAnalyzeData(OvAudioPlayer&, const std::vector<float>& input,
                                       const std::vector<float>& output) override;
  void audioPlayerDidUpdateAnalyzeDSDData(OvAudioPlayer&, const platform::Array& data) override;
  void audioPlayerDidUpdateOutputSamplingrate(OvAudioPlayer&, uint32_t rateHz) override;
  void audioPlayerDidUpdateOutputMode(OvAudioPlayer&, int outputMode) override;
  void audioPlayerDecodeErrorDidOccur(OvAudioPlayer&, const platform::Error& error) override;
  void audioPlayerDidFinishedAsyncDataSource(OvAudioPlayer&, bool ok) override;
  // This report and the next do not reach delegate_: they concern the output device and are told
  // by notification and through the device manager.
  void audioPlayerPlaysWithoutSoundCard(OvAudioPlayer&, const platform::Error& error) override;
  void audioPlayerDidFallBackToSharedOutput(OvAudioPlayer&, const platform::Error& error) override;
  void audioPlayerQueuePlayingErrorDidOccur(OvAudioPlayer&, const platform::Error& error) override;
  // This report and the two after it go to offlineDelegate_, not to delegate_.
  void audioPlayerPreparedOfflineDataFrames(OvAudioPlayer&, uint32_t frames, OvAudioBufferList* dataList) override;
  void audioPlayerDidStart(OvAudioPlayer&) override;
  void audioPlayerDidStop(OvAudioPlayer&) override;

  // Owned and never replaced after construction. Being declared first, it is destroyed last, after
  // the two receiver pointers, which is why the destructor has to unhook it by hand.
  std::unique_ptr<OvAudioPlayer> player_;
  // Not owned: whoever sets it must clear it before the receiver goes away. Null until then, which
  // drops the reports.
  MusicPlayEngineDelegate* delegate_ = nullptr;
  // Read on the offline render thread.
  std::atomic<MusicPlayEngineDelegate*> offlineDelegate_{nullptr};
};
