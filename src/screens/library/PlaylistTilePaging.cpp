/*
 * Forwards playlist page sources to one registry keyed by device type, so looking up and
 * registering always meet in the same place.
 */
#include "screens/library/PlaylistTilePaging.h"

namespace screens {

using PlaylistTileSources = TileSourceRegistry<PlaylistTileSource, NullPlaylistTileSource>;

std::shared_ptr<PlaylistTileSource> playlistTileSource(int64_t deviceType) {
  return PlaylistTileSources::source(deviceType);
}

void registerPlaylistTileSource(int64_t deviceType, std::shared_ptr<PlaylistTileSource> source) {
  PlaylistTileSources::registerSource(deviceType, std::move(source));
}

}  // namespace screens
