// A connected accessory as the program sees it: a serial device (USB CDC-ACM, or a pseudo-terminal
// named in $ORVALO_ACCESSORIES) with the maker's names and revisions and the accessory protocols
// it speaks. A connection id tells apart two connections of the same device.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Accessory {
  uint64_t connectionID = 0;
  std::string name;
  std::string manufacturer;
  std::string modelNumber;
  std::string serialNumber;
  std::string firmwareRevision;
  std::string hardwareRevision;
  std::vector<std::string> protocolStrings;
  std::string devicePath;  // the tty the session opens

  // Protocols compare as whole strings.
  bool supportsProtocol(const std::string& protocol) const {
    return std::find(protocolStrings.begin(), protocolStrings.end(), protocol) != protocolStrings.end();
  }
};

}  // namespace platform
