// The accessories connected to this machine: serial devices that udev reports and the protocol
// table knows, and the devices $ORVALO_ACCESSORIES names. A watch thread follows udev's add and
// remove events (and the hang-up of a named device) and the manager posts
// "AccessoryDidConnectNotification" and "AccessoryDidDisconnectNotification" on the main queue,
// with the accessory under "Accessory" in the user objects and its connection id under
// "AccessoryConnectionID" in the user info.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/accessory/Accessory.h"
#include "platform/accessory/AccessoryProtocolTable.h"

namespace platform {

inline constexpr const char* kAccessoryDidConnectNotification = "AccessoryDidConnectNotification";
inline constexpr const char* kAccessoryDidDisconnectNotification = "AccessoryDidDisconnectNotification";
inline constexpr const char* kAccessoryKey = "Accessory";
inline constexpr const char* kAccessoryConnectionIDKey = "AccessoryConnectionID";

class AccessoryManager {
 public:
  struct Options {
    AccessoryProtocolTable table;
    std::string environment;  // the value of $ORVALO_ACCESSORIES
    bool watchUdev = true;
    NotificationCenter* center = nullptr;  // the default centre when null
  };

  explicit AccessoryManager(Options options);
  ~AccessoryManager();
  AccessoryManager(const AccessoryManager&) = delete;
  AccessoryManager& operator=(const AccessoryManager&) = delete;

  // The process's manager: the shipped table, $ORVALO_ACCESSORIES and udev.
  static AccessoryManager& sharedAccessoryManager();

  // Starts watching (and lists what is connected now); stops it. Both may be called again.
  void registerForLocalNotifications();
  void unregisterForLocalNotifications();

  std::vector<Accessory> connectedAccessories() const;
  // The connected accessories that declare `protocol`, compared as whole strings.
  std::vector<Accessory> connectedAccessoriesSupporting(const std::string& protocol) const;

 private:
  struct Watch;
  Options options_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace platform
