/*
 * Adapts an OvAudioPlayer to the DLNASoundlessPlayer interface. Calls go straight to the owned
 * player and hand back its results. Its callbacks arrive through OvAudioPlayerDelegate and are
 * passed on, without the player argument, to the delegate set from outside. The constructor and
 * destructor link and unlink the player and this object.
 */
#include "playback/renderer/DLNASoundlessPlayer.h"

#include "engine/player/OvAudioPlayer.h"

namespace {

// An OvAudioPlayer in silent mode: the engine opens and follows the source but plays silence.
class SilentAudioPlayer final : public DLNASoundlessPlayer, public OvAudioPlayerDelegate {
 public:
  // Hooking up in the constructor body means delegate_ is already null-initialised, so a callback
  // arriving before setDelegate is simply dropped.
  SilentAudioPlayer() {
    player_.setSilentMode(true);
    player_.setDelegate(this);
  }
  // player_ is destroyed after this body has run, so it is unhooked first and cannot call back
  // into an object that is being torn down.
  ~SilentAudioPlayer() override { player_.setDelegate(nullptr); }

  // The pointer is borrowed, not owned: the delegate must outlive this object or be replaced with
  // null before it goes.
  void setDelegate(DLNASoundlessPlayerDelegate* delegate) override { delegate_ = delegate; }
  // A null `url` closes the source and counts as success, leaving `error` untouched; otherwise the
  // player's own result and error are passed on.
  bool setDataSource(const platform::Url* url, platform::Error* error) override {
    if (!url) {
      player_.closeDataSource();
      return true;
    }
    return player_.setDataSource(*url, error);
  }
  bool setDataSourceAsync(const platform::Url& url, platform::Error* error,
                          std::function<void(bool)> resultHandler) override {
    return player_.setDataSourceAsync(url, error, std::move(resultHandler));
  }
  bool seekTo(double seconds) override { return player_.seekTo(seconds); }
  bool seekToAsync(double seconds, std::function<void(bool)> completedHandler) override {
    return player_.seekToAsync(seconds, std::move(completedHandler));
  }
  bool play() override { return player_.play(); }
  bool pause() override { return player_.pause(); }
  bool stop() override { return player_.stop(); }
  bool isPlaying() override { return player_.isPlaying(); }
  double duration() override { return player_.duration(); }
  int audioFormatType() override { return player_.audioFormatType(); }
  uint32_t inputSamplingRate() override { return player_.inputSamplingRate(); }
  uint32_t inputSamplingRatePCM() override { return player_.inputSamplingRatePCM(); }
  uint32_t inputBitCount() override { return player_.inputBitCount(); }
  bool DSDPlaying() override { return player_.DSDPlaying(); }
  int currentOutputMode() override { return player_.currentOutputMode(); }
  bool resumeInterrupted() override { return player_.resumeInterrupted(); }
  void setResumeInterrupted(bool resume) override { player_.setResumeInterrupted(resume); }
  void spotifyBecameActive() override { player_.spotifyBecameActive(); }

  // Like the callbacks below, this forwards synchronously, on whichever thread the player calls
  // from.
  void audioPlayerDidFinishPlaying(OvAudioPlayer&) override {
    if (delegate_) delegate_->soundlessPlayerDidFinishPlaying();
  }
  void audioPlayerDidFinishPlayingASong(OvAudioPlayer&) override {
    if (delegate_) delegate_->soundlessPlayerDidFinishPlayingASong();
  }
  void audioPlayerDidChangeSeekPosition(OvAudioPlayer&, double seconds) override {
    if (delegate_) delegate_->soundlessPlayerDidChangeSeekPosition(seconds);
  }
  void audioPlayerDidUpdateAnalyzeData(OvAudioPlayer&, const std::vector<float>& input,
                                       const std::vector<float>& output) override {
    if (delegate_) delegate_->soundlessPlayerDidUpdateAnalyzeData(input, output);
  }
  void audioPlayerDidUpdateAnalyzeDSDData(OvAudioPlayer&, const platform::Array& data) override {
    if (delegate_) delegate_->soundlessPlayerDidUpdateAnalyzeDSDData(data);
  }

 private:
  OvAudioPlayer player_;
  DLNASoundlessPlayerDelegate* delegate_ = nullptr;
};

}  // namespace

// The class is local to this file, so callers get it through this factory and own the result; the
// interface's virtual destructor lets them delete it through the base pointer.
std::unique_ptr<DLNASoundlessPlayer> DLNASoundlessPlayer::silentAudioPlayer() {
  return std::make_unique<SilentAudioPlayer>();
}
