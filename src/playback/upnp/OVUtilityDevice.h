// Device helpers of the renderer and server lists: the maker's own network DACs (recognised by
// their friendly name, shown without the maker's name in front) and a device's icon for a size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class UPnPDevice;

namespace OVUtility {

// Whether the renderer's friendly name begins with "brevant" (the maker's name, lower case).
bool isBrevantDLNADACDevice(const UPnPDevice& device);
// The friendly name with every "brevant " (the name and one blank) taken out.
std::string nameOfBrevantDLNADACDevice(const UPnPDevice& device);
// The device's icon to show at `wantSize` x `wantSize` pixels, by the icon-list rule.
std::optional<std::string> bestDeviceIconURL(const UPnPDevice& device, int64_t wantSize);

}  // namespace OVUtility
