/*
 * Picks an album art entry by scanning the whole list once per profile, so profile rank outweighs
 * list position.
 */
#include "playback/didl/OVUtilityUPnP.h"

namespace OVUtility {

const UPnPAlbumArtURI* sizeMaxAlbumArtURI(std::span<const UPnPAlbumArtURI> albumArtURIs) {
  if (albumArtURIs.empty()) return nullptr;
  for (int64_t profile = 4; profile >= 0; --profile)
    for (const UPnPAlbumArtURI& entry : albumArtURIs)
      if (entry.jpegProfileId() == profile) return &entry;
  return &albumArtURIs.front();
}

}  // namespace OVUtility
