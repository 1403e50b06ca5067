#pragma once
// The fake Wi-Fi storage device on this machine for the checks in real windows that use one.

#include <cstdint>
#include <memory>
#include <string>

#include "WindowCheck.h"
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "platform/UserDefaults.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/wireless/DMProtocolWrapper.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "wifidisk/transport/WifiDiskConfig.h"

namespace windowcheck {

// The fake device called `name`, its HTTP service on a free port, answering discovery on a UDP
// port free a moment ago; the program's preferences lead it to the device's address and ports.
inline std::unique_ptr<FakeWifiDisk> nearbyWifiDisk(const std::string& name) {
  const uint16_t phonePort = freeUdpPort();
  FakeWifiDisk::Options options;
  options.httpPort = 0;
  options.phonePort = phonePort;
  auto fake = std::make_unique<FakeWifiDisk>(options);
  fake->setDetails({{"device_name", name}, {"mac", "02:00:00:00:00:02"}, {"device_id", "FAKE-0001"},
                    {"p2pUuid", "p2p-0001"}, {"port", int(fake->commandPort())}, {"suppServ", 7},
                    {"miscellaneous", "none"}, {"type", 1}});
  auto& defaults = platform::UserDefaults::standard();
  defaults.setString(fake->address(), DMProtocolWrapper::kBroadcastAddressKey);
  defaults.setInteger(fake->discoveryPort(), kWifiDiskDeviceDiscoveryPortKey);
  defaults.setInteger(fake->commandPort(), kWifiDiskDeviceCommandPortKey);
  defaults.setInteger(phonePort, kWifiDiskPhoneDiscoveryPortKey);
  defaults.setInteger(0, kWifiDiskPhoneStatusPortKey);
  defaults.setInteger(fake->httpPort(), OvWirelessStorageFileManager::kDeviceHttpPortKey);
  defaults.synchronize();
  return fake;
}

// Whether the running program found the device (waited for); it looks once its window is the
// active one.
inline bool programFoundWifiDisk() {
  return waitFor([] {
    auto storage = AppStorageFileManager::installed();
    return storage && storage->isDiscoveredWirelessStorage();
  });
}

}  // namespace windowcheck
