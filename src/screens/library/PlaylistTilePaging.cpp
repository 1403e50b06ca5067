#include "screens/library/PlaylistTilePaging.h"

#include <map>

#include "platform/MainQueue.h"
#include "screens/library/PlaylistListRules.h"
#include "ui/table/ScrollPager.h"

namespace screens {

namespace {

std::map<int64_t, std::shared_ptr<PlaylistTileSource>>& sources() {
  static std::map<int64_t, std::shared_ptr<PlaylistTileSource>> registered;
  return registered;
}

}  // namespace

void NullPlaylistTileSource::requestPlaylistPage(uint64_t, std::function<void(PlaylistTilePage)> done) {
  platform::MainQueue::async([done = std::move(done)] {
    PlaylistTilePage page;
    page.failed = true;
    done(std::move(page));
  });
}

std::shared_ptr<PlaylistTileSource> playlistTileSource(int64_t deviceType) {
  auto it = sources().find(deviceType);
  if (it != sources().end()) return it->second;
  return std::make_shared<NullPlaylistTileSource>();
}

void registerPlaylistTileSource(int64_t deviceType, std::shared_ptr<PlaylistTileSource> source) {
  if (source)
    sources()[deviceType] = std::move(source);
  else
    sources().erase(deviceType);
}

PlaylistTilePaging::PlaylistTilePaging(std::shared_ptr<PlaylistTileSource> source, ui::ScrollPager& pager)
    : source_(std::move(source)), pager_(pager), generation_(std::make_shared<uint64_t>(0)) {
  pager_.setRequestNextPage([this] { requestNextPage(); });
}

PlaylistTilePaging::~PlaylistTilePaging() {
  pager_.setRequestNextPage({});
  ++*generation_;
}

void PlaylistTilePaging::start() {
  if (!isAvailable()) return;
  pager_.willDisplay(0, int(tiles_.size()));
}

void PlaylistTilePaging::reset() {
  ++*generation_;
  tiles_.clear();
  received_ = 0;
  nextOffset_ = 0;
  total_.reset();
  errorText_.clear();
  pager_.reset();
  if (changed_) changed_();
}

void PlaylistTilePaging::requestNextPage() {
  if (!source_) {
    pager_.pageLoaded(0, false);
    return;
  }
  const uint64_t offset = nextOffset_;
  std::weak_ptr<uint64_t> generation = generation_;
  const uint64_t asked = *generation_;
  source_->requestPlaylistPage(offset, [this, generation, asked, offset](PlaylistTilePage page) {
    auto current = generation.lock();
    if (!current || *current != asked) return;
    apply(offset, std::move(page));
  });
}

void PlaylistTilePaging::apply(uint64_t offset, PlaylistTilePage page) {
  if (page.failed) {
    pager_.pageFailed();
    if (changed_) changed_();
    return;
  }
  if (!page.errorText.isEmpty()) {
    errorText_ = page.errorText;
    pager_.pageLoaded(0, false);
    if (changed_) changed_();
    return;
  }
  errorText_.clear();
  const int added = int(page.tiles.size());
  for (auto& tile : page.tiles) tiles_.push_back(std::move(tile));
  received_ += page.received;
  if (page.total) total_ = page.total;
  nextOffset_ = page.nextOffset.value_or(offset + page.received);
  // A page that received nothing cannot move the offset: no more then, whatever the total says.
  const bool hasMore = page.received > 0 && playlistlist::hasMorePlaylists(received_, total_.value_or(0));
  if (changed_) changed_();
  // A page of only playlists without songs adds no tile; the pager then asks for the next.
  pager_.pageLoaded(added, hasMore);
}

}  // namespace screens
