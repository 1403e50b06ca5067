/*
 * Builds the shared manager over the shared device manager on first use and gives the base class
 * its renderer criteria.
 */
#include "playback/upnp/UPnPAVTransportManager.h"

UPnPAVTransportManager& UPnPAVTransportManager::sharedManager() {
  static UPnPAVTransportManager manager(UPnPDeviceManager::sharedManager());
  return manager;
}

bool UPnPAVTransportManager::reloadDevices(const DeviceList& devices) {
  return reloadDevicesOfKind(devices, "MediaRenderer", "AVTransport");
}
