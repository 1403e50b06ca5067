// The network-renderer player (`DLNAAudioPlayer`) as the play controller drives it: operations
// forward to the player, and its `DLNAAudioPlayerDelegate` reports go on to the controller.
#pragma once

#include <memory>

#include "playback/control/MusicRendererPlayer.h"
#include "playback/renderer/DLNAAudioPlayer.h"

// The delegate base is private, so outside code cannot treat this object as a
// DLNAAudioPlayerDelegate; the conversion works inside the class, where the constructor registers
// it. The controller's side sees MusicRendererPlayer.
class DLNARendererPlayer : public MusicRendererPlayer, private DLNAAudioPlayerDelegate {
 public:
  // A player over the shared renderer list and HTTP server.
  DLNARendererPlayer();
  // Takes ownership of the player, which must not be null, and becomes its delegate, replacing the
  // one set before.
  explicit DLNARendererPlayer(std::unique_ptr<DLNAAudioPlayer> player);
  ~DLNARendererPlayer() override;

  // The reference is valid as long as this object lives. Calling setDelegate() on it directly
  // would cut the controller off from the reports, since they pass through this object.
  DLNAAudioPlayer& player() { return *player_; }

  // Swaps the receiver of forwarded reports and leaves the player's own delegate, this object, in
  // place. The next report goes to the new receiver; null silences them.
  void setDelegate(MusicRendererPlayerDelegate* delegate) override { delegate_ = delegate; }
  bool setDataSource(std::shared_ptr<BaseMediaItem> item) override { return player_->setDataSource(std::move(item)); }
  std::shared_ptr<BaseMediaItem> dataSource() override { return player_->dataSource(); }
  void setUdn(const std::optional<std::string>& udn) override { player_->setUdn(udn); }
  bool play() override { return player_->play(); }
  bool pause() override { return player_->pause(); }
  // Not a plain forward like its neighbours: the player's completion also takes the player as an
  // argument, so the caller's has to be adapted.
  bool stop(StopCompletion completion) override;
  bool seekTo(double seconds) override { return player_->seekTo(seconds); }
  bool setVolume(uint64_t volume) override { return player_->setVolume(volume); }
  // The bool is not the level. A level comes as a report: for 30 the player calls
  // dlnaAudioPlayerDidReceiveVolume(player, 30) and the controller's delegate gets 30.
  bool volume() override { return player_->volume(); }
  uint64_t maxVolume() override { return player_->maxVolume(); }
  bool canSeek() override { return player_->canSeek(); }
  bool canChangeVolume() override { return player_->canChangeVolume(); }
  bool isPlaying() override { return player_->isPlaying(); }
  bool isProccessing() override { return player_->isProccessing(); }
  bool isLooping() override { return player_->isLooping(); }
  void setLooping(bool looping) override { player_->setLooping(looping); }
  double currentPosition() override { return player_->currentPosition(); }
  double duration() override { return player_->duration(); }
  int audioFormatType() override { return player_->audioFormatType(); }
  uint32_t inputSamplingRate() override { return player_->inputSamplingRate(); }
  uint32_t inputSamplingRatePCM() override { return player_->inputSamplingRatePCM(); }
  uint32_t inputBitCount() override { return player_->inputBitCount(); }
  bool isDSDPlaying() override { return player_->isDSDPlaying(); }
  int currentOutputMode() override { return player_->currentOutputMode(); }
  bool resumeInterrupted() override { return player_->resumeInterrupted(); }
  void setResumeInterrupted(bool resume) override { player_->setResumeInterrupted(resume); }
  void spotifyBecameActive() override { player_->spotifyBecameActive(); }

 private:
  // These overrides are private because the player calls them through its delegate interface;
  // nobody else should raise a report by hand.
  void dlnaAudioPlayerDidFinishPlaying(DLNAAudioPlayer&) override;
  void dlnaAudioPlayerDidFinishPlayingASong(DLNAAudioPlayer&) override;
  void dlnaAudioPlayerDidChangePlaying(DLNAAudioPlayer&, bool playing) override;
  void dlnaAudioPlayerDidChangeSeekPosition(DLNAAudioPlayer&, double seconds) override;
  void dlnaAudioPlayerWillChangeMusicURL(DLNAAudioPlayer&, const platform::Url& url) override;
  void dlnaAudioPlayerDidChangedMusicURL(DLNAAudioPlayer&, const platform::Url& url) override;
  void dlnaAudioPlayerDidUpdateAnalyzeData(DLNAAudioPlayer&, const std::vector<float>& input,
                                           const std::vector<float>& output) override;
  void dlnaAudioPlayerDidUpdateAnalyzeDSDData(DLNAAudioPlayer&, const platform::Array& data) override;
  // A question rather than a notification: the delegate's answer is returned to the player, so it
  // has to be ready when the call returns.
  std::shared_ptr<BaseMediaItem> nextPlayMediaItemForDLNAAudioPlayer(DLNAAudioPlayer&) override;
  void dlnaAudioPlayerDidChangeProccessing(DLNAAudioPlayer&, bool processing) override;
  void dlnaAudioPlayerDidOccurError(DLNAAudioPlayer&, const platform::Error* error) override;
  void dlnaAudioPlayerDidReceiveVolume(DLNAAudioPlayer&, uint64_t volume) override;
  void dlnaAudioPlayerDidChangeLoading(DLNAAudioPlayer&, bool loading) override;
  bool dlnaAudioPlayerDidLoadDataSource(DLNAAudioPlayer&) override;

  // Set once by the constructor and never replaced; the operations above dereference it without a
  // check.
  std::unique_ptr<DLNAAudioPlayer> player_;
  // Not owned: whoever sets it must clear it before the receiver is destroyed. It is a plain
  // pointer read without a lock, so setDelegate() must not run while another thread is delivering
  // a report.
  MusicRendererPlayerDelegate* delegate_ = nullptr;
};
