// The shared helpers over the media-server records that the items and screens above pick
// from (OVUtility is a namespace each layer extends with its own files).
#pragma once

#include <span>

#include "playback/didl/UPnPAlbumArtURI.h"

namespace OVUtility {

// The largest album art offered: the first entry of JPEG profile 4 (JPEG_LRG), else 3, 2, 1,
// then 0, each searched over the whole list; the first entry when none matches; none for an
// empty list. The result points into `albumArtURIs`.
const UPnPAlbumArtURI* sizeMaxAlbumArtURI(std::span<const UPnPAlbumArtURI> albumArtURIs);

}  // namespace OVUtility
