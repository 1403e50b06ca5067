// The add and remove decisions for Bluetooth serial-port accessories, apart from the bus that
// reports them: the Bluetooth stack tells of devices (their address, names, offered service UUIDs
// and whether they are connected) and of the serial channels it opens to them; the tracker asks
// for a channel to a connected device that offers a service of the protocol table, makes an
// accessory of a channel, and drops it when the channel is released or the device disconnects or
// goes. One channel per device; a device is matched by the services it offers itself, or by its
// name (then through the serial-port service; an entry with no protocol makes the connected device
// itself the accessory, with no channel).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessory/Accessory.h"
#include "platform/accessory/AccessoryProtocolTable.h"

namespace platform {

// What the stack says of a device; a field not given in an update keeps its value.
struct BluetoothDeviceUpdate {
  std::optional<std::string> address;
  std::optional<std::string> name;
  std::optional<std::string> alias;
  std::optional<std::vector<std::string>> uuids;
  std::optional<bool> connected;
};

class BluetoothAccessoryTracker {
 public:
  struct Actions {
    // Ask the stack for a channel of `service` to the device at `devicePath`.
    std::function<void(const std::string& devicePath, const std::string& service)> connectProfile;
    std::function<void(Accessory)> connected;
    std::function<void(const std::string& devicePath)> disconnected;
  };

  BluetoothAccessoryTracker(AccessoryProtocolTable table, Actions actions);

  void deviceChanged(const std::string& devicePath, const BluetoothDeviceUpdate& update);
  void deviceRemoved(const std::string& devicePath);
  // A channel the stack opened for `service`; false (and the channel is dropped) when it is not
  // for a known, connected device that offers that service of the table.
  bool channelOpened(const std::string& devicePath, const std::string& service,
                     std::shared_ptr<const AccessoryChannel> channel);
  void channelReleased(const std::string& devicePath);
  // A request for a channel failed: the next connection of the device asks again.
  void connectFailed(const std::string& devicePath);
  // The stack went away: every device and its accessory with it.
  void reset();

 private:
  struct Device {
    std::string address, name, alias;
    std::vector<std::string> uuids;  // canonical
    bool connected = false;
    bool requested = false;
    bool hasAccessory = false;
  };
  const AccessoryProtocolTable::BluetoothEntry* offeredEntry(const Device& d) const;
  static const std::string& deviceName(const Device& d);
  static Accessory accessoryOf(const std::string& path, const Device& d, const AccessoryProtocolTable::BluetoothEntry& entry);
  void evaluate(const std::string& path, Device& d);
  void drop(const std::string& path, Device& d);

  AccessoryProtocolTable table_;
  Actions actions_;
  std::map<std::string, Device> devices_;
};

}  // namespace platform
