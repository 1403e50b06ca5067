// The ports of the program's Wi-Fi storage kit from its preferences: each moved by its own key,
// the device's own kept when a key is absent or out of range.
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "wifidisk/kit/DMPMSDKManagerImplement.h"

namespace {

// Each row goes into a preferences file of its own, is read back through configFromPreferences and
// compared with a default-constructed config, so the test names no default port itself.
TEST(WirelessPortPreferences, EachKeyMovesItsPortAndBadValuesKeepTheDevicesOwn) {
  const WifiDiskConfig own;
  struct Case {
    // Wider than a port, so that a row can store numbers no uint16_t holds. As -2 means absent, -5
    // serves as the stored negative.
    int64_t deviceDiscovery, deviceCommand, phoneDiscovery, phoneStatus;  // -2: key absent
    WifiDiskConfig expected;
  };
  auto config = [&](uint16_t dd, uint16_t dc, uint16_t pd, uint16_t ps) {
    WifiDiskConfig c;
    c.deviceDiscoveryPort = dd, c.deviceCommandPort = dc, c.phoneDiscoveryPort = pd, c.phoneStatusPort = ps;
    return c;
  };
  // In the last row 65536 cut to 16 bits would be 0, which a phone port may be, so the range has
  // to be checked before narrowing; 65535 is still accepted.
  const Case cases[] = {
      {-2, -2, -2, -2, own},
      {40001, 40002, 40003, 40004, config(40001, 40002, 40003, 40004)},
      // Ours may be any free port (0); the device's may not.
      {0, 0, 0, 0, config(own.deviceDiscoveryPort, own.deviceCommandPort, 0, 0)},
      {70000, -5, 65536, 65535, config(own.deviceDiscoveryPort, own.deviceCommandPort, own.phoneDiscoveryPort, 65535)},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number in the name keeps a row from reading keys an earlier one stored.
    platform::UserDefaults defaults(testsupport::makeTempDir("prefs") / ("Preferences" + std::to_string(n++) + ".plist"));
    const std::pair<const char*, int64_t> keys[] = {{kWifiDiskDeviceDiscoveryPortKey, c.deviceDiscovery},
                                                    {kWifiDiskDeviceCommandPortKey, c.deviceCommand},
                                                    {kWifiDiskPhoneDiscoveryPortKey, c.phoneDiscovery},
                                                    {kWifiDiskPhoneStatusPortKey, c.phoneStatus}};
    for (const auto& [key, value] : keys)
      if (value != -2) defaults.setInteger(value, key);
    const WifiDiskConfig read = DMPMSDKManagerImplement::configFromPreferences(defaults);
    // n has already moved on, so a failure in the first row prints 1.
    EXPECT_EQ(read.deviceDiscoveryPort, c.expected.deviceDiscoveryPort) << n;
    EXPECT_EQ(read.deviceCommandPort, c.expected.deviceCommandPort) << n;
    EXPECT_EQ(read.phoneDiscoveryPort, c.expected.phoneDiscoveryPort) << n;
    EXPECT_EQ(read.phoneStatusPort, c.expected.phoneStatusPort) << n;
    // No row sets a key for the cycle, so it must stay at its default.
    EXPECT_EQ(read.cycleMs, own.cycleMs);
  }
}

}  // namespace

namespace {

TEST(WirelessPortPreferences, CallDeadlineComesFromItsKeyWithinSaneBounds) {
  const WifiDiskConfig own;
  struct Case {
    int64_t stored;  // -2: key absent
    int expected;
  };
  // 999 and 3600001 give the default and are not clamped to the nearest bound; 0 does not turn the
  // deadline off.
  const Case cases[] = {{-2, own.callDeadlineMs}, {5000, 5000}, {999, own.callDeadlineMs}, {3600001, own.callDeadlineMs},
                        {0, own.callDeadlineMs}, {-7, own.callDeadlineMs}};
  int n = 0;
  for (const Case& c : cases) {
    platform::UserDefaults defaults(testsupport::makeTempDir("prefs") / ("Deadline" + std::to_string(n++) + ".plist"));
    if (c.stored != -2) defaults.setInteger(c.stored, kWifiDiskCallDeadlineKey);
    EXPECT_EQ(DMPMSDKManagerImplement::configFromPreferences(defaults).callDeadlineMs, c.expected) << c.stored;
  }
}

}  // namespace
