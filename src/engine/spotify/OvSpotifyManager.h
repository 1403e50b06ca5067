// The single driver of the streaming service's playback SDK: set-up with a client id, a token and
// the engine's audio-controller callbacks; play, stop, seek, looping and the gapless next track;
// the SDK's events turned into the engine's registered callbacks; and a restart that rebuilds the
// SDK's graph (the engine asks for one when its equaliser is switched) and resumes where it was.
// The engine reaches it only through OvSpotifyBridge. Main thread, except the audio controller's
// format report, which arrives on the SDK's audio thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/spotify/OvCustomAudioController.h"
#include "engine/spotify/OvPlaybackSdk.h"
#include "engine/spotify/OvSpotifyCallback.h"
#include "engine/spotify/OvSpotifyRequest.h"
#include "platform/Clock.h"

class OvSpotifyManager final : public OvPlaybackSdkDelegate,
                               public OvSpotifyRequestDelegate,
                               public OvCustomAudioControllerDelegate {
 public:
  static constexpr uint64_t kDiskCacheBytes = 67108864;  // 64 MiB
  static constexpr const char* kErrorDomain = "OvSpotifyManagerErrorDomain";

  static OvSpotifyManager& sharedManager();
  // The SDK comes from `sdk` at set-up (the shared one when empty); the steady clock unless given.
  explicit OvSpotifyManager(std::function<std::shared_ptr<OvPlaybackSdk>()> sdk = {}, platform::Clock* clock = nullptr);
  ~OvSpotifyManager() override;
  OvSpotifyManager(const OvSpotifyManager&) = delete;
  OvSpotifyManager& operator=(const OvSpotifyManager&) = delete;

  bool setupWithClientID(const std::string& clientId, const std::string& token, CallbackStruct callback, void* param,
                         platform::Error* error);
  bool closeWithError(platform::Error* error);
  void play();
  void stop();
  void pause() { stop(); }
  void seekTo(double seconds);
  void setDataSourceAtUrl(const std::string& url);
  void setNextDataSourceAtUrl(const std::string& url);
  void reloadUrl(bool notify);
  bool restart();
  void restartSpotifyWithAutoStart(bool autoStart, double restartTime);
  void setLooping(bool looping);
  bool looping() const { return loopingValue_; }
  void sendFinishPlaying();
  void loginWithCallback(std::function<void(const std::optional<platform::Error>&)> completion);

  void addCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param);
  void addCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param);
  void addCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc func, void* param);
  void addCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc func, void* param);
  void addCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc func, void* param);
  void addCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc func, void* param);
  // Removal matters here: engines come and go while the shared manager stays.
  void removeCallbackWillChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param);
  void removeCallbackChangePlayMusic(OvSpotifyUrlCallbackFunc func, void* param);
  void removeCallbackChangePlayState(OvSpotifyPlayStateCallbackFunc func, void* param);
  void removeCallbackChangeFinishPlaying(OvSpotifyFinishCallbackFunc func, void* param);
  void removeCallbackChangeSeekPosition(OvSpotifySeekPositionCallbackFunc func, void* param);
  void removeCallbackChangeOutputSamplingrate(OvSpotifySamplingRateCallbackFunc func, void* param);

  bool isSetUp() const { return player_ != nullptr; }
  bool isPlaying() const { return player_ && player_->isPlaying(); }
  double duration() const { return player_ ? player_->currentTrackDuration() : 0; }
  double position() const { return player_ ? player_->position() : 0; }
  int32_t sampleRate() const { return lastSamplingRate_.load(); }
  int32_t bitCount() const { return lastBitCount_.load(); }
  int32_t channels() const { return lastChannels_.load(); }
  const std::optional<std::string>& playingURL() const { return playingURL_; }
  const std::optional<std::string>& lastPlayingURL() const { return lastPlayingURL_; }
  const std::optional<std::string>& nextPlayingURL() const { return nextPlayingURL_; }
  bool requireReloadNextMusic() const { return requireReloadNextMusic_; }
  double restartTime() const { return restartTime_; }
  bool playAfterLogin() const { return playAfterLogin_; }
  OvSpotifyRequest* spotifyRequest() const { return spotifyRequest_.get(); }

  // SDK events.
  void sdkDidReceiveError(const platform::Error& error) override;
  void sdkDidLogin() override { reloadUrl(false); }
  void sdkDidChangePosition(double seconds) override { sendSeekPosition(seconds); }
  void sdkDidSeekToPosition(double seconds) override { sendSeekPosition(seconds); }
  void sdkDidChangePlaybackStatus(bool playing) override;
  void sdkDidStartPlayingTrack(const std::string& uri) override;
  void sdkDidStopPlayingTrack(const std::string& uri) override;
  void requestDidStartPlayWithURL(const std::string& url, const std::optional<platform::Error>& error) override;
  void didUpdateSampleRate(int32_t sampleRate, int32_t channels, int32_t bitCount) override;

 private:
  void sendSeekPosition(double seconds);
  void sendPlayState(bool playing);
  void sendWillChange(const std::string& url);
  std::shared_ptr<OvCustomAudioController> makeAudioController();

  std::function<std::shared_ptr<OvPlaybackSdk>()> sdkSource_;
  platform::Clock& clock_;
  std::vector<OvSpotifyCallback<OvSpotifyUrlCallbackFunc>> willChangePlayMusic_, changePlayMusic_;
  std::vector<OvSpotifyCallback<OvSpotifyPlayStateCallbackFunc>> changePlayState_;
  std::vector<OvSpotifyCallback<OvSpotifyFinishCallbackFunc>> finishPlaying_;
  std::vector<OvSpotifyCallback<OvSpotifySeekPositionCallbackFunc>> seekPosition_;
  std::vector<OvSpotifyCallback<OvSpotifySamplingRateCallbackFunc>> changeOutputSamplingRate_;
  // The rate list is read on the SDK's audio thread.
  mutable std::mutex rateCallbacksMutex_;
  CallbackStruct audioControllerCallback_;
  void* audioControllerParam_ = nullptr;
  std::shared_ptr<OvPlaybackSdk> player_;
  std::shared_ptr<OvCustomAudioController> audioController_;
  std::unique_ptr<OvSpotifyRequest> spotifyRequest_;
  std::optional<std::string> playingURL_, lastPlayingURL_, nextPlayingURL_;
  bool playAfterLogin_ = false;
  bool loopingValue_ = false;
  bool requireReloadNextMusic_ = false;
  std::optional<std::string> clientId_;
  std::string token_;
  double restartTime_ = 0;
  std::atomic<int32_t> lastSamplingRate_{0}, lastBitCount_{0}, lastChannels_{0};
  std::shared_ptr<bool> alive_;
};
