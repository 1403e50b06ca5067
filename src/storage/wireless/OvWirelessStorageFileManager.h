// The file back-end for "wireless" URLs: maps them to paths on the connected Wi-Fi storage device
// (the session's first disk, then the URL's path) and runs listings, folder creation, removal,
// copies, moves, existence tests and space queries as kit commands; files cross between this
// machine and the device by upload and download, and take the destination's name (replacing a
// file there) only once their size checks with the other side; the staged names it makes on
// the device are recorded until they are gone, tidied at the next connect when a transfer was
// cut, and a file being uploaded is never listed. It also gives a device file's HTTP address and
// reads and changes the device's network settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "storage/facade/IOvWirelessStorage.h"
#include "storage/facade/OvFileInfo.h"
#include "storage/wireless/OvAccessPointInfo.h"
#include "storage/wireless/OvWirelessStorageFileManagerInitializer.h"
#include "storage/wireless/WirelessStagedFiles.h"

class OvWirelessStorageFileManager : public IOvWirelessStorage {
 public:
  static constexpr const char* kScheme = "wireless";
  static constexpr int kJoinPolls = 10;
  static constexpr std::chrono::milliseconds kJoinPollInterval{1000};
  static constexpr uint16_t kDeviceHttpPort = 80;
  // The preference that moves the device's HTTP port for the shared back-end (a peer device).
  static constexpr const char* kDeviceHttpPortKey = "WirelessStorageDeviceHttpPort";
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // The session to work through, and how the join polling waits (a real sleep by default).
  explicit OvWirelessStorageFileManager(OvWirelessStorageFileManagerInitializer& session, Sleeper sleeper = {});
  static OvWirelessStorageFileManager& defaultManager();

  static bool isWirelessStorageAtURL(const platform::Url& url);
  static platform::Url URLForUserDirectory();
  // The device-side path of a wireless URL (none without an open session) or a local file's path.
  std::optional<std::string> URLToPath(const platform::Url& url) const;
  std::optional<platform::Url> convertHttpURL(const platform::Url& url) const;
  // The port the device serves its files on over HTTP (a fake device on loopback uses another).
  void setDeviceHttpPort(uint16_t port) { deviceHttpPort_ = port; }

  std::optional<std::vector<OvFileInfo>> contentsOfDirectoryAtURL(const platform::Url& url,
                                                                  bool skipsHiddenFiles) override;
  bool createDirectoryAtURL(const platform::Url& url) override;
  bool removeItemAtURL(const platform::Url& url) override;
  bool moveItemAtURL(const platform::Url& src, const platform::Url& dst) override;
  bool copyItemAtURL(const platform::Url& src, const platform::Url& dst) override;
  bool fileExistsAtURL(const platform::Url& url, bool* isDirectory = nullptr) override;
  std::optional<uint64_t> fileSizeAtURL(const platform::Url& url) override;
  uint64_t totalDiskSpace() override;
  uint64_t freeDiskSpace() override;
  std::shared_ptr<void> watchCalls(TransferControl& control) override;
  std::string farmwareVersion() const { return session_.firmwareVersion(); }

  // Session forwarders.
  bool startDiscoverService() { return session_.startDiscoverService(); }
  void stopDiscoverService() { session_.stopDiscoverService(); }
  // Opens the session, then tidies what cut transfers left on the device: a lone old file gets
  // its name back, staged files go.
  bool openWirelessStorageWithError();
  void closeWirelessStorage() { session_.closeStorage(); }
  bool isOpened() const { return session_.isOpened(); }
  bool isDiscovered() const { return session_.discoveredCount() > 0; }
  std::string wirelessStorageDeviceName() const { return session_.deviceName(); }

  // Network settings.
  std::optional<std::vector<OvAccessPointInfo>> remoteAccessPointListWithError();
  std::optional<OvAccessPointInfo> accessPoint();
  bool setAccessPoint(const OvAccessPointInfo& info, const std::string& password, platform::Error* error = nullptr);
  bool setAccessPointWithSSID(const std::string& ssid, const std::string& encryptType, const std::string& password,
                              platform::Error* error = nullptr);
  bool setAccessPointWithRemoteAPInfo(const DMPMRemoteAPInfo& info, platform::Error* error = nullptr);
  std::string wifiPassword();
  bool setWifiPassword(const std::optional<std::string>& password);

 protected:
  // Puts a downloaded file in its place (a copy across file systems); tests make it fail.
  virtual bool moveLocalFile(const std::string& from, const std::string& to);

 private:
  std::optional<DMPMDiskInfo> firstDisk();
  // A listing; files being uploaded are left out unless asked for.
  std::optional<std::vector<OvFileInfo>> listing(const platform::Url& url, bool skipsHiddenFiles, bool showsStaged);
  // The names in a device folder, dot names included; none when it cannot be listed.
  std::optional<std::vector<std::string>> deviceNames(const std::string& folder);
  // Whether an item is on the device; none when the device cannot tell.
  std::optional<bool> devicePresence(const std::string& devicePath);
  // Device commands; those that make or take away a staged name keep its record.
  bool deviceMove(const std::string& from, const std::string& to);
  bool deviceCopy(const std::string& from, const std::string& to);
  bool deviceDelete(const std::string& path);
  bool deviceUpload(const std::string& localPath, const std::string& devicePath);
  // Who the open session's device is, for the record; none without a session.
  std::optional<std::string> deviceKey() const;
  void noteStaged(const std::string& devicePath);
  void dropStaged(const std::string& devicePath);
  void tidyStagedFiles();
  // The size of a device file by its folder's listing; none for a folder, a missing entry or a
  // listing that fails.
  std::optional<uint64_t> deviceFileSize(const std::string& devicePath);
  bool download(const std::string& devicePath, const std::string& localPath);
  bool upload(const std::string& localPath, const platform::Url& dst, const std::string& devicePath);

  OvWirelessStorageFileManagerInitializer& session_;
  Sleeper sleeper_;
  uint16_t deviceHttpPort_ = kDeviceHttpPort;
  WirelessStagedFiles staged_;
};
