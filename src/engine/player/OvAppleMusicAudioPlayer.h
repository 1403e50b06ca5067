// The streaming service's system-player stand-in. No such system player exists on this platform:
// single sources are refused (as the real player refuses them), and a queue is refused and reported
// through the error callback, which the facade turns into a queue-playing error for its delegate.
// Format queries answer the fixed values of that player.
#pragma once

#include "engine/player/OvAudioPlayerProtocol.h"

class OvAppleMusicAudioPlayer final : public OvAudioPlayerProtocol {
 public:
  static constexpr int kNotAvailableCode = -1;

  void close() override {}
  bool play() override { return false; }
  bool stop() override { return false; }
  bool pause() override { return false; }
  double currentPosition() override { return 0; }
  double duration() override { return 0; }
  bool isPlaying() override { return false; }
  void setLooping(bool) override {}
  bool looping() override { return false; }
  bool seekTo(double) override { return false; }
  bool setDataSource(const platform::Url&, platform::Error*) override { return false; }
  bool setNextDataSource(const platform::Url&, platform::Error*) override { return false; }
  bool setPlayQueue(const std::vector<platform::Url>& urls, int playIndex, platform::Error* error) override;
  bool goNextQueue() override { return false; }
  bool goPrevQueue() override { return false; }
  uint64_t queueIndex() override { return UINT64_MAX; }
  platform::Url dataSource() override { return {}; }
  platform::Url nextDataSource() override { return {}; }
  uint32_t inputSamplingRate() override { return 44100; }
  uint32_t inputBitCount() override { return 16; }
  uint32_t inputChannels() override { return 2; }
  uint32_t inputSamplingRatePCM() override { return 44100; }
  int currentOutputMode() override { return 0; }
  void setCallbacks(const OvAudioPlayerCallbacks* callbacks) override {
    callbacks_ = callbacks ? *callbacks : OvAudioPlayerCallbacks{};
  }
  bool queueShuffle() override { return false; }
  void setQueueShuffle(bool) override {}
  int queueRepeatMode() override { return 0; }
  void setQueueRepeatMode(int) override {}

 private:
  OvAudioPlayerCallbacks callbacks_;
};
