#include "screens/library/AlbumTilePaging.h"

#include <map>

#include "platform/MainQueue.h"
#include "ui/table/ScrollPager.h"

namespace screens {

namespace {

std::map<int64_t, std::shared_ptr<AlbumTileSource>>& sources() {
  static std::map<int64_t, std::shared_ptr<AlbumTileSource>> registered;
  return registered;
}

}  // namespace

void NullAlbumTileSource::requestAlbumPage(uint64_t, std::function<void(AlbumTilePage)> done) {
  platform::MainQueue::async([done = std::move(done)] { AlbumTilePage page;
    page.failed = true;
    done(std::move(page)); });
}

std::shared_ptr<AlbumTileSource> albumTileSource(int64_t deviceType) {
  auto it = sources().find(deviceType);
  if (it != sources().end()) return it->second;
  return std::make_shared<NullAlbumTileSource>();
}

void registerAlbumTileSource(int64_t deviceType, std::shared_ptr<AlbumTileSource> source) {
  if (source)
    sources()[deviceType] = std::move(source);
  else
    sources().erase(deviceType);
}

AlbumTilePaging::AlbumTilePaging(std::shared_ptr<AlbumTileSource> source, ui::ScrollPager& pager)
    : source_(std::move(source)), pager_(pager), generation_(std::make_shared<uint64_t>(0)) {
  pager_.setRequestNextPage([this] { requestNextPage(); });
}

AlbumTilePaging::~AlbumTilePaging() {
  pager_.setRequestNextPage({});
  ++*generation_;
}

void AlbumTilePaging::start() {
  if (!isAvailable()) return;
  // An empty grid shows no tile to page from: its first page is asked for here.
  pager_.willDisplay(0, int(tiles_.size()));
}

void AlbumTilePaging::reset() {
  ++*generation_;
  tiles_.clear();
  nextOffset_ = 0;
  total_.reset();
  errorText_.clear();
  pager_.reset();
  if (changed_) changed_();
}

void AlbumTilePaging::requestNextPage() {
  if (!source_) {
    pager_.pageLoaded(0, false);
    return;
  }
  const uint64_t offset = nextOffset_;
  std::weak_ptr<uint64_t> generation = generation_;
  const uint64_t asked = *generation_;
  source_->requestAlbumPage(offset, [this, generation, asked, offset](AlbumTilePage page) {
    auto current = generation.lock();
    if (!current || *current != asked) return;
    apply(offset, std::move(page));
  });
}

void AlbumTilePaging::apply(uint64_t offset, AlbumTilePage page) {
  if (page.failed) {
    // The same page can be asked for again at the next scroll to the end.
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
  if (page.total) total_ = page.total;
  nextOffset_ = page.nextOffset.value_or(offset + uint64_t(added));
  // More remain while the total is not reached; without a total, while a page brings tiles.
  const bool hasMore = total_ ? int64_t(tiles_.size()) < *total_ && (added > 0 || page.nextOffset) : added > 0;
  if (changed_) changed_();
  pager_.pageLoaded(added, hasMore);
}

}  // namespace screens
