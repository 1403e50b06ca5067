/*
 * Passes each session call straight to the Wi-Fi back-end given at construction, with no state,
 * cache or lock of its own. Several sessions over one back-end are therefore interchangeable, and
 * the back-end must outlive them because only a reference is kept. The device name is the one
 * answer that is reshaped on the way.
 */
#include "storage/manager/WirelessStorageSession.h"

#include "storage/wireless/OvWirelessStorageFileManager.h"

bool WirelessStorageSession::isDiscovered() const { return files_.isDiscovered(); }
bool WirelessStorageSession::isOpened() const { return files_.isOpened(); }
bool WirelessStorageSession::open() { return files_.openWirelessStorageWithError(); }
void WirelessStorageSession::close() { files_.closeWirelessStorage(); }

std::optional<std::string> WirelessStorageSession::deviceName() const {
  const std::string& name = files_.wirelessStorageDeviceName();
  // An empty name becomes nullopt, so callers need no check for an empty string. Any other name is
  // copied, and the result no longer depends on the back-end's own string.
  return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

uint64_t WirelessStorageSession::totalDiskSpace() { return files_.totalDiskSpace(); }
uint64_t WirelessStorageSession::freeDiskSpace() { return files_.freeDiskSpace(); }
std::string WirelessStorageSession::wifiPassword() { return files_.wifiPassword(); }
bool WirelessStorageSession::setWifiPassword(const std::string& password) { return files_.setWifiPassword(password); }
std::optional<OvAccessPointInfo> WirelessStorageSession::accessPoint() { return files_.accessPoint(); }

std::optional<std::vector<OvAccessPointInfo>> WirelessStorageSession::remoteAccessPointList() {
  return files_.remoteAccessPointListWithError();
}

bool WirelessStorageSession::setAccessPoint(const OvAccessPointInfo& info, const std::string& password) {
  return files_.setAccessPoint(info, password);
}

bool WirelessStorageSession::setAccessPointWithSSID(const std::string& ssid, const std::string& encryptType,
                                                    const std::string& password) {
  return files_.setAccessPointWithSSID(ssid, encryptType, password);
}
