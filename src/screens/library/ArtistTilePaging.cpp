#include "screens/library/ArtistTilePaging.h"

#include <algorithm>

namespace screens {

using ArtistTileSources = TileSourceRegistry<ArtistTileSource, NullArtistTileSource>;

void NullArtistTileSource::requestArtistPage(const std::string&, std::function<void(ArtistTilePage)> done) {
  platform::MainQueue::async([done = std::move(done)] {
    ArtistTilePage page;
    page.failed = true;
    done(std::move(page));
  });
}

std::shared_ptr<ArtistTileSource> artistTileSource(int64_t deviceType) { return ArtistTileSources::source(deviceType); }

void registerArtistTileSource(int64_t deviceType, std::shared_ptr<ArtistTileSource> source) {
  ArtistTileSources::registerSource(deviceType, std::move(source));
}

std::string firstArtistPage(int64_t deviceType) {
  if (deviceType == 5) return kSpotifyFirstArtistPage;
  if (deviceType == 6) return kAppleMusicFirstArtistPage;
  return {};
}

ArtistTilePaging::ArtistTilePaging(std::shared_ptr<ArtistTileSource> source, std::string firstPage,
                                   ui::ScrollPager& pager)
    : TilePagingState(pager), source_(std::move(source)), firstPage_(std::move(firstPage)), nextPage_(firstPage_) {
  pager_.takeOver(static_cast<TilePagingState*>(this), [this] { requestNextPage(); });
}

void ArtistTilePaging::start() {
  if (isAvailable()) pager_.willDisplay(0, int(tiles_.size()));
}

void ArtistTilePaging::reset() {
  tiles_.clear();
  nextPage_ = firstPage_;
  resetState();
}

void ArtistTilePaging::requestNextPage() {
  if (!source_ || !nextPage_ || nextPage_->empty()) return endPaging();
  source_->requestArtistPage(*nextPage_, whileCurrent<ArtistTilePage>([this](ArtistTilePage page) {
                               apply(std::move(page));
                             }));
}

void ArtistTilePaging::apply(ArtistTilePage page) {
  if (endedBy(page.failed, page.errorText)) return;
  const uint64_t offset = received();
  const uint64_t shown = page.tiles.size();
  for (auto& tile : page.tiles) tiles_.push_back(std::move(tile));
  // An address that does not move on would ask for the same page forever.
  if (page.next && (page.next->empty() || *page.next == *nextPage_)) page.next.reset();
  nextPage_ = page.next;
  // The last page ends paging whatever the total says.
  std::optional<int64_t> total = page.total;
  if (!nextPage_) total = int64_t(offset + shown);
  // A page that brought no artist but names a next one still moves on.
  std::optional<uint64_t> moved;
  if (nextPage_) moved = offset + std::max<uint64_t>(shown, 1);
  advance(offset, shown, shown, total, moved);
  // Told again now that the pager knows whether more remain (a view's spinner follows it).
  changed();
}

}  // namespace screens
