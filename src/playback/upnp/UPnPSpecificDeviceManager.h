// A filtered view of the discovered devices, kept on the main thread and sorted by friendly
// name: each subclass keeps the devices of one kind (renderers, media servers), re-filters
// whenever the device manager posts its list, keeps the objects it already held for devices
// that stay, and posts its own notification when its list changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "playback/upnp/UPnPDeviceManager.h"

class UPnPSpecificDeviceManager {
 public:
  using DeviceList = UPnPDeviceManager::DeviceList;

  explicit UPnPSpecificDeviceManager(UPnPDeviceManager& deviceManager);
  virtual ~UPnPSpecificDeviceManager() = default;
  UPnPSpecificDeviceManager(const UPnPSpecificDeviceManager&) = delete;
  UPnPSpecificDeviceManager& operator=(const UPnPSpecificDeviceManager&) = delete;

  // Reloads from the device manager first when nothing is kept.
  size_t numberOfDevices();
  std::shared_ptr<UPnPDevice> deviceAtIndex(size_t index);
  std::shared_ptr<UPnPDevice> deviceOfUdn(const std::string& udn);
  DeviceList devices() const { return mutableDevices_; }
  void search();
  void research();
  bool enabled() const;
  void setEnabled(bool enabled);

  void UPnPDevicesDidChange(const platform::Notification& notification);

 protected:
  // Re-filters from the device manager's list; true when the kept list changed.
  virtual bool reloadDevices(const DeviceList& devices);
  virtual std::string deviceDidChangeNotificationName() const { return {}; }
  // The filter of both subclasses: device type containing `deviceWord`, a service whose type
  // contains `serviceWord`.
  bool reloadDevicesOfKind(const DeviceList& devices, const std::string& deviceWord, const std::string& serviceWord);

  UPnPDeviceManager& deviceManager_;
  DeviceList mutableDevices_;

 private:
  platform::ObserverToken observer_;
};
