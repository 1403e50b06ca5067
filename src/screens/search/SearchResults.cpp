#include "screens/search/SearchResults.h"

#include <climits>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"

namespace screens {

namespace {

std::shared_ptr<BaseMediaQueryFilter> filterWith(QueryItemType type, platform::Value value,
                                                 std::optional<int64_t> grouping = std::nullopt) {
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(type, std::move(value)));
  if (grouping) filter->setGroupingType(*grouping);
  return filter;
}

int clampToInt(uint64_t value) { return int(std::min<uint64_t>(value, INT_MAX - 1)); }

}  // namespace

SearchResults::SearchResults(QueryMaker maker) { updateQuery(std::move(maker)); }
SearchResults::~SearchResults() = default;

void SearchResults::updateQuery(QueryMaker maker) {
  queries_.clear();
  albumCountQuery_.reset();
  if (!maker) return;
  for (int i = 0; i < kSectionCount; ++i) {
    auto query = maker();
    if (!query) {
      queries_.clear();
      return;
    }
    queries_.push_back(std::move(query));
  }
  albumCountQuery_ = maker();
}

void SearchResults::setText(std::string text) {
  text_ = std::move(text);
  reloadDataSource();
}

void SearchResults::reloadDataSource() {
  if (queries_.empty()) return;
  if (text_.empty()) {
    for (auto& query : queries_) query->initialize();
    return;
  }
  queries_[Albums]->loadAlbumsWithFilter(*filterWith(QueryItemTypeAlbumLike, text_));
  queries_[Artists]->loadArtistsWithFilter(*filterWith(QueryItemTypeArtistLike, text_));
  queries_[AlbumArtists]->loadArtistsWithFilter(
      *filterWith(QueryItemTypeAlbumArtistLike, text_, QueryItemTypeGroupingAlbumArtist));
  queries_[Songs]->loadSongsWithFilter(*filterWith(QueryItemTypeTitleLike, text_));

  // An album artist who is also an artist shows once, as the artist.
  BaseMediaQuery& artists = *queries_[Artists];
  BaseMediaQuery& albumArtists = *queries_[AlbumArtists];
  std::vector<std::string> artistNames;
  for (uint64_t i = 0; i < artists.mediaItemCount(); ++i)
    if (auto item = artists.mediaItemAtIndex(i); item && item->artist()) artistNames.push_back(*item->artist());
  for (uint64_t i = albumArtists.mediaItemCount(); i-- > 0;) {
    auto item = albumArtists.mediaItemAtIndex(i);
    if (!item || !item->albumArtist()) continue;
    for (const auto& name : artistNames) {
      if (name == *item->albumArtist()) {
        albumArtists.removeMediaItemAtIndex(i);
        break;
      }
    }
  }
}

BaseMediaQuery* SearchResults::query(int section) const {
  return section >= 0 && section < int(queries_.size()) ? queries_[size_t(section)].get() : nullptr;
}

uint64_t SearchResults::itemCount(int section) const {
  BaseMediaQuery* q = query(section);
  return q ? q->mediaItemCount() : 0;
}

uint64_t SearchResults::headerCount(int section) const {
  return section == Artists ? itemCount(Artists) + itemCount(AlbumArtists) : itemCount(section);
}

bool SearchResults::isOpen(int section) const {
  auto it = open_.find(section);
  return it != open_.end() && it->second;
}

void SearchResults::toggle(int section) {
  if (section < 0 || section >= numberOfSections() || section == AlbumArtists) return;
  const bool open = !isOpen(section);
  open_[section] = open;
  if (section == Artists) open_[AlbumArtists] = open;
}

int SearchResults::numberOfRows(int section) const {
  if (!query(section)) return 0;
  const int header = section == AlbumArtists ? 0 : 1;
  return isOpen(section) ? clampToInt(itemCount(section)) + header : header;
}

std::optional<uint64_t> SearchResults::dataSourceRow(ui::IndexPath path) const {
  if (!query(path.section) || path.row < 0 || isHeaderRow(path)) return std::nullopt;
  const uint64_t row = uint64_t(path.section == AlbumArtists ? path.row : path.row - 1);
  if (row >= itemCount(path.section)) return std::nullopt;
  return row;
}

std::shared_ptr<BaseMediaItem> SearchResults::itemAt(ui::IndexPath path) const {
  auto row = dataSourceRow(path);
  return row ? query(path.section)->mediaItemAtIndex(*row) : nullptr;
}

std::vector<std::shared_ptr<BaseMediaItem>> SearchResults::allSongs() const {
  BaseMediaQuery* songs = query(Songs);
  return songs ? songs->allMediaItems() : std::vector<std::shared_ptr<BaseMediaItem>>{};
}

uint64_t SearchResults::albumCountOf(const BaseMediaItem& item, bool albumArtist) {
  if (!albumArtist && item.albumCount() >= 1) return uint64_t(item.albumCount());
  if (!albumCountQuery_) return 0;
  const auto id = albumArtist ? item.albumArtistID() : item.artistID();
  if (!id) return 0;
  albumCountQuery_->loadAlbumsWithFilter(
      *filterWith(albumArtist ? QueryItemTypeAlbumArtistID : QueryItemTypeArtistID, *id, QueryItemTypeGroupingAlbum));
  return albumCountQuery_->mediaItemCount();
}

}  // namespace screens
