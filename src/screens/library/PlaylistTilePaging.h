// A streaming service's playlists, page by page, for the playlist grid (see TilePaging.h). The
// service's page source (its Web API client) stands behind PlaylistTileSource and is registered
// by the streaming layer; until then a null source answers that the service is not available.
// Playlists without songs are received but never shown: a page counts them in `received`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "screens/library/TilePaging.h"
#include "streaming/services/SpotifyPlayListModel.h"

namespace screens {

using PlaylistTilePage = TilePage<SpotifyPlayListModel>;

class PlaylistTileSource {
 public:
  virtual ~PlaylistTileSource() = default;
  virtual bool isAvailable() const = 0;
  // Asks for the page at `offset`; `done` runs once on the main queue.
  virtual void requestPlaylistPage(uint64_t offset, std::function<void(PlaylistTilePage)> done) = 0;
};

class NullPlaylistTileSource final : public PlaylistTileSource {
 public:
  bool isAvailable() const override { return false; }
  void requestPlaylistPage(uint64_t, std::function<void(PlaylistTilePage)> done) override {
    answerFailedPage<SpotifyPlayListModel>(std::move(done));
  }
};

std::shared_ptr<PlaylistTileSource> playlistTileSource(int64_t deviceType);
void registerPlaylistTileSource(int64_t deviceType, std::shared_ptr<PlaylistTileSource> source);

using PlaylistTilePaging =
    TilePaging<SpotifyPlayListModel, PlaylistTileSource, &PlaylistTileSource::requestPlaylistPage>;

}  // namespace screens
