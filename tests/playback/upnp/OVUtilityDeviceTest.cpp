#include "playback/upnp/OVUtilityDevice.h"

#include <gtest/gtest.h>

#include "fakes/FakeUPnPStack.h"
#include "playback/upnp/UPnPDevice.h"

TEST(OVUtilityDevice, TheMakersRenderersByFriendlyName) {
  struct Case {
    const char* friendlyName;
    bool isMakers;
    const char* shownName;
  };
  const Case cases[] = {
      {"brevant VX-W64", true, "VX-W64"},
      {"brevantVX", true, "brevantVX"},
      {"Brevant VX-W64", false, "Brevant VX-W64"},
      {"Living room brevant VX", false, "Living room VX"},
      {"brevant brevant  X", true, " X"},
      {"", false, ""},
  };
  auto poster = std::make_shared<FakeUPnPActionPoster>();
  for (const Case& c : cases) {
    auto device = UPnPDevice::deviceWithDevice(std::make_shared<UPnPStackDevice>(
        FakeUPnPServices::renderer("uuid:r", c.friendlyName), poster, true));
    EXPECT_EQ(OVUtility::isBrevantDLNADACDevice(*device), c.isMakers) << c.friendlyName;
    EXPECT_EQ(OVUtility::nameOfBrevantDLNADACDevice(*device), c.shownName) << c.friendlyName;
  }
}
