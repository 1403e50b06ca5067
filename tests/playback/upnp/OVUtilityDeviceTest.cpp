/*
 * Checks how renderers of one maker are recognised and named, and which icon address is picked for
 * a size. Each device is built from a fake description and a fake action poster, then passed to
 * the utility functions, so no network is needed. The two name functions are tested on the same
 * device because their rules differ.
 */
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
  // Recognition wants the lower-case name at the very start, with or without a space after it.
  // Shortening removes "brevant " with its space wherever it occurs: "brevant brevant  X" loses it
  // twice and keeps " X", while "brevantVX" stays whole.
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

// The device's own icons, as its description lists them, chosen by the icon-list rule: the first
// PNG of at least the wanted area; none without icons.
TEST(OVUtilityDevice, TheIconForASizeComesFromTheDescription) {
  auto poster = std::make_shared<FakeUPnPActionPoster>();
  auto description = FakeUPnPServices::renderer("uuid:r", "Renderer");
  const auto bare = UPnPDevice::deviceWithDevice(std::make_shared<UPnPStackDevice>(description, poster, true));
  EXPECT_EQ(OVUtility::bestDeviceIconURL(*bare, 120), std::nullopt);
  // For 120 the wanted area is 120 * 120 = 14400. The 240-pixel JPEG is large enough but has the
  // wrong type, and the PNG matches exactly, so equality must count as enough.
  description.icons = {{"/s.jpg", "http://10.77.0.1/s.jpg", "image/jpeg", 48, 48, 24},
                       {"/l.jpg", "http://10.77.0.1/l.jpg", "image/jpeg", 240, 240, 24},
                       {"/l.png", "http://10.77.0.1/l.png", "image/png", 120, 120, 24}};
  const auto device = UPnPDevice::deviceWithDevice(std::make_shared<UPnPStackDevice>(description, poster, true));
  EXPECT_EQ(OVUtility::bestDeviceIconURL(*device, 120), "http://10.77.0.1/l.png");
}
