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
