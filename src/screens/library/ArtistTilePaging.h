// The artists of a streaming service, page by page, for the artist list: the followed artists
// of one service as a grid, the library artists of the other as rows (see TilePaging.h for
// the paging rules). Pages are named by the service's own page address: the first page's is
// fixed, each answer names the next (none on the last page). The address lives in the
// paging object, so every artist list pages on its own. A service's page source (its Web API
// client) stands behind ArtistTileSource and is registered by the streaming layer; until then
// a null source answers that the service is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/library/TilePaging.h"
#include "streaming/services/SpotifyPlayListModel.h"

namespace screens {

struct ArtistTilePage {
  bool failed = false;   // the transfer failed: the same page may be asked for again
  QString errorText;     // the service refused (shown, paging ends)
  std::vector<SpotifyPlayListModel> tiles;
  std::optional<int64_t> total;     // artists in all, when the service tells
  std::optional<std::string> next;  // the next page's address; none: this was the last
};

class ArtistTileSource {
 public:
  virtual ~ArtistTileSource() = default;
  virtual bool isAvailable() const = 0;
  // Asks for the page at `pageAddress`; `done` runs once on the main queue.
  virtual void requestArtistPage(const std::string& pageAddress, std::function<void(ArtistTilePage)> done) = 0;
};

class NullArtistTileSource final : public ArtistTileSource {
 public:
  bool isAvailable() const override { return false; }
  void requestArtistPage(const std::string&, std::function<void(ArtistTilePage)> done) override;
};

std::shared_ptr<ArtistTileSource> artistTileSource(int64_t deviceType);
void registerArtistTileSource(int64_t deviceType, std::shared_ptr<ArtistTileSource> source);

// The first page of each service: the followed artists 50 a page, the library artists 25.
inline constexpr const char* kSpotifyFirstArtistPage = "/v1/me/following?type=artist&limit=50";
inline constexpr const char* kAppleMusicFirstArtistPage = "/v1/me/library/artists?offset=0&limit=25";
// The first page of a streaming source (5 or 6); empty for any other.
std::string firstArtistPage(int64_t deviceType);

class ArtistTilePaging final : public TilePagingState {
 public:
  // `pager` (not owned) is the view's; its requests come here.
  ArtistTilePaging(std::shared_ptr<ArtistTileSource> source, std::string firstPage, ui::ScrollPager& pager);

  // Asks for the first page when the source is available.
  void start();
  // Forgets the artists and starts again at the first page; earlier answers are dropped.
  void reset();

  const std::vector<SpotifyPlayListModel>& tiles() const { return tiles_; }
  bool isAvailable() const { return source_ && source_->isAvailable(); }
  // The address the next request asks for; none after the last page.
  const std::optional<std::string>& nextPage() const { return nextPage_; }

 private:
  void requestNextPage();
  void apply(ArtistTilePage page);

  std::shared_ptr<ArtistTileSource> source_;
  std::string firstPage_;
  std::optional<std::string> nextPage_;
  std::vector<SpotifyPlayListModel> tiles_;
};

}  // namespace screens
