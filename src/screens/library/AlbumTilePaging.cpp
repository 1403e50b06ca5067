/*
 * Keeps the album page sources by device type in one registry, which lookup and registration reach
 * through the same AlbumTileSources alias.
 */
#include "screens/library/AlbumTilePaging.h"

namespace screens {

using AlbumTileSources = TileSourceRegistry<AlbumTileSource, NullAlbumTileSource>;

std::shared_ptr<AlbumTileSource> albumTileSource(int64_t deviceType) { return AlbumTileSources::source(deviceType); }

void registerAlbumTileSource(int64_t deviceType, std::shared_ptr<AlbumTileSource> source) {
  AlbumTileSources::registerSource(deviceType, std::move(source));
}

}  // namespace screens
