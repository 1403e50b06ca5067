/*
 * Maps asset URL text to shared metadata records; lookup and store turn away the same unusable
 * URLs.
 */
#include "library/loading/MetadataCacheManager.h"

MetadataCacheManager& MetadataCacheManager::sharedManager() {
  static MetadataCacheManager manager;
  return manager;
}

std::shared_ptr<const OvMetaData> MetadataCacheManager::metadataForAssetURL(const platform::Url& url) const {
  if (!url.isValid() || url.string().empty()) return nullptr;
  const auto found = cache_.find(url.string());
  return found == cache_.end() ? nullptr : found->second;
}

void MetadataCacheManager::setMetadata(std::shared_ptr<const OvMetaData> metadata, const platform::Url& url) {
  if (!metadata || !url.isValid() || url.string().empty()) return;
  // A later record for the same URL replaces the earlier one, which lives on while a caller holds
  // it.
  cache_[url.string()] = std::move(metadata);
}

void MetadataCacheManager::clear() { cache_.clear(); }
