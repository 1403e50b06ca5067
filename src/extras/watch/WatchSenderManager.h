// Keeps the watch companion informed without being asked: on the play controller's song,
// playing-state and position notifications it pushes the playing item, tagged with what
// changed. Position pushes are throttled to one per half second; what falls inside is dropped,
// and the time of the last push moves even when the push failed.
#pragma once

#include <functional>
#include <vector>

#include "extras/watch/WatchPayloadItems.h"
#include "platform/NotificationCenter.h"

class WatchAPIManager;

class WatchSenderManager {
 public:
  static constexpr double kSeekPositionIntervalSeconds = 0.5;

  struct Environment {
    platform::NotificationCenter* center = nullptr;  // default: the default centre
    WatchAPIManager* api = nullptr;                  // default: the shared sender
    std::function<PlayingItem()> playingItem;        // default: the shared responder manager's
    std::function<double()> now;                     // seconds since 1970; default: the system clock
  };

  static WatchSenderManager& sharedManager();
  WatchSenderManager();
  explicit WatchSenderManager(Environment environment);
  WatchSenderManager(const WatchSenderManager&) = delete;
  WatchSenderManager& operator=(const WatchSenderManager&) = delete;

  void updateCurrentPlayingItem(int32_t updateType);
  void musicPlayManagerDidChangePlayingNotification(const platform::Notification&);
  void musicPlayManagerDidChangeMusicNotification(const platform::Notification&);
  void musicPlayManagerDidChangeSeekPositionNotification(const platform::Notification&);

  double lastSendSeekPositionTime() const { return lastSendSeekPositionTime_; }
  void setLastSendSeekPositionTime(double seconds) { lastSendSeekPositionTime_ = seconds; }

 private:
  Environment env_;
  double lastSendSeekPositionTime_ = 0;
  std::vector<platform::ObserverToken> observers_;  // last: removed before the rest goes
};
