/*
 * Turns the play controller's notifications into pushes of the playing item to the companion. The
 * constructor registers three observers, and their handlers all end in updateCurrentPlayingItem(),
 * which builds a new item and hands it to the sender with the kind of change. Only the position
 * handler holds pushes back, by comparing the clock with the time of its last push.
 */
#include "extras/watch/WatchSenderManager.h"

#include "extras/watch/WatchAPIManager.h"
#include "extras/watch/WatchMessages.h"
#include "extras/watch/WatchResponderManager.h"
#include "platform/Value.h"
#include "playback/control/MusicPlayManager.h"

WatchSenderManager& WatchSenderManager::sharedManager() {
  static WatchSenderManager manager;
  return manager;
}

WatchSenderManager::WatchSenderManager() : WatchSenderManager(Environment()) {}

// The observers capture `this`, so the object must stay where it is for as long as the tokens in
// observers_ are held. The defaults are set first because the registration already uses the centre
// and a notification may need the other two functions.
WatchSenderManager::WatchSenderManager(Environment environment) : env_(std::move(environment)) {
  if (!env_.center) env_.center = &platform::NotificationCenter::defaultCenter();
  if (!env_.playingItem) env_.playingItem = [] { return WatchResponderManager::sharedManager().currentPlayingItem(); };
  if (!env_.now) env_.now = [] { return platform::Date::now().secondsSince1970; };
  observers_.push_back(env_.center->addObserver(MusicPlayManagerDidChangePlayingNotification, nullptr,
                                                [this](const platform::Notification& n) {
                                                  musicPlayManagerDidChangePlayingNotification(n);
                                                }));
  observers_.push_back(env_.center->addObserver(MusicPlayManagerDidChangeMusicNotification, nullptr,
                                                [this](const platform::Notification& n) {
                                                  musicPlayManagerDidChangeMusicNotification(n);
                                                }));
  observers_.push_back(env_.center->addObserver(MusicPlayManagerDidChangeSeekPositionNotification, nullptr,
                                                [this](const platform::Notification& n) {
                                                  musicPlayManagerDidChangeSeekPositionNotification(n);
                                                }));
}

void WatchSenderManager::updateCurrentPlayingItem(int32_t updateType) {
  auto& api = env_.api ? *env_.api : WatchAPIManager::shared();
  // Tested before the item is built, so an unsupported session costs no queries to the play
  // controller.
  if (!api.isSupported()) return;
  api.updatePlayingItemWithPlayingItem(env_.playingItem(), updateType);
}

void WatchSenderManager::musicPlayManagerDidChangePlayingNotification(const platform::Notification&) {
  updateCurrentPlayingItem(WatchUpdateTypePlaying);
}

void WatchSenderManager::musicPlayManagerDidChangeMusicNotification(const platform::Notification&) {
  updateCurrentPlayingItem(WatchUpdateTypeMusic);
}

// Song and playing-state pushes neither wait for this interval nor restart it. After a position
// push at 100.0 a notification at 100.3 is dropped, while one at 100.5 is sent because the
// comparison is strict. A dropped position is not sent later; the next notification brings a newer
// one.
void WatchSenderManager::musicPlayManagerDidChangeSeekPositionNotification(const platform::Notification&) {
  const double now = env_.now();
  if (now < lastSendSeekPositionTime_ + kSeekPositionIntervalSeconds) return;
  updateCurrentPlayingItem(WatchUpdateTypeSeekPosition);
  lastSendSeekPositionTime_ = now;
}
