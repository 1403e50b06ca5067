// Tells the audio session of the accessories the accessory manager lists, with the identity
// strings the output rules read (name, manufacturer, firmware and hardware revisions): the ones
// connected now at once, later ones as the manager posts their connection and disconnection. It
// starts the manager's watch. The posts arrive on the main thread; the listing at the start runs
// on the thread that makes the report.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/AudioSession.h"
#include "platform/NotificationCenter.h"
#include "platform/accessory/AccessoryManager.h"

namespace platform {

class AccessoryAudioReport {
 public:
  AccessoryAudioReport(AccessoryManager& accessories, AudioSession& session);
  ~AccessoryAudioReport() = default;
  AccessoryAudioReport(const AccessoryAudioReport&) = delete;
  AccessoryAudioReport& operator=(const AccessoryAudioReport&) = delete;

  static AudioAccessory audioAccessory(const Accessory& accessory);

 private:
  void connected(const Accessory& accessory);
  void disconnected(uint64_t connectionID);

  AudioSession& session_;
  std::mutex mutex_;  // guards reported_; held while the session is told, so reports keep their order
  // By connection id: the listing at the start and the posts queued before it tell the same
  // connection twice.
  std::map<uint64_t, AudioAccessory> reported_;
  ObserverToken connectObserver_;
  ObserverToken disconnectObserver_;
};

}  // namespace platform
