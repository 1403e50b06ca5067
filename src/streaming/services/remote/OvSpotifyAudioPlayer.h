// The play controller's player for a queue of Spotify items: the service's own app plays them,
// driven through the remote manager. The queue becomes play, skip, seek, shuffle and repeat
// commands; the app's player state is polled every 0.2 s while a track plays and reported as
// track changes, play state and position. No sound passes through our engine here, so the
// format is the fixed 44.1 kHz, 16 bits, 2 channels.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "playback/control/MusicStreamingPlayer.h"
#include "streaming/services/OvSpotifyRemoteManager.h"

class SpotifySongListModel;

class OvSpotifyAudioPlayer final : public MusicStreamingPlayer, public OvSpotifyPlayerDelegate {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{200};
  static constexpr uint32_t kSamplingRate = 44100;
  // Where the app's "spotify:image:<id>" artwork identifiers are fetched from.
  static constexpr const char* kImageBaseUrl = "https://i.scdn.co/image/";

  // The shared remote manager and the steady clock unless given.
  explicit OvSpotifyAudioPlayer(std::shared_ptr<OvSpotifyRemoteManager> remote = nullptr,
                                platform::Clock* clock = nullptr);
  ~OvSpotifyAudioPlayer() override;

  void setDelegate(MusicStreamingPlayerDelegate* delegate) override { delegate_ = delegate; }
  bool setPlayQueue(const std::string& collectionId, const std::vector<platform::Url>& contentUrls,
                    int64_t playIndex) override;
  bool play() override;
  bool stop() override;
  bool pause() override;
  bool seekTo(double seconds) override;
  bool goNextQueue() override;
  bool goPrevQueue() override;
  void setQueueShuffle(bool shuffle) override;
  bool queueShuffle() const;
  void setQueueRepeatMode(int mode) override;
  int queueRepeatMode() const;
  int64_t indexInCollection() override;
  std::shared_ptr<BaseMediaItem> playingMediaItem() override;
  platform::Url dataSource() override;
  bool isPlaying() override { return isPlaying_; }
  double currentPosition() override { return currentPosition_; }
  double duration() override { return duration_; }
  double playbackTime() const { return 0; }
  uint32_t inputSamplingRate() override { return kSamplingRate; }
  uint32_t inputSamplingRatePCM() const { return kSamplingRate; }
  uint32_t inputBitCount() override { return 16; }
  uint32_t inputChannels() const { return 2; }
  uint32_t outputSamplingRate() override { return outputSamplingRate_; }
  int currentOutputMode() override { return 0; }
  const std::optional<SpotifyPlayerState>& playerState() const { return remote_->playerState(); }
  void close();

  const std::string& collectionId() const { return collectionId_; }
  int64_t playingIndex() const { return playingIndex_; }
  const std::string& playingUrl() const { return playingUrl_; }
  bool isPolling() const { return pollGeneration_ != 0; }

  void didPlayerStateChanged() override;
  void didFinishPlaying() override;

 private:
  void startPolling();
  void stopPolling();
  void schedulePoll(uint64_t generation);

  std::shared_ptr<OvSpotifyRemoteManager> remote_;
  platform::Clock& clock_;
  MusicStreamingPlayerDelegate* delegate_ = nullptr;
  std::string collectionId_;
  std::vector<platform::Url> originalContentUrls_;
  int64_t playingIndex_ = kNotFound;
  std::string playingUrl_;
  bool isPlaying_ = false;
  double currentPosition_ = 0;
  double duration_ = 0;
  uint32_t outputSamplingRate_ = kSamplingRate;
  // Non-zero while the poll runs; a tick of an older generation does nothing.
  uint64_t pollGeneration_ = 0;
  uint64_t lastGeneration_ = 0;
  std::shared_ptr<bool> alive_;
};
