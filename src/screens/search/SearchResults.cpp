#include "screens/search/SearchResults.h"

#include <algorithm>
#include <climits>
#include <set>
#include <unordered_set>

#include "library/db/DatabaseManager.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"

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

// The queries of one search: the first pages, shown first, and the whole lists of the
// songs and albums, shown when their page stopped short.
struct SearchResults::Search {
  uint64_t number = 0;
  std::string text;
  std::vector<std::shared_ptr<BaseMediaQuery>> pages;
  std::vector<std::shared_ptr<BaseMediaQuery>> whole;
  // Counts the albums of the artist rows; their counts by row, read once the rows are shown.
  std::shared_ptr<BaseMediaQuery> albumCounter;
  std::vector<uint64_t> artistAlbumCounts;
  std::vector<uint64_t> albumArtistAlbumCounts;
  std::shared_ptr<std::atomic<uint64_t>> latest;
  // Run for its first-use costs only: nothing of it is shown.
  bool preparing = false;
  bool outdated() const { return latest->load() != number; }
};

namespace {

void load(BaseMediaQuery& query, int section, const std::string& text) {
  switch (section) {
    case SearchResults::Albums: query.loadAlbumsWithFilter(*filterWith(QueryItemTypeAlbumLike, text)); break;
    case SearchResults::Artists: query.loadArtistsWithFilter(*filterWith(QueryItemTypeArtistLike, text)); break;
    case SearchResults::AlbumArtists:
      query.loadArtistsWithFilter(*filterWith(QueryItemTypeAlbumArtistLike, text, QueryItemTypeGroupingAlbumArtist));
      break;
    default: query.loadSongsWithFilter(*filterWith(QueryItemTypeTitleLike, text)); break;
  }
}

// An album artist who is also an artist shows once, as the artist. Names are read from the
// rows where the query keeps them: making every row's item may cost a query each.
void dropAlbumArtistsWhoAreArtists(BaseMediaQuery& artists, BaseMediaQuery& albumArtists) {
  std::unordered_set<std::string> artistNames;
  for (uint64_t i = 0; i < artists.mediaItemCount(); ++i) {
    if (auto name = artists.groupNameAtIndex(i)) {
      artistNames.emplace(*name);
    } else if (auto item = artists.mediaItemAtIndex(i); item && item->artist()) {
      artistNames.insert(*item->artist());
    }
  }
  for (uint64_t i = albumArtists.mediaItemCount(); i-- > 0;) {
    std::optional<std::string> name;
    if (auto row = albumArtists.groupNameAtIndex(i)) {
      name.emplace(*row);
    } else if (auto item = albumArtists.mediaItemAtIndex(i)) {
      name = item->albumArtist();
    }
    if (name && artistNames.count(*name)) albumArtists.removeMediaItemAtIndex(i);
  }
}

// The album count of every row of an artist or album-artist query, in row order; none when
// overtaken. Each row's item is made here too: the query keeps it, and making it may cost a
// select that would otherwise run on the main thread as the row is painted.
std::optional<std::vector<uint64_t>> countAlbums(BaseMediaQuery& artists, BaseMediaQuery* counter, bool albumArtist,
                                                 const std::function<bool()>& outdated) {
  std::vector<uint64_t> counts;
  for (uint64_t i = 0; i < artists.mediaItemCount(); ++i) {
    if (outdated()) return std::nullopt;
    uint64_t count = 0;
    if (auto item = artists.mediaItemAtIndex(i)) {
      item->subItemCount();  // kept by the item
      if (!albumArtist && item->albumCount() >= 1) {
        count = uint64_t(item->albumCount());
      } else if (const auto id = albumArtist ? item->albumArtistID() : item->artistID(); id && counter) {
        counter->loadAlbumsWithFilter(*filterWith(albumArtist ? QueryItemTypeAlbumArtistID : QueryItemTypeArtistID, *id,
                                                  QueryItemTypeGroupingAlbum));
        count = counter->mediaItemCount();
      }
    }
    counts.push_back(count);
  }
  return counts;
}

// The items of the rows a first screen shows, made here, on the search's thread: making one may
// cost a select (an album of the Music folder reads its songs) that would otherwise run on the
// main thread as its row is first painted. The query keeps them. False when overtaken.
bool makeFirstItems(BaseMediaQuery& query, const std::function<bool()>& outdated) {
  const uint64_t rows = std::min<uint64_t>(query.mediaItemCount(), SearchResults::kFirstPageRows);
  for (uint64_t i = 0; i < rows; ++i) {
    if (outdated()) return false;
    query.mediaItemAtIndex(i);
  }
  return true;
}

}  // namespace

SearchResults::SearchResults(QueryMaker maker)
    : latest_(std::make_shared<std::atomic<uint64_t>>(0)),
      running_(std::make_shared<std::atomic<int>>(0)),
      alive_(std::make_shared<int>(0)) {
  updateQuery(std::move(maker));
}

SearchResults::~SearchResults() { latest_->fetch_add(1); }

void SearchResults::updateQuery(QueryMaker maker) {
  queries_.clear();
  maker_ = nullptr;
  // Results of the old source that are still on their way are of no use.
  latest_->fetch_add(1);
  searching_ = false;
  if (!maker) return;
  for (int i = 0; i < kSectionCount; ++i) {
    auto query = maker();
    if (!query) {
      queries_.clear();
      return;
    }
    queries_.push_back(std::move(query));
  }
  maker_ = std::move(maker);
}

void SearchResults::setText(std::string text) {
  text_ = std::move(text);
  reloadDataSource();
}

void SearchResults::reloadDataSource() {
  if (queries_.empty()) return;
  const uint64_t number = latest_->fetch_add(1) + 1;
  if (text_.empty()) {
    for (auto& query : queries_)
      if (query) query->initialize();
    shownText_.clear();
    shownNumber_ = number;
    searching_ = false;
    return;
  }
  auto search = std::make_shared<Search>();
  search->number = number;
  search->text = text_;
  search->latest = latest_;
  if (!makeQueries(*search)) return;
  searching_ = true;
  start(search);
}

void SearchResults::prepare() {
  if (queries_.empty()) return;
  auto search = std::make_shared<Search>();
  // The number of the search in place: the next key overtakes it.
  search->number = latest_->load();
  // A letter most names hold: each page fills at once. (Not assigned from a literal: GCC 12
  // warns of an overlap that cannot happen there, its bug 105651.)
  search->text.assign(1, 'e');
  search->latest = latest_;
  search->preparing = true;
  if (makeQueries(*search)) start(search);
}

bool SearchResults::makeQueries(Search& search) const {
  // Made here, where the maker lives; loaded on the search's own thread.
  for (int i = 0; i < kSectionCount; ++i) {
    std::shared_ptr<BaseMediaQuery> page = maker_();
    std::shared_ptr<BaseMediaQuery> whole;
    if (!page) return false;
    if (i == Albums || i == Songs) {
      page->setRowLimit(kFirstPageRows);
      whole = maker_();
      if (!whole) return false;
    }
    search.pages.push_back(std::move(page));
    search.whole.push_back(std::move(whole));
  }
  search.albumCounter = maker_();
  return true;
}

void SearchResults::start(std::shared_ptr<Search> search) {
  std::weak_ptr<int> alive = alive_;
  // The songs, the albums and the artists each on a pool thread of their own, so that the
  // first of them to be in shows at once and a new key never waits for the search it
  // overtook: that one's select stops at its next look at the number, and whatever it still
  // hands over is dropped on the main thread.
  for (const std::vector<int>& sections : {std::vector<int>{Songs}, std::vector<int>{Albums},
                                           std::vector<int>{Artists, AlbumArtists}}) {
    // Preparing, the artists are left out: theirs is a whole load, as long as a real search's.
    if (search->preparing && sections.size() == 2) continue;
    running_->fetch_add(1);
    platform::DispatchQueue::globalAsync([self = this, search, alive, sections, running = running_]() mutable {
      run(self, search, alive, sections);
      // Its queries go here, unless a result on its way to the main thread holds them.
      search.reset();
      running->fetch_sub(1);
    });
  }
}

void SearchResults::run(SearchResults* self, const std::shared_ptr<Search>& search, const std::weak_ptr<int>& alive,
                        const std::vector<int>& sections) {
  // Every select on a side connection, stopped as soon as a newer text comes.
  const DatabaseManager::SideReadScope reads([search] { return search->outdated(); });
  const auto hand = [&](std::vector<std::shared_ptr<BaseMediaQuery>> queries, bool whole) {
    if (search->outdated()) return;
    platform::MainQueue::async([self, search, alive, sections, queries = std::move(queries), whole] {
      if (!alive.expired() && !search->outdated()) self->show(*search, sections, queries, whole);
    });
  };
  for (int section : sections) {
    if (search->outdated()) return;
    load(*search->pages[size_t(section)], section, search->text);
  }
  if (search->outdated()) return;
  const auto outdated = [&search] { return search->outdated(); };
  if (search->preparing) {
    // What the first rows make besides their load: their items.
    makeFirstItems(*search->pages[size_t(sections.front())], outdated);
    return;
  }
  if (sections.size() == 2) {
    dropAlbumArtistsWhoAreArtists(*search->pages[Artists], *search->pages[AlbumArtists]);
    auto artistCounts = countAlbums(*search->pages[Artists], search->albumCounter.get(), false, outdated);
    if (!artistCounts) return;
    auto albumArtistCounts = countAlbums(*search->pages[AlbumArtists], search->albumCounter.get(), true, outdated);
    if (!albumArtistCounts) return;
    search->artistAlbumCounts = std::move(*artistCounts);
    search->albumArtistAlbumCounts = std::move(*albumArtistCounts);
    hand({search->pages[Artists], search->pages[AlbumArtists]}, true);
    return;
  }
  const size_t section = size_t(sections.front());
  const std::shared_ptr<BaseMediaQuery>& page = search->pages[section];
  if (!makeFirstItems(*page, outdated)) return;
  hand({page}, !page->isCutShort());
  if (!page->isCutShort()) return;
  const std::shared_ptr<BaseMediaQuery>& whole = search->whole[section];
  load(*whole, int(section), search->text);
  if (!makeFirstItems(*whole, outdated)) return;
  hand({whole}, true);
}

void SearchResults::show(const Search& search, const std::vector<int>& sections,
                         const std::vector<std::shared_ptr<BaseMediaQuery>>& queries, bool whole) {
  // The first sections of a new text replace every result of the text before.
  if (shownNumber_ != search.number) {
    shownNumber_ = search.number;
    queries_.assign(kSectionCount, nullptr);
    wholeSections_.clear();
    artistAlbumCounts_.clear();
    albumArtistAlbumCounts_.clear();
  }
  for (size_t i = 0; i < sections.size() && i < queries.size(); ++i) {
    queries_[size_t(sections[i])] = queries[i];
    if (whole) wholeSections_.insert(sections[i]);
    if (sections[i] == Artists) artistAlbumCounts_ = search.artistAlbumCounts;
    if (sections[i] == AlbumArtists) albumArtistAlbumCounts_ = search.albumArtistAlbumCounts;
  }
  shownText_ = search.text;
  searching_ = wholeSections_.size() < size_t(kSectionCount);
  if (resultsHandler_) resultsHandler_();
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

int SearchResults::numberOfOpenRows(int section) const {
  if (!query(section)) return 0;
  // The artists' header also heads the album artists, which have none of their own.
  const int header = section == AlbumArtists ? 0 : 1;
  return clampToInt(itemCount(section)) + header;
}

int SearchResults::numberOfRows(int section) const {
  if (!query(section)) return 0;
  return isOpen(section) ? numberOfOpenRows(section) : (section == AlbumArtists ? 0 : 1);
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

uint64_t SearchResults::albumCountAt(ui::IndexPath path) const {
  const std::vector<uint64_t>* counts = path.section == Artists        ? &artistAlbumCounts_
                                        : path.section == AlbumArtists ? &albumArtistAlbumCounts_
                                                                       : nullptr;
  const auto row = counts ? dataSourceRow(path) : std::nullopt;
  return row && *row < counts->size() ? (*counts)[*row] : 0;
}

}  // namespace screens
