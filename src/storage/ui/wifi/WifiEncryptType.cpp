/*
 * Maps security types to label keys and device names, signal strengths to image names, and a scan
 * to list rows. These are plain functions without shared state.
 */
#include "storage/ui/wifi/WifiEncryptType.h"

namespace storageui {

std::string wifiEncryptTypeLabelKey(int64_t type) {
  switch (type) {
    case WifiEncryptTypeNone: return "IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_NONE";
    case WifiEncryptTypeWEP: return "IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WEP";
    case WifiEncryptTypeWPA: return "IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA";
    case WifiEncryptTypeWPA2: return "IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA2";
    case WifiEncryptTypeWPAEnterprise: return "IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA_ENTERPRISE";
    case WifiEncryptTypeWPA2Enterprise: return "IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA2_ENTERPRISE";
    default: return {};
  }
}

std::string wifiEncryptTypeDeviceName(int64_t type) {
  switch (type) {
    case WifiEncryptTypeNone: return "NONE";
    case WifiEncryptTypeWEP: return "WEP";
    case WifiEncryptTypeWPA: return "WPA-PSK";
    default: return "WPA/WPA2-PSK";
  }
}

// Types 3, 4 and 5 share the name "WPA/WPA2-PSK", so the upward search stops at 3 and the
// enterprise types never come back from a name.
int64_t wifiEncryptTypeFromDeviceName(const std::string& name) {
  for (int64_t type = WifiEncryptTypeNone; type <= WifiEncryptTypeWPA2Enterprise; ++type)
    if (wifiEncryptTypeDeviceName(type) == name) return type;
  return WifiEncryptTypeWPA2;
}

// The limits are inclusive and tested from strongest down: -55 gives "wifi_3", -56 "wifi_2" and
// -86 "wifi_0".
std::string wifiSignalImageName(int32_t signal) {
  if (signal >= -55) return "wifi_3";
  if (signal >= -70) return "wifi_2";
  if (signal >= -85) return "wifi_1";
  return "wifi_0";
}

std::vector<WifiNetworkRow> wifiNetworkRows(const std::optional<std::vector<OvAccessPointInfo>>& seen,
                                            const std::optional<OvAccessPointInfo>& joined) {
  std::vector<WifiNetworkRow> rows;
  if (!seen) return rows;
  rows.push_back({0, std::nullopt});
  for (const OvAccessPointInfo& network : *seen) {
    if (network.encrypt() == "WEP") continue;
    // Networks are matched by name alone. The joined entry replaces the scanned one because its
    // connected state drives the check in the list.
    const bool isJoined = joined && joined->ssid() == network.ssid();
    rows.push_back({1, isJoined ? *joined : network});
  }
  return rows;
}

}  // namespace storageui
