// The network renderers among the discovered devices: a device type containing
// "MediaRenderer" and an "AVTransport" service.
#pragma once

#include "playback/upnp/UPnPSpecificDeviceManager.h"

inline constexpr const char* UPnPAVTransportDeviceDidChangeNotification = "UPnPAVTransportDeviceDidChangeNotification";

class UPnPAVTransportManager : public UPnPSpecificDeviceManager {
 public:
  using UPnPSpecificDeviceManager::UPnPSpecificDeviceManager;
  static UPnPAVTransportManager& sharedManager();

 protected:
  bool reloadDevices(const DeviceList& devices) override;
  std::string deviceDidChangeNotificationName() const override { return UPnPAVTransportDeviceDidChangeNotification; }
};
