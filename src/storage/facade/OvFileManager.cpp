#include "storage/facade/OvFileManager.h"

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
