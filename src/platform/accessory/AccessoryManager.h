// The accessories connected to this machine: serial devices that udev reports and the protocol
// table knows, the devices $ORVALO_ACCESSORIES names, and what further sources (the Bluetooth
// stack's serial channels) report. A watch thread follows udev's add and
// remove events, and a named device's hang-up and its path's coming back, and the manager posts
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

// Where a source of accessories reports them; callable from any thread.
class AccessorySink {
 public:
  virtual ~AccessorySink() = default;
  virtual void accessoryConnected(Accessory accessory) = 0;
  // The accessory at this device path went.
  virtual void accessoryDisconnected(const std::string& devicePath) = 0;
};

// A source of accessories beside udev, registered by a layer above the platform (the Bluetooth
// stack's client needs the bus library the platform does not link). start() reports what is
// connected now and what comes later until stop(), which waits until no report is running.
class AccessorySource {
 public:
  virtual ~AccessorySource() = default;
  virtual void start(AccessorySink& sink) = 0;
  virtual void stop() = 0;
};

class AccessoryManager {
 public:
  struct Options {
    AccessoryProtocolTable table;
    std::string environment;  // the value of $ORVALO_ACCESSORIES
    bool watchUdev = true;
    NotificationCenter* center = nullptr;  // the default centre when null
    std::vector<std::shared_ptr<AccessorySource>> sources;
  };

  explicit AccessoryManager(Options options);
  ~AccessoryManager();
  AccessoryManager(const AccessoryManager&) = delete;
  AccessoryManager& operator=(const AccessoryManager&) = delete;

  // The process's manager: the shipped table with the user's own over it, $ORVALO_ACCESSORIES
  // and udev.
  static AccessoryManager& sharedAccessoryManager();
  // Why the shared manager left the user's table out (it said so on standard error); empty when
  // it took it or there is none.
  static std::string userTableRefusal();

  // The protocol table the manager matches devices with; further sources match with it too.
  const AccessoryProtocolTable& table() const { return options_.table; }

  // Starts watching (and lists what is connected now); stops it. Both may be called again.
  void registerForLocalNotifications();
  void unregisterForLocalNotifications();

  // A source whose accessories join the list; started now when watching.
  void addSource(std::shared_ptr<AccessorySource> source);

  std::vector<Accessory> connectedAccessories() const;
  // Where the manager posts its notifications.
  NotificationCenter& notificationCenter() const;
  // The connected accessories that declare `protocol`, compared as whole strings.
  std::vector<Accessory> connectedAccessoriesSupporting(const std::string& protocol) const;

 private:
  struct Watch;
  Options options_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace platform
