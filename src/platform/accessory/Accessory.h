// A connected accessory as the program sees it: a serial device (USB CDC-ACM, or a pseudo-terminal
// named in $ORVALO_ACCESSORIES) or a Bluetooth serial-port channel that the Bluetooth stack handed
// over, with the maker's names and revisions and the accessory protocols it speaks. A connection
// id tells apart two connections of the same device.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// An open stream socket to an accessory (a Bluetooth RFCOMM channel), closed with the last copy
// of the accessory that holds it.
class AccessoryChannel {
 public:
  explicit AccessoryChannel(int fd) : fd_(fd) {}
  ~AccessoryChannel();
  AccessoryChannel(const AccessoryChannel&) = delete;
  AccessoryChannel& operator=(const AccessoryChannel&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Accessory {
  uint64_t connectionID = 0;
  std::string name;
  std::string manufacturer;
  std::string modelNumber;
  std::string serialNumber;
  std::string firmwareRevision;
  std::string hardwareRevision;
  std::vector<std::string> protocolStrings;
  std::string devicePath;  // the tty the session opens; a Bluetooth device's object path
  std::shared_ptr<const AccessoryChannel> channel;  // when set, the session uses it, not devicePath

  // Protocols compare as whole strings.
  bool supportsProtocol(const std::string& protocol) const {
    return std::find(protocolStrings.begin(), protocolStrings.end(), protocol) != protocolStrings.end();
  }
};

}  // namespace platform
