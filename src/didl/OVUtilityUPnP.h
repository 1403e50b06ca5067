// The shared helpers over the media-server records that the items and screens above pick
// from (OVUtility is a namespace each layer extends with its own files).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "didl/UPnPAlbumArtURI.h"
#include "didl/UPnPIcon.h"

namespace OVUtility {

// The largest album art offered: the first entry of JPEG profile 4 (JPEG_LRG), else 3, 2, 1,
// then 0, each searched over the whole list; the first entry when none matches; none for an
// empty list. The result points into `albumArtURIs`.
const UPnPAlbumArtURI* sizeMaxAlbumArtURI(std::span<const UPnPAlbumArtURI> albumArtURIs);

// The absolute URL of the device icon to show at `wantSize` x `wantSize` pixels, walking the
// icons in description order: a PNG icon (".png" in its absolute URL or "png" in its MIME
// type) of at least the wanted area is answered at once; a larger icon of another type becomes
// the choice; a smaller one becomes the choice, its area recorded, when there is none yet or
// it is no farther from the wanted area than the recorded area and not smaller (of equal area
// only when it is a PNG). None when there are no icons.
// Whether an icon is a PNG: ".png" in its URL or "png" in its MIME type.
bool isPngIconOfURL(std::string_view url, std::string_view mimeType);

std::optional<std::string> bestDeviceIconURL(std::span<const UPnPIcon> icons, int64_t wantSize);

}  // namespace OVUtility
