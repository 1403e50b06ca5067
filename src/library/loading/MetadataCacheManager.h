// The process's cache of metadata records by asset URL: the first completed metadata load of
// a file answers every later item of the same URL at once. Entries are never evicted; the
// cache is read and written on the main thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "library/metadata/OvMetaData.h"
#include "platform/Url.h"

class MetadataCacheManager {
 public:
  static MetadataCacheManager& sharedManager();

  MetadataCacheManager() = default;
  MetadataCacheManager(const MetadataCacheManager&) = delete;
  MetadataCacheManager& operator=(const MetadataCacheManager&) = delete;

  // The record stored under the URL's absolute string; null for an invalid URL or an empty
  // string.
  std::shared_ptr<const OvMetaData> metadataForAssetURL(const platform::Url& url) const;
  // Stores the record under the URL's absolute string; nothing for a null record, an invalid
  // URL or an empty string.
  void setMetadata(std::shared_ptr<const OvMetaData> metadata, const platform::Url& url);
  void clear();

 private:
  std::unordered_map<std::string, std::shared_ptr<const OvMetaData>> cache_;
};
