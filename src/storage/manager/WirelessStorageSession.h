// The Wi-Fi storage session the app storage manager works through, over one Wi-Fi storage
// back-end: the running program's own, or one a test set up beside a fake device.
#pragma once

#include "storage/manager/StorageManagerPorts.h"

class OvWirelessStorageFileManager;

class WirelessStorageSession final : public IWirelessStorageSession {
 public:
  explicit WirelessStorageSession(OvWirelessStorageFileManager& files) : files_(files) {}

  bool isDiscovered() const override;
  bool isOpened() const override;
  bool open() override;
  void close() override;
  std::optional<std::string> deviceName() const override;
  uint64_t totalDiskSpace() override;
  uint64_t freeDiskSpace() override;
  std::string wifiPassword() override;
  bool setWifiPassword(const std::string& password) override;
  std::optional<OvAccessPointInfo> accessPoint() override;
  std::optional<std::vector<OvAccessPointInfo>> remoteAccessPointList() override;
  bool setAccessPoint(const OvAccessPointInfo& info, const std::string& password) override;
  bool setAccessPointWithSSID(const std::string& ssid, const std::string& encryptType,
                              const std::string& password) override;

 private:
  OvWirelessStorageFileManager& files_;
};
