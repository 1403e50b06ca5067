#include "storage/facade/OvFileManager.h"

#include <string>

#include "platform/Paths.h"

OvFileManager& OvFileManager::defaultManager() {
  static OvFileManager manager;
  return manager;
}

OvStorageType OvFileManager::storageTypeForURL(const platform::Url& url) const {
  if (!url.isValid()) return OvStorageTypeLocal;
  // Exact, case-sensitive comparisons: each storage claims only its own spelling.
  const std::string scheme = url.scheme();
  if (scheme == kExternalStorageScheme) return OvStorageTypeExternal;
  if (scheme == kWirelessStorageScheme) return OvStorageTypeWireless;
  return OvStorageTypeLocal;
}

platform::Url OvFileManager::URLForUserDirectory(int64_t storageType) const {
  switch (storageType) {
    case OvStorageTypeLocal: {
      std::string folder = platform::Paths::documents().string();
      if (folder.empty()) return {};
      if (folder.back() != '/') folder += '/';
      return platform::Url::fileUrl(folder);
    }
    case OvStorageTypeExternal:
      return platform::Url::parse(std::string(kExternalStorageScheme) + ":///");
    case OvStorageTypeWireless: {
      std::lock_guard lock(mutex_);
      return wirelessTopURL_;
    }
    default:
      return {};
  }
}

void OvFileManager::setWirelessStorageTopURL(platform::Url url) {
  std::lock_guard lock(mutex_);
  wirelessTopURL_ = std::move(url);
}

void OvFileManager::setAccessories(std::shared_ptr<IOvStorageAccessories> accessories) {
  std::lock_guard lock(mutex_);
  accessories_ = std::move(accessories);
}

// Calls go out without the lock held: an accessory may post a notification whose observers
// come back to the facade.
std::shared_ptr<IOvStorageAccessories> OvFileManager::accessories() const {
  std::lock_guard lock(mutex_);
  return accessories_;
}

void OvFileManager::setSupportedProtocols(const std::vector<std::string>& protocols) {
  if (auto a = accessories()) a->setSupportedProtocols(protocols);
}

void OvFileManager::startDiscoverService() {
  if (auto a = accessories()) a->startDiscoverService();
}

void OvFileManager::stopDiscoverService() {
  if (auto a = accessories()) a->stopDiscoverService();
}

std::optional<std::string> OvFileManager::externalStorageDeviceName() const {
  auto a = accessories();
  return a ? a->externalStorageDeviceName() : std::nullopt;
}

std::optional<std::string> OvFileManager::wirelessStorageDeviceName() const {
  auto a = accessories();
  return a ? a->wirelessStorageDeviceName() : std::nullopt;
}
