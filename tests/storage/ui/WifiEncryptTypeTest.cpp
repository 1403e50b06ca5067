// The Wi-Fi storage network settings' rules: security names both ways, signal images at their
// edges, and the network rows from a scan and the joined network.
#include <gtest/gtest.h>

#include "storage/ui/wifi/WifiEncryptType.h"

namespace {

using namespace storageui;

// Types 3, 4 and 5 share one device name, so the trip back is not one to one: 5 is sent as
// "WPA/WPA2-PSK" and reads back as 3.
TEST(WifiEncryptType, DeviceNamesBothWaysAndAManualOpenNetworkStaysOpen) {
  struct Case {
    int64_t type;
    const char* name;
    int64_t readBack;
  } cases[] = {{0, "NONE", 0}, {1, "WEP", 1}, {2, "WPA-PSK", 2}, {3, "WPA/WPA2-PSK", 3},
               {4, "WPA/WPA2-PSK", 3}, {5, "WPA/WPA2-PSK", 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(wifiEncryptTypeDeviceName(c.type), c.name) << c.type;
    EXPECT_EQ(wifiEncryptTypeFromDeviceName(c.name), c.readBack) << c.name;
    EXPECT_FALSE(wifiEncryptTypeLabelKey(c.type).empty());
  }
  // A name outside the table, even an empty one, reads as 3 and not as open; label keys end at
  // type 5.
  EXPECT_EQ(wifiEncryptTypeFromDeviceName("WPA2-EAP"), 3);
  EXPECT_EQ(wifiEncryptTypeFromDeviceName(""), 3);
  EXPECT_TRUE(wifiEncryptTypeLabelKey(6).empty());
}

// Each edge is tested from both sides, as -70 for wifi_2 and -71 for wifi_1. A signal of 0 counts
// as the strongest.
TEST(WifiEncryptType, SignalImagesChangeAtTheirEdges) {
  struct Case {
    int32_t signal;
    const char* image;
  } cases[] = {{0, "wifi_3"}, {-55, "wifi_3"}, {-56, "wifi_2"}, {-70, "wifi_2"}, {-71, "wifi_1"},
               {-85, "wifi_1"}, {-86, "wifi_0"}, {-120, "wifi_0"}};
  for (const Case& c : cases) EXPECT_EQ(wifiSignalImageName(c.signal), c.image) << c.signal;
}

OvAccessPointInfo network(const std::string& ssid, const std::string& encrypt, int32_t signal) {
  OvAccessPointInfo info;
  info.setSsid(ssid);
  info.setEncrypt(encrypt);
  info.setWifiSignal(signal);
  return info;
}

TEST(WifiEncryptType, NetworkRowsLeaveOutWEPAndShowTheJoinedRecord) {
  // A scan without an answer gives no rows at all, while an answered scan that found nothing still
  // gives the heading.
  EXPECT_TRUE(wifiNetworkRows(std::nullopt, std::nullopt).empty());
  const auto headingOnly = wifiNetworkRows(std::vector<OvAccessPointInfo>{}, std::nullopt);
  ASSERT_EQ(headingOnly.size(), 1u);
  EXPECT_EQ(headingOnly[0].type, 0);

  // The same network comes in twice, at -60 from the scan and at -40 as joined. One row must
  // remain, with the joined record's values; the heading and cafe make it three rows.
  OvAccessPointInfo joined = network("home", "WPA/WPA2-PSK", -40);
  joined.setConnected(true);
  const auto rows = wifiNetworkRows(
      std::vector<OvAccessPointInfo>{network("cafe", "NONE", -80), network("old", "WEP", -50),
                                     network("home", "WPA/WPA2-PSK", -60)},
      joined);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].data->ssid(), "cafe");
  EXPECT_FALSE(rows[1].data->locked());
  EXPECT_EQ(rows[2].data->ssid(), "home");
  EXPECT_TRUE(rows[2].data->connected());
  EXPECT_EQ(rows[2].data->wifiSignal(), -40);
}

}  // namespace
