/*
 * Classifies a media item by its runtime type and picks which of a server object's resources to
 * play. Neither function keeps state; both accept missing input, a null item or an empty list.
 */
#include "library/model/OVUtilityMediaItem.h"

#include "library/model/DocumentItem.h"
#include "library/model/NASObjectItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/iTunesItem.h"
#include "library/model/WirelessStorageItem.h"
#include "platform/Url.h"

namespace OVUtility {

DeviceType deviceTypeOfMediaItem(const BaseMediaItem* item) {
  if (!item) return DeviceTypeNone;
  if (dynamic_cast<const iTunesItem*>(item)) return DeviceTypeiTunes;
  if (dynamic_cast<const DocumentItem*>(item)) return DeviceTypeDocument;
  if (dynamic_cast<const NASObjectItem*>(item)) return DeviceTypeNAS;
  if (dynamic_cast<const WirelessStorageItem*>(item)) return DeviceTypeWirelessStorage;
  if (dynamic_cast<const StorageItem*>(item)) return DeviceTypeStorage;
  if (const auto* track = dynamic_cast<const SpotifySongListModel*>(item)) {
    const auto* data = track->dictionary();
    // Only the presence of the key counts, not its value; a track without a dictionary is taken as
    // Spotify.
    return data && data->count("playParams") ? DeviceTypeAppleMusic : DeviceTypeSpotify;
  }
  return DeviceTypeNone;
}

const UPnPResource* musicResource(std::span<const UPnPResource> resources) {
  for (const UPnPResource& resource : resources) {
    if (resource.URI().empty()) continue;
    const platform::Url url = platform::Url::parse(resource.URI());
    // A URI that does not parse has no file name to judge: it is not an "l16" file.
    if (!url.isValid() || url.pathExtension() != "l16") return &resource;
  }
  // Reached when every URI is empty or names an "l16" file. A list holding only "a.l16" still
  // yields that entry, and the result's URI may be empty, so callers must check it.
  return resources.empty() ? nullptr : &resources.front();
}

}  // namespace OVUtility
