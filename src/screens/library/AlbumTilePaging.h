// The saved albums of a streaming service, page by page, for an album grid (see TilePaging.h).
// A service's page source (its Web API client) stands behind AlbumTileSource and is registered
// by the streaming layer; until then a null source answers that the service is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "screens/library/TilePaging.h"

namespace screens {

// One album tile (the service's album id, name, first artist and artwork URL).
struct AlbumTile {
  std::string playListID;
  std::string playListName;
  std::string playListArtistName;
  std::string playListImage;
};

using AlbumTilePage = TilePage<AlbumTile>;

class AlbumTileSource {
 public:
  virtual ~AlbumTileSource() = default;
  // Signed in, so that pages may be asked for.
  virtual bool isAvailable() const = 0;
  // Asks for the page at `offset`; `done` runs once on the main queue.
  virtual void requestAlbumPage(uint64_t offset, std::function<void(AlbumTilePage)> done) = 0;
};

// No service here: never available, and a request fails.
class NullAlbumTileSource final : public AlbumTileSource {
 public:
  bool isAvailable() const override { return false; }
  void requestAlbumPage(uint64_t, std::function<void(AlbumTilePage)> done) override {
    answerFailedPage<AlbumTile>(std::move(done));
  }
};

// The source of a streaming library source (5 or 6); a null source when none is registered.
std::shared_ptr<AlbumTileSource> albumTileSource(int64_t deviceType);
// Registers a source (nullptr: the null source again).
void registerAlbumTileSource(int64_t deviceType, std::shared_ptr<AlbumTileSource> source);

using AlbumTilePaging = TilePaging<AlbumTile, AlbumTileSource, &AlbumTileSource::requestAlbumPage>;

}  // namespace screens
