// What the app storage manager asks of the parts above and beside it: the Wi-Fi storage's
// session (discovery, opening, its name and space) and the play controller (whether a storage
// file plays, and stopping it). Start-up hands it the live ones; tests hand it their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "platform/Url.h"
#include "storage/wireless/OvAccessPointInfo.h"

class IWirelessStorageSession {
 public:
  virtual ~IWirelessStorageSession() = default;
  virtual bool isDiscovered() const = 0;
  virtual bool isOpened() const = 0;
  virtual bool open() = 0;
  virtual void close() = 0;
  // The device's name; none while no device was opened.
  virtual std::optional<std::string> deviceName() const = 0;
  virtual uint64_t totalDiskSpace() = 0;
  virtual uint64_t freeDiskSpace() = 0;
  // The pass phrase of the device's own access point (empty when it cannot be read), and its
  // change (8 to 63 characters; false when refused or not confirmed).
  virtual std::string wifiPassword() { return {}; }
  virtual bool setWifiPassword(const std::string&) { return false; }
  // The network the device has joined, and those it sees (none when it does not answer).
  virtual std::optional<OvAccessPointInfo> accessPoint() { return std::nullopt; }
  virtual std::optional<std::vector<OvAccessPointInfo>> remoteAccessPointList() { return std::nullopt; }
  // Joins a seen network, or one by name with the device's security name; true once the device
  // reports that it is connected.
  virtual bool setAccessPoint(const OvAccessPointInfo&, const std::string&) { return false; }
  virtual bool setAccessPointWithSSID(const std::string&, const std::string&, const std::string&) { return false; }
};

class IStoragePlayback {
 public:
  virtual ~IStoragePlayback() = default;
  // The selected item is a file of either storage accessory.
  virtual bool selectedItemIsStorageItem() = 0;
  virtual bool isPlaying() = 0;
  virtual void stop() = 0;
  virtual void clearPlaylist() = 0;
};
