#include "platform/accessory/BluetoothAccessoryTracker.h"

#include <algorithm>

namespace platform {

BluetoothAccessoryTracker::BluetoothAccessoryTracker(AccessoryProtocolTable table, Actions actions)
    : table_(std::move(table)), actions_(std::move(actions)) {}

const AccessoryProtocolTable::BluetoothEntry* BluetoothAccessoryTracker::offeredEntry(const Device& d) const {
  // The table's order decides when a device offers two known services.
  for (const auto& e : table_.bluetoothEntries())
    if (std::find(d.uuids.begin(), d.uuids.end(), e.service) != d.uuids.end()) return &e;
  return nullptr;
}

void BluetoothAccessoryTracker::evaluate(const std::string& path, Device& d) {
  if (!d.connected) {
    drop(path, d);
    d.requested = false;
    return;
  }
  if (d.requested || d.hasAccessory) return;
  if (const auto* entry = offeredEntry(d)) {
    d.requested = true;
    if (actions_.connectProfile) actions_.connectProfile(path, entry->service);
  }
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
    d.uuids.clear();
    for (const auto& uuid : *u.uuids) {
      std::string canonical = AccessoryProtocolTable::canonicalServiceUuid(uuid);
      if (!canonical.empty()) d.uuids.push_back(std::move(canonical));
    }
  }
  if (u.connected) d.connected = *u.connected;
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
  const auto* entry = table_.findBluetooth(canonical);
  if (it == devices_.end() || !entry || !channel || !it->second.connected) return false;
  Device& d = it->second;
  if (std::find(d.uuids.begin(), d.uuids.end(), canonical) == d.uuids.end()) return false;
  // A new channel to the same device replaces the old one.
  drop(path, d);
  d.requested = true;
  d.hasAccessory = true;
  Accessory a;
  a.devicePath = path;
  a.channel = std::move(channel);
  a.protocolStrings = entry->protocols;
  a.modelNumber = d.name;
  a.name = !entry->name.empty() ? entry->name : !d.alias.empty() ? d.alias : d.name;
  a.serialNumber = d.address;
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
  if (it != devices_.end() && !it->second.hasAccessory) it->second.requested = false;
}

void BluetoothAccessoryTracker::reset() {
  for (auto& [path, d] : devices_) drop(path, d);
  devices_.clear();
}

}  // namespace platform
