// The file facade's view of which storage a URL belongs to: the app's own Documents folder
// (file URLs and URLs without a scheme), the external card-reader storage ("storage" URLs)
// or the Wi-Fi storage ("wireless" URLs). The accessories themselves, and the file operations
// that reach them, belong to the storage subsystem above the library; this part is what the
// library and the engine need to route a URL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Url.h"
#include "storage/facade/IOvStorageAccessories.h"

enum OvStorageType : int64_t {
  OvStorageTypeLocal = 0,
  OvStorageTypeExternal = 1,
  OvStorageTypeWireless = 2,
};

// Posted by the storage accessories on any thread; receivers move their reaction to the main
// thread. The connect notification carries the accessory's name under the key below.
inline constexpr const char* OvFileManagerDidConnectExternalStorageNotification =
    "OvFileManagerDidConnectExternalStorageNotification";
inline constexpr const char* OvFileManagerDidConnectExternalStorageDeviceNameKey =
    "OvFileManagerDidConnectExternalStorageDeviceNameKey";
inline constexpr const char* OvFileManagerDidDisconnectExternalStorageNotification =
    "OvFileManagerDidDisconnectExternalStorageNotification";
inline constexpr const char* OvFileManagerDidAppearWirelessStorageNotification =
    "OvFileManagerDidAppearWirelessStorageNotification";
inline constexpr const char* OvFileManagerDidDisappearWirelessStorageNotification =
    "OvFileManagerDidDisappearWirelessStorageNotification";

class OvFileManager {
 public:
  static constexpr const char* kExternalStorageScheme = "storage";
  static constexpr const char* kWirelessStorageScheme = "wireless";

  // The shared facade, made on first use.
  static OvFileManager& defaultManager();

  OvFileManager(const OvFileManager&) = delete;
  OvFileManager& operator=(const OvFileManager&) = delete;

  // External when the scheme is exactly "storage", else Wi-Fi when it is exactly "wireless",
  // else local (an invalid URL included). No side effects.
  OvStorageType storageTypeForURL(const platform::Url& url) const;

  // The root URL of a storage: the Documents folder as a directory file URL for local,
  // "storage:///" for the external storage, the Wi-Fi storage's top URL for wireless (an
  // invalid Url while no Wi-Fi storage has registered one), an invalid Url for other values.
  platform::Url URLForUserDirectory(int64_t storageType) const;

  // The Wi-Fi storage, which lives above this facade, registers its top URL when it connects
  // and clears it (an invalid Url) when it goes away.
  void setWirelessStorageTopURL(platform::Url url);

  // The accessories above the facade; nullptr unregisters them.
  void setAccessories(std::shared_ptr<IOvStorageAccessories> accessories);

  // Forwarded to the registered accessories; without them nothing is connected and the calls
  // do nothing.
  void setSupportedProtocols(const std::vector<std::string>& protocols);
  void startDiscoverService();
  void stopDiscoverService();
  std::optional<std::string> externalStorageDeviceName() const;
  std::optional<std::string> wirelessStorageDeviceName() const;

 private:
  OvFileManager() = default;
  std::shared_ptr<IOvStorageAccessories> accessories() const;

  mutable std::mutex mutex_;
  platform::Url wirelessTopURL_;
  std::shared_ptr<IOvStorageAccessories> accessories_;
};
