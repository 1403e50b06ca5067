// The security of an access point the Wi-Fi storage device joins (WifiEncryptType), with its
// label key and the name the device uses for it; the signal image of a strength; and the rows
// of the network list made from the device's scan and the network it has joined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/wireless/OvAccessPointInfo.h"

enum WifiEncryptType : int64_t {
  WifiEncryptTypeNone = 0,
  WifiEncryptTypeWEP = 1,
  WifiEncryptTypeWPA = 2,
  WifiEncryptTypeWPA2 = 3,
  WifiEncryptTypeWPAEnterprise = 4,
  WifiEncryptTypeWPA2Enterprise = 5,
};

namespace storageui {

// The label key of a type; empty above 5.
std::string wifiEncryptTypeLabelKey(int64_t type);
// The device's name of a type: "NONE", "WEP", "WPA-PSK", else "WPA/WPA2-PSK". A manual join
// sends this name, so an open network chosen by hand is joined as open.
std::string wifiEncryptTypeDeviceName(int64_t type);
// The first type whose device name matches; any other name reads as 3.
int64_t wifiEncryptTypeFromDeviceName(const std::string& name);
// "wifi_3" (−55 or more), "wifi_2" (to −70), "wifi_1" (to −85), else "wifi_0".
std::string wifiSignalImageName(int32_t signal);

struct WifiNetworkRow {
  int64_t type = 0;  // 0 the heading, 1 a network
  std::optional<OvAccessPointInfo> data;
};
// The heading, then every seen network in the device's order but WEP ones; the joined network
// stands in for its scan entry. No rows when the scan gave no list.
std::vector<WifiNetworkRow> wifiNetworkRows(const std::optional<std::vector<OvAccessPointInfo>>& seen,
                                            const std::optional<OvAccessPointInfo>& joined);

}  // namespace storageui
