/*
 * Reads a device's name and icons through getters that return copies, then applies the prefix,
 * removal and icon rules to those copies.
 */
#include "playback/upnp/OVUtilityDevice.h"

#include <span>
#include <string_view>
#include <vector>

#include "didl/OVUtilityUPnP.h"
#include "playback/upnp/UPnPDevice.h"

namespace OVUtility {

namespace {
constexpr std::string_view kMaker = "brevant";
}

bool isBrevantDLNADACDevice(const UPnPDevice& device) {
  return device.friendlyName().starts_with(kMaker);
}

std::string nameOfBrevantDLNADACDevice(const UPnPDevice& device) {
  const std::string name = device.friendlyName();
  constexpr std::string_view kPrefix = "brevant ";
  // Built anew rather than replaced in place, so a removal never joins into a new match.
  std::string out;
  // Copies the stretches between matches: "brebrevant vant X" gives "brevant X", which is not
  // searched again.
  for (size_t pos = 0;;) {
    const size_t found = name.find(kPrefix, pos);
    out.append(name, pos, found == std::string::npos ? std::string::npos : found - pos);
    if (found == std::string::npos) break;
    pos = found + kPrefix.size();
  }
  return out;
}

std::optional<std::string> bestDeviceIconURL(const UPnPDevice& device, int64_t wantSize) {
  const std::vector<UPnPIcon> icons = device.icons();
  // The span selects the icon-list overload and borrows from icons, which outlives the call.
  return bestDeviceIconURL(std::span<const UPnPIcon>(icons), wantSize);
}

}  // namespace OVUtility
