/*
 * Builds the shared manager over the shared device manager on first use and gives the base class
 * its media server criteria.
 */
#include "playback/upnp/UPnPContentDirectoryManager.h"

UPnPContentDirectoryManager& UPnPContentDirectoryManager::sharedManager() {
  static UPnPContentDirectoryManager manager(UPnPDeviceManager::sharedManager());
  return manager;
}

bool UPnPContentDirectoryManager::reloadDevices(const DeviceList& devices) {
  return reloadDevicesOfKind(devices, "MediaServer", "ContentDirectory");
}
