// The play controller's view of the streaming-service player (`OvSpotifyAudioPlayer`): the
// operations and reports it uses. No streaming service is reachable on this platform, so the
// controller makes one only through a factory that a program or a test installs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Url.h"
#include "platform/Value.h"

class BaseMediaItem;

class MusicStreamingPlayerDelegate {
 public:
  virtual ~MusicStreamingPlayerDelegate() = default;
  virtual void spotifyAudioPlayerDidFinishPlaying() {}
  virtual void spotifyAudioPlayerDidChangePlaying(bool playing) {}
  virtual void spotifyAudioPlayerDidChangeSeekPosition(double seconds) {}
  virtual void spotifyAudioPlayerWillChangeMusicURL(const platform::Url& url) {}
  virtual void spotifyAudioPlayerDidChangedMusicURL(const platform::Url& url) {}
  virtual void spotifyAudioPlayerDidUpdateAnalyzeDSDData(const platform::Array& data) {}
};

class MusicStreamingPlayer {
 public:
  // indexInCollection's "not found".
  static constexpr int64_t kNotFound = -1;

  virtual ~MusicStreamingPlayer() = default;
  virtual void setDelegate(MusicStreamingPlayerDelegate* delegate) = 0;
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual bool seekTo(double seconds) = 0;
  virtual bool isPlaying() = 0;
  virtual double currentPosition() = 0;
  virtual double duration() = 0;
  virtual uint32_t inputSamplingRate() = 0;
  virtual uint32_t inputBitCount() = 0;
  virtual uint32_t outputSamplingRate() = 0;
  virtual int currentOutputMode() = 0;
  virtual platform::Url dataSource() = 0;
  virtual std::shared_ptr<BaseMediaItem> playingMediaItem() = 0;
  virtual int64_t indexInCollection() = 0;
  virtual bool setPlayQueue(const std::string& parentDataSourceId, const std::vector<platform::Url>& contentUrls,
                            int64_t playIndex) = 0;
  virtual void setQueueShuffle(bool shuffle) = 0;
  virtual void setQueueRepeatMode(int mode) = 0;
  virtual bool goNextQueue() = 0;
  virtual bool goPrevQueue() = 0;
};
