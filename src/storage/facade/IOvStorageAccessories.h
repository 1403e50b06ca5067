// What the file facade asks of the storage accessories that live above it: the card-reader
// storage and the Wi-Fi storage discovery. The storage subsystem registers its implementation
// with OvFileManager at start-up; until then (and in a build without accessories) the facade
// answers as if none were connected.
#pragma once

#include <optional>
#include <string>
#include <vector>

class IOvStorageAccessories {
 public:
  virtual ~IOvStorageAccessories() = default;

  // Accessory protocol names the card-reader storage manager accepts.
  virtual void setSupportedProtocols(const std::vector<std::string>& protocols) = 0;
  virtual void startDiscoverService() = 0;
  virtual void stopDiscoverService() = 0;
  // Display names of the connected devices; nothing when none is connected.
  virtual std::optional<std::string> externalStorageDeviceName() const = 0;
  virtual std::optional<std::string> wirelessStorageDeviceName() const = 0;
};
