// The control point of the UPnP stack: it searches the network (SSDP M-SEARCH), follows the
// devices' alive and byebye announcements, downloads their descriptions and keeps the list of
// devices it knows, each until its announced lifetime (CACHE-CONTROL max-age) runs out. Its
// delegate hears of devices added, updated, removed (byebye) and invalid (expired), by UDN,
// on the stack's own threads.
#pragma once

#include <memory>
#include <string>

#include "playback/upnp/stack/UPnPStackDevice.h"

class UPnPControlPoint;

class UPnPControlPointDelegate {
 public:
  virtual ~UPnPControlPointDelegate() = default;
  virtual void controlPointDeviceAdded(UPnPControlPoint& controlPoint, const std::string& udn) = 0;
  virtual void controlPointDeviceUpdated(UPnPControlPoint& controlPoint, const std::string& udn) = 0;
  virtual void controlPointDeviceRemoved(UPnPControlPoint& controlPoint, const std::string& udn) = 0;
  virtual void controlPointDeviceInvalid(UPnPControlPoint& controlPoint, const std::string& udn) = 0;
};

class UPnPControlPoint {
 public:
  static constexpr const char* kRootDeviceSearchTarget = "upnp:rootdevice";

  virtual ~UPnPControlPoint() = default;
  // Once setDelegate has returned, the previous delegate is not called again.
  virtual void setDelegate(UPnPControlPointDelegate* delegate) = 0;
  // The plain search (search target "upnp:rootdevice").
  virtual void search() = 0;
  virtual void searchWithST(const std::string& searchTarget) = 0;
  // The device of a UDN; none for an empty or unknown UDN.
  virtual std::shared_ptr<UPnPStackDevice> deviceForUDN(const std::string& udn) = 0;
  // Stops searching and following announcements; actions of its devices fail from then on.
  virtual void stop() = 0;
};

// Makes control points; a control point comes started, or not at all.
class UPnPStack {
 public:
  virtual ~UPnPStack() = default;
  virtual std::unique_ptr<UPnPControlPoint> createControlPoint() = 0;
};

// The UDN of a stack device; none for no device.
inline std::string UPnPUDNOfDevice(const UPnPStackDevice* device) {
  return device ? device->description().udn : std::string();
}
