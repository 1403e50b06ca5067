// A media item over a file or folder of the Wi-Fi storage ("wireless" URLs). Its artwork is
// asked for at a bounded size, so a cover crosses the Wi-Fi link once and small.
#pragma once

#include "library/model/StorageItem.h"

struct MediaItemSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const MediaItemSize&, const MediaItemSize&) = default;
};

class WirelessStorageItem : public StorageItem {
 public:
  static constexpr const char* kArchiveClassName = "WirelessStorageItem";
  using StorageItem::StorageItem;

  const char* archiveClassName() const override { return kArchiveClassName; }
  MediaItemSize maxArtworkSize() const { return {600, 600}; }
};
