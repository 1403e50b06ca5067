/*
 * Forwards accessory connections and disconnections from the manager's notifications to the audio
 * session. The constructor's listing and the observers both go through the same map under one
 * lock, which drops repeats.
 */
#include "platform/accessory/AccessoryAudioReport.h"

#include <any>

namespace platform {

namespace {

const Accessory* accessoryOf(const Notification& n) {
  const auto it = n.userObjects.find(kAccessoryKey);
  // The pointer form of any_cast gives null instead of throwing when the object has another type.
  return it == n.userObjects.end() ? nullptr : std::any_cast<Accessory>(&it->second);
}

}  // namespace

AccessoryAudioReport::AccessoryAudioReport(AccessoryManager& accessories, AudioSession& session)
    : session_(session) {
  NotificationCenter& center = accessories.notificationCenter();
  connectObserver_ = center.addObserver(kAccessoryDidConnectNotification, &accessories, [this](const Notification& n) {
    if (const Accessory* a = accessoryOf(n)) connected(*a);
  });
  disconnectObserver_ =
      center.addObserver(kAccessoryDidDisconnectNotification, &accessories, [this](const Notification& n) {
        if (const Accessory* a = accessoryOf(n)) disconnected(a->connectionID);
      });
  accessories.registerForLocalNotifications();
  // Listed only after the observers are in place, so a connection made in between is not missed.
  for (const Accessory& a : accessories.connectedAccessories()) connected(a);
}

AudioAccessory AccessoryAudioReport::audioAccessory(const Accessory& accessory) {
  return {accessory.name, accessory.manufacturer, accessory.firmwareRevision, accessory.hardwareRevision};
}

void AccessoryAudioReport::connected(const Accessory& accessory) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone, so a second report of the same id stops here.
  if (!reported_.emplace(accessory.connectionID, audioAccessory(accessory)).second) return;
  session_.accessoryDidConnect(reported_.at(accessory.connectionID));
}

void AccessoryAudioReport::disconnected(uint64_t connectionID) {
  std::lock_guard lock(mutex_);
  const auto it = reported_.find(connectionID);
  if (it == reported_.end()) return;
  // Copied because erasing the entry destroys the string, and the session is told by name.
  const std::string name = it->second.name;
  reported_.erase(it);
  session_.accessoryDidDisconnect(name);
}

}  // namespace platform
