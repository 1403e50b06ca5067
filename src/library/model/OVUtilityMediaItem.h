// The shared helpers over media items: which library source an item comes from, and which
// of a media-server object's resources a player plays.
#pragma once

#include <cstdint>
#include <span>

#include "didl/UPnPResource.h"

class BaseMediaItem;

// The library source of an item (its kind).
enum DeviceType : int64_t {
  DeviceTypeNone = -1,
  DeviceTypeiTunes = 0,
  DeviceTypeDocument = 1,
  DeviceTypeNAS = 2,
  DeviceTypeStorage = 3,
  DeviceTypeWirelessStorage = 4,
  DeviceTypeSpotify = 5,
  DeviceTypeAppleMusic = 6,
};

namespace OVUtility {

// The source of an item by its kind: document 1, media server 2, Wi-Fi storage 4, other
// storage 3, a streaming track 6 when its data holds "playParams" (Apple Music) else 5;
// -1 for anything else and for no item. (Items of the device music library, 0, come with
// that library.)
DeviceType deviceTypeOfMediaItem(const BaseMediaItem* item);

// The resource a player plays: the first whose URI is not empty and whose file name's
// extension is not "l16" (raw PCM, which renderers rarely take); else the first resource;
// none for an empty list. The result points into `resources`.
const UPnPResource* musicResource(std::span<const UPnPResource> resources);

}  // namespace OVUtility
