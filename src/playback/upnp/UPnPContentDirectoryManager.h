// The media servers among the discovered devices: a device type containing "MediaServer" and
// a "ContentDirectory" service.
#pragma once

#include "playback/upnp/UPnPSpecificDeviceManager.h"

inline constexpr const char* UPnPContentDirectoryDeviceDidChangeNotification =
    "UPnPContentDirectoryDeviceDidChangeNotification";

class UPnPContentDirectoryManager : public UPnPSpecificDeviceManager {
 public:
  using UPnPSpecificDeviceManager::UPnPSpecificDeviceManager;
  static UPnPContentDirectoryManager& sharedManager();

 protected:
  bool reloadDevices(const DeviceList& devices) override;
  std::string deviceDidChangeNotificationName() const override {
    return UPnPContentDirectoryDeviceDidChangeNotification;
  }
};
