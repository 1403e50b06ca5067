#include "playback/upnp/UPnPSpecificDeviceManager.h"

#include <algorithm>

UPnPSpecificDeviceManager::UPnPSpecificDeviceManager(UPnPDeviceManager& deviceManager)
    : deviceManager_(deviceManager) {
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      UPnPDevicesDidChangeNotification, nullptr,
      [this](const platform::Notification& notification) { UPnPDevicesDidChange(notification); });
}

size_t UPnPSpecificDeviceManager::numberOfDevices() {
  if (mutableDevices_.empty()) reloadDevices(deviceManager_.devices());
  return mutableDevices_.size();
}

std::shared_ptr<UPnPDevice> UPnPSpecificDeviceManager::deviceAtIndex(size_t index) {
  if (index >= numberOfDevices()) return nullptr;
  return mutableDevices_[index];
}

std::shared_ptr<UPnPDevice> UPnPSpecificDeviceManager::deviceOfUdn(const std::string& udn) {
  const size_t count = numberOfDevices();
  for (size_t i = 0; i < count; ++i) {
    if (mutableDevices_[i]->udn() == udn) return mutableDevices_[i];
  }
  return nullptr;
}

void UPnPSpecificDeviceManager::search() { deviceManager_.search(); }

void UPnPSpecificDeviceManager::research() {
  mutableDevices_.clear();
  deviceManager_.research();
}

bool UPnPSpecificDeviceManager::enabled() const { return deviceManager_.enabled(); }

void UPnPSpecificDeviceManager::setEnabled(bool enabled) { deviceManager_.setEnabled(enabled); }

bool UPnPSpecificDeviceManager::reloadDevices(const DeviceList&) { return false; }

bool UPnPSpecificDeviceManager::reloadDevicesOfKind(const DeviceList& devices, const std::string& deviceWord,
                                                    const std::string& serviceWord) {
  const DeviceList old = mutableDevices_;
  DeviceList fresh;
  for (const std::shared_ptr<UPnPDevice>& device : devices) {
    if (device->deviceType().find(deviceWord) == std::string::npos ||
        !device->serviceInfoOfServiceType(serviceWord)) {
      continue;
    }
    // A kept wrapper of the same stack device stays the object the screens hold.
    auto kept = std::find_if(mutableDevices_.begin(), mutableDevices_.end(),
                             [&](const auto& candidate) { return candidate->cObject() == device->cObject(); });
    if (kept != mutableDevices_.end()) {
      fresh.push_back(*kept);
      mutableDevices_.erase(kept);
    } else {
      fresh.push_back(device);
    }
  }
  // Unchanged only when every device is still wrapped by the same stack device: a device that
  // came back under its UDN with a new description (a restart on another port) must replace the
  // stale entry, whose actions would go to the old address.
  bool unchanged = !old.empty() && fresh.size() == old.size();
  for (size_t i = 0; unchanged && i < fresh.size(); ++i) {
    const std::string udn = fresh[i]->udn();
    unchanged = std::any_of(old.begin(), old.end(), [&](const auto& device) {
      return device->udn() == udn && device->cObject() == fresh[i]->cObject() && !device->isRemoved();
    });
  }
  if (unchanged) {
    mutableDevices_ = old;
    return false;
  }
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const auto& a, const auto& b) { return a->friendlyName() < b->friendlyName(); });
  mutableDevices_ = std::move(fresh);
  return true;
}

void UPnPSpecificDeviceManager::UPnPDevicesDidChange(const platform::Notification& notification) {
  // The device objects of the posted list are the posting manager's; a post of this name by
  // anything but the device manager this list follows carries none.
  if (notification.object != &deviceManager_) return;
  if (reloadDevices(deviceManager_.postedDevices())) {
    const std::string name = deviceDidChangeNotificationName();
    if (!name.empty()) platform::NotificationCenter::defaultCenter().post(name, this);
  }
}
