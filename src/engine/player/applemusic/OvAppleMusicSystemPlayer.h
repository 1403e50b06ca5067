// The system's application music player that plays a streaming service's catalogue by store
// ids: a queue set from a store-queue description, prepared, then played, with its playback
// state, now-playing item, repeat and shuffle modes (the values of the system player's public
// enumerations). OvAppleMusicAudioPlayer and its queue manager drive one; the desktop back-end
// (OvDesktopAppleMusicSystemPlayer) stands in where no such player exists, and tests give a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

// A store queue: the store ids in order and the one to start with.
struct OvAppleMusicStoreQueueDescriptor {
  std::vector<std::string> storeIDs;
  std::optional<std::string> startItemID;
};

class OvAppleMusicSystemPlayer;

class OvAppleMusicSystemPlayerObserver {
 public:
  virtual ~OvAppleMusicSystemPlayerObserver() = default;
  virtual void systemPlayerPlaybackStateDidChange(OvAppleMusicSystemPlayer& player) {}
  virtual void systemPlayerNowPlayingItemDidChange(OvAppleMusicSystemPlayer& player) {}
};

class OvAppleMusicSystemPlayer {
 public:
  enum PlaybackState : int { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4, SeekingBackward = 5 };
  enum RepeatMode : int { RepeatDefault = 0, RepeatNone = 1, RepeatOne = 2, RepeatAll = 3 };
  enum ShuffleMode : int { ShuffleDefault = 0, ShuffleOff = 1, ShuffleSongs = 2 };
  // The preparation error that is worth another attempt.
  static constexpr long kRetryablePrepareErrorCode = 2;
  // The index when nothing is playing.
  static constexpr int64_t kNoIndex = INT64_MAX;

  using PrepareCompletion = std::function<void(const std::optional<platform::Error>& error)>;

  virtual ~OvAppleMusicSystemPlayer() = default;
  virtual int playbackState() = 0;
  virtual int repeatMode() = 0;
  virtual void setRepeatMode(int mode) = 0;
  virtual int shuffleMode() = 0;
  virtual void setShuffleMode(int mode) = 0;
  virtual double currentPlaybackTime() = 0;
  virtual void setCurrentPlaybackTime(double seconds) = 0;
  // The now-playing item: whether there is one, its duration (none when it has none) and its
  // index in the queue.
  virtual bool hasNowPlayingItem() = 0;
  virtual std::optional<double> nowPlayingItemDuration() = 0;
  virtual int64_t indexOfNowPlayingItem() = 0;
  virtual void setQueue(const OvAppleMusicStoreQueueDescriptor& descriptor) = 0;
  virtual bool isPreparedToPlay() = 0;
  // The completion may run on any thread.
  virtual void prepareToPlay(PrepareCompletion completion) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void skipToNextItem() = 0;
  virtual void skipToPreviousItem() = 0;
  // Observers are not owned; each hears both notifications on the main thread.
  virtual void addObserver(OvAppleMusicSystemPlayerObserver* observer) = 0;
  virtual void removeObserver(OvAppleMusicSystemPlayerObserver* observer) = 0;
};
