// The system music player on this desktop, where the streaming service has none: a queue is
// kept but its preparation always fails (an error that is not worth retrying), so the queue
// manager clears it and the player reports the streaming-queue error. Nothing ever plays.
#pragma once

#include <vector>

#include "engine/player/applemusic/OvAppleMusicSystemPlayer.h"

class OvDesktopAppleMusicSystemPlayer final : public OvAppleMusicSystemPlayer {
 public:
  static constexpr const char* kErrorDomain = "OvAppleMusicSystemPlayerErrorDomain";
  static constexpr long kNotAvailableCode = 1;

  int playbackState() override { return Stopped; }
  int repeatMode() override { return repeatMode_; }
  void setRepeatMode(int mode) override { repeatMode_ = mode; }
  int shuffleMode() override { return shuffleMode_; }
  void setShuffleMode(int mode) override { shuffleMode_ = mode; }
  double currentPlaybackTime() override { return 0; }
  void setCurrentPlaybackTime(double) override {}
  bool hasNowPlayingItem() override { return false; }
  std::optional<double> nowPlayingItemDuration() override { return std::nullopt; }
  int64_t indexOfNowPlayingItem() override { return kNoIndex; }
  void setQueue(const OvAppleMusicStoreQueueDescriptor& descriptor) override { queue_ = descriptor; }
  bool isPreparedToPlay() override { return false; }
  void prepareToPlay(PrepareCompletion completion) override;
  void play() override {}
  void pause() override {}
  void stop() override {}
  void skipToNextItem() override {}
  void skipToPreviousItem() override {}
  void addObserver(OvAppleMusicSystemPlayerObserver*) override {}
  void removeObserver(OvAppleMusicSystemPlayerObserver*) override {}

  const OvAppleMusicStoreQueueDescriptor& queue() const { return queue_; }

 private:
  int repeatMode_ = RepeatDefault;
  int shuffleMode_ = ShuffleDefault;
  OvAppleMusicStoreQueueDescriptor queue_;
};
