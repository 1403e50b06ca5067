// The maker's own network DACs among the renderers: recognised by their friendly name, shown
// without the maker's name in front.
#pragma once

#include <string>

class UPnPDevice;

namespace OVUtility {

// Whether the renderer's friendly name begins with "brevant" (the maker's name, lower case).
bool isBrevantDLNADACDevice(const UPnPDevice& device);
// The friendly name with every "brevant " (the name and one blank) taken out.
std::string nameOfBrevantDLNADACDevice(const UPnPDevice& device);

}  // namespace OVUtility
