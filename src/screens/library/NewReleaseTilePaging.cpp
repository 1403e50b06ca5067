/*
 * Holds the new release page sources by device type; both functions go through one registry alias,
 * so a registered source is what lookup consults.
 */
#include "screens/library/NewReleaseTilePaging.h"

namespace screens {

using NewReleaseTileSources = TileSourceRegistry<NewReleaseTileSource, NullNewReleaseTileSource>;

std::shared_ptr<NewReleaseTileSource> newReleaseTileSource(int64_t deviceType) {
  return NewReleaseTileSources::source(deviceType);
}

void registerNewReleaseTileSource(int64_t deviceType, std::shared_ptr<NewReleaseTileSource> source) {
  NewReleaseTileSources::registerSource(deviceType, std::move(source));
}

}  // namespace screens
