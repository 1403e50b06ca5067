/*
 * Keeps one record per device path and turns device reports and opened channels into paired
 * connected and disconnected actions. An update is merged into the record and then evaluated,
 * which may ask for a channel, announce an accessory that needs none, or drop the current one. An
 * opened channel is checked against the record and the table before it becomes an accessory.
 * Removal always goes through drop, whose flag keeps a disconnected action from being sent without
 * an accessory. No lock is taken, so calls must not overlap.
 */
#include "platform/accessory/BluetoothAccessoryTracker.h"

#include <algorithm>

namespace platform {

BluetoothAccessoryTracker::BluetoothAccessoryTracker(AccessoryProtocolTable table, Actions actions)
    : table_(std::move(table)), actions_(std::move(actions)) {}

const AccessoryProtocolTable::BluetoothEntry* BluetoothAccessoryTracker::offeredEntry(const Device& d) const {
  const auto offers = [&](const std::string& service) {
    return std::find(d.uuids.begin(), d.uuids.end(), service) != d.uuids.end();
  };
  // The table's order decides when a device offers two known services; a service known by its id
  // goes before the device's name.
  for (const auto& e : table_.bluetoothEntries())
    if (!e.service.empty() && offers(e.service)) return &e;
  const auto* named = table_.findBluetoothByName(deviceName(d));
  // An entry without protocols matches by name alone, since no channel will be opened; one with
  // protocols also needs the serial port among the device's offers.
  if (named && (named->protocols.empty() || offers(AccessoryProtocolTable::kSerialPortService))) return named;
  return nullptr;
}

const std::string& BluetoothAccessoryTracker::deviceName(const Device& d) { return d.name.empty() ? d.alias : d.name; }

Accessory BluetoothAccessoryTracker::accessoryOf(const std::string& path, const Device& d,
                                                 const AccessoryProtocolTable::BluetoothEntry& entry) {
  Accessory a;
  a.devicePath = path;
  a.protocolStrings = entry.protocols;
  a.modelNumber = d.name;
  // With no entry name, alias "Car" and name "X100", the accessory is called "Car" and its model
  // number is "X100".
  a.name = !entry.name.empty() ? entry.name : !d.alias.empty() ? d.alias : d.name;
  a.manufacturer = entry.manufacturer;
  a.serialNumber = d.address;
  return a;
}

void BluetoothAccessoryTracker::evaluate(const std::string& path, Device& d) {
  if (!d.connected) {
    drop(path, d);
    // Only a disconnect re-arms the request after a channel was released; until then evaluate
    // stays quiet.
    d.requested = false;
    return;
  }
  if (d.requested || d.hasAccessory) return;
  const auto* entry = offeredEntry(d);
  if (!entry) return;
  if (entry->protocols.empty()) {
    // Nothing to speak to: the device is the accessory while it is connected.
    d.hasAccessory = true;
    if (actions_.connected) actions_.connected(accessoryOf(path, d, *entry));
    return;
  }
  // Set before the action runs, because the action may report connectFailed before it returns, and
  // that must be able to clear the flag.
  d.requested = true;
  if (actions_.connectProfile)
    actions_.connectProfile(path, entry->service.empty() ? AccessoryProtocolTable::kSerialPortService : entry->service);
}

void BluetoothAccessoryTracker::drop(const std::string& path, Device& d) {
  if (!d.hasAccessory) return;
  d.hasAccessory = false;
  if (actions_.disconnected) actions_.disconnected(path);
}

void BluetoothAccessoryTracker::deviceChanged(const std::string& path, const BluetoothDeviceUpdate& u) {
  Device& d = devices_[path];
  if (u.address) d.address = *u.address;
  if (u.name) d.name = *u.name;
  if (u.alias) d.alias = *u.alias;
  if (u.uuids) {
    // A given list replaces the old one whole, so an empty list withdraws every offer.
    d.uuids.clear();
    for (const auto& uuid : *u.uuids) {
      std::string canonical = AccessoryProtocolTable::canonicalServiceUuid(uuid);
      if (!canonical.empty()) d.uuids.push_back(std::move(canonical));
    }
  }
  if (u.connected) d.connected = *u.connected;
  // Evaluated once all fields are merged, so services and connection state arriving together are
  // judged together.
  evaluate(path, d);
}

void BluetoothAccessoryTracker::deviceRemoved(const std::string& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) return;
  drop(path, it->second);
  devices_.erase(it);
}

bool BluetoothAccessoryTracker::channelOpened(const std::string& path, const std::string& service,
                                              std::shared_ptr<const AccessoryChannel> channel) {
  const auto it = devices_.find(path);
  const std::string canonical = AccessoryProtocolTable::canonicalServiceUuid(service);
  if (it == devices_.end() || canonical.empty() || !channel || !it->second.connected) return false;
  Device& d = it->second;
  if (std::find(d.uuids.begin(), d.uuids.end(), canonical) == d.uuids.end()) return false;
  const auto* entry = table_.findBluetooth(canonical);
  // The serial port may have no entry of its own; the device's name then picks one, provided it
  // has protocols to speak over the channel.
  if (!entry && canonical == AccessoryProtocolTable::kSerialPortService) {
    entry = table_.findBluetoothByName(deviceName(d));
    if (entry && entry->protocols.empty()) entry = nullptr;
  }
  if (!entry) return false;
  // A new channel to the same device replaces the old one.
  drop(path, d);
  // Also covers a channel that evaluate never asked for, so its release does not trigger a
  // request.
  d.requested = true;
  d.hasAccessory = true;
  Accessory a = accessoryOf(path, d, *entry);
  a.channel = std::move(channel);
  if (actions_.connected) actions_.connected(std::move(a));
  return true;
}

void BluetoothAccessoryTracker::channelReleased(const std::string& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) return;
  drop(path, it->second);
}

void BluetoothAccessoryTracker::connectFailed(const std::string& path) {
  const auto it = devices_.find(path);
  // A failure reported while an accessory exists leaves the flag set.
  if (it != devices_.end() && !it->second.hasAccessory) it->second.requested = false;
}

void BluetoothAccessoryTracker::reset() {
  for (auto& [path, d] : devices_) drop(path, d);
  devices_.clear();
}

}  // namespace platform
