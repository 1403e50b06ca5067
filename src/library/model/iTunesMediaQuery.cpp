/*
 * Runs library queries against the Music folder's index and serves the rows as media items. A load
 * turns its filter into a Query, and run() fills that with rows, song counts and sections; a
 * playlist's songs are instead kept as a plain list in `playlistItems_`. Items are built on first
 * request by mediaItemAtIndex(), which reads a group's songs at that moment and caches the item
 * under its index. Whatever changes the order or number of rows must therefore clear that cache.
 */
#include "library/model/iTunesMediaQuery.h"

#include <algorithm>

#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/PlaylistItemData.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/music/MusicFolderLibrary.h"

namespace {

// The source keeps a raw database pointer and a reference to the library, so the library must
// outlive it and the items that share it. The folder path is copied now, whereas the unreadable
// folders are looked up at the time of the call.
std::shared_ptr<const iTunesLibrarySource> sourceOf(MusicFolderLibrary& library) {
  auto source = std::make_shared<iTunesLibrarySource>();
  source->database = &library.database();
  source->musicFolder = library.config().musicFolder;
  source->unreadableFolders = [&library] { return library.lastSummary().songs.unreadableFolders; };
  return source;
}

// The song-count column of a group row; 1 for a song row.
uint64_t songCountOf(const DatabaseObjectRoot* row) {
  if (const auto* r = dynamic_cast<const AlbumItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const ArtistItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const GenreItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const ComposerItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const PlaylistItemData*>(row)) return uint64_t(r->song_count);
  if (dynamic_cast<const SongItemData*>(row)) return 1;
  return 0;
}

// Playlist rows get a cast of their own beside the BaseDBItem one. A null row or one of another
// kind gives 0.
int64_t groupIDOf(const DatabaseObjectRoot* row) {
  if (const auto* r = dynamic_cast<const BaseDBItem*>(row)) return r->itemID;
  if (const auto* r = dynamic_cast<const PlaylistItemData*>(row)) return r->itemID;
  return 0;
}

// The query item that picks a group's songs.
QueryItemType groupItemType(int64_t grouping) {
  switch (grouping) {
    case iTunesMediaQuery::kGroupingAlbum: return QueryItemTypeAlbumID;
    case iTunesMediaQuery::kGroupingArtist: return QueryItemTypeArtistID;
    case iTunesMediaQuery::kGroupingAlbumArtist: return QueryItemTypeAlbumArtistID;
    case iTunesMediaQuery::kGroupingComposer: return QueryItemTypeComposerID;
    case iTunesMediaQuery::kGroupingGenre: return QueryItemTypeGenreID;
    case iTunesMediaQuery::kGroupingPlaylist: return QueryItemTypePlaylistID;
    // Song rows do not get this far from songsOf(), which returns them before asking for a group
    // type.
    default: return QueryItemTypeSongID;
  }
}

// The sections over the rows of `sections` that `keep` keeps, in order.
std::vector<std::shared_ptr<MediaQuerySection>> keptSections(
    const std::vector<std::shared_ptr<MediaQuerySection>>& sections, const std::vector<bool>& keep) {
  std::vector<std::shared_ptr<MediaQuerySection>> kept;
  // Start of the next kept section, counted in kept rows. Say A covers rows 0-2, B rows 3-4 and C
  // row 5, and rows 0, 2 and 5 are kept: A becomes location 0, length 2, B is dropped, and C
  // becomes location 2, length 1.
  uint64_t location = 0;
  for (const auto& section : sections) {
    const MediaQueryRange range = section->range();
    uint64_t length = 0;
    for (uint64_t i = range.location; i < range.location + range.length && i < keep.size(); ++i) length += keep[i];
    if (length == 0) continue;
    kept.push_back(std::make_shared<MediaQuerySection>(section->title(), MediaQueryRange{location, length}));
    location += length;
  }
  return kept;
}

}  // namespace

iTunesMediaQuery::iTunesMediaQuery() : iTunesMediaQuery(MusicFolderLibrary::sharedManager()) {}

iTunesMediaQuery::iTunesMediaQuery(MusicFolderLibrary& library) : source_(sourceOf(library)) {}

// Lets a query share the source of another, as the song queries made in mediaItemAtIndex() do.
iTunesMediaQuery::iTunesMediaQuery(std::shared_ptr<const iTunesLibrarySource> source) : source_(std::move(source)) {}

void iTunesMediaQuery::initialize() {
  BaseMediaQuery::initialize();
  // Both holders of rows are emptied, since mediaItemCount() looks at one and then the other.
  query_.reset();
  playlistItems_.reset();
}

// Empty before a load, and also for a playlist's songs, which are held without a Query.
std::optional<int64_t> iTunesMediaQuery::grouping() const {
  return query_ ? std::optional<int64_t>(query_->grouping) : std::nullopt;
}

// ---- the filter translation ----

void iTunesMediaQuery::translateFilter(Query& query, const BaseMediaQueryFilter& filter) {
  // Conditions become predicates and grouping items become fields of the Query. If the filter
  // holds several grouping items, the last one wins over the earlier ones and over the grouping
  // the load chose. Nothing is reset here, so what the Query already holds stays in force when
  // setFilter() passes it again.
  for (const auto& item : filter.queryArray()) {
    switch (item->type()) {
      case QueryItemTypeSongID:
      case QueryItemTypeAlbumID:
      case QueryItemTypeArtistID:
      case QueryItemTypeAlbumArtistID:
      case QueryItemTypeGenreID:
      case QueryItemTypePlaylistID:
      case QueryItemTypeComposerID:
      case QueryItemTypeCompilation:
      case QueryItemTypeAlbumLike:
      case QueryItemTypeArtistLike:
      case QueryItemTypeAlbumArtistLike:
      case QueryItemTypeTitleLike:
        query.predicates.addQueryItem(item);
        break;
      case QueryItemTypeMediaType:
        // Every indexed song is music.
        if (item->value().toInt(-1) != kMediaTypeMusic) query.matchesNothing = true;
        break;
      case QueryItemTypeGroupingTrackOrder:
        // Track order is a title list with a flag. run() turns the flag back into a query item,
        // because the song table does the sorting.
        query.grouping = kGroupingTitle;
        query.trackOrder = true;
        break;
      case QueryItemTypeGroupingTitle: query.grouping = kGroupingTitle, query.trackOrder = false; break;
      case QueryItemTypeGroupingAlbum: query.grouping = kGroupingAlbum; break;
      case QueryItemTypeGroupingArtist: query.grouping = kGroupingArtist; break;
      case QueryItemTypeGroupingAlbumArtist: query.grouping = kGroupingAlbumArtist; break;
      case QueryItemTypeGroupingComposer: query.grouping = kGroupingComposer; break;
      case QueryItemTypeGroupingGenre: query.grouping = kGroupingGenre; break;
      case QueryItemTypeGroupingPlaylist: query.grouping = kGroupingPlaylist; break;
      case QueryItemTypeGroupingPodcastTitle: query.grouping = kGroupingPodcastTitle; break;
      default: break;
    }
  }
}

// Refines the loaded query in place and runs it again. Before a load, or over a playlist's songs,
// there is no Query and the call does nothing.
void iTunesMediaQuery::setFilter(const BaseMediaQueryFilter& filter) {
  if (!query_) return;
  translateFilter(*query_, filter);
  // The cache goes by index, and after the new run the same index may stand for another row.
  cacheMediaItems.clear();
  run(*query_);
  setCutShort(query_->cutShort);
}

// Common end of the loads: `grouping` is the default a filter may override, and `extra` holds
// conditions the load itself imposes. The Query is filled as a local and moved into `query_` only
// once it has run. Neither `playlistItems_` nor the item cache is touched, so callers must have
// cleared what an earlier load left.
void iTunesMediaQuery::makeQuery(int64_t grouping, const BaseMediaQueryFilter& filter,
                                 const std::vector<std::shared_ptr<QueryItem>>& extra) {
  Query query;
  query.grouping = grouping;
  for (const auto& item : extra) query.predicates.addQueryItem(item);
  translateFilter(query, filter);
  run(query);
  setCutShort(query.cutShort);
  query_ = std::move(query);
}

// ---- running a query ----

void iTunesMediaQuery::run(Query& query) const {
  // Only the results are cleared, not the predicates or the grouping, which is why setFilter() can
  // run the same Query twice.
  query.collections.clear();
  query.sections.clear();
  query.cutShort = false;
  // Podcasts, a contradicting media type and a missing database all end as an empty list that is
  // not marked as cut.
  if (query.matchesNothing || query.grouping == kGroupingPodcastTitle || !source_ || !source_->database) return;
  DatabaseManager& database = *source_->database;
  SongItemDataManager songs(database);

  // A first page stops the read where the SQL order allows it.
  const uint64_t limit = rowLimit();
  if (query.grouping == kGroupingTitle) {
    QueryItemArray items = query.predicates.queryArray();
    if (query.trackOrder) items.push_back(QueryItem::queryItemWithType(QueryItemTypeGroupingTrackOrder, platform::Value()));
    const bool paged = limit > 0;
    AudioManagerResult result =
        paged ? songs.selectSongDataWithFilter(items, size_t(limit)) : songs.selectSongDataWithFilter(items);
    // A page exactly as long as the list is taken for cut: the whole load then finds no more.
    query.cutShort = paged && result.audioManagerData.size() >= limit;
    for (const auto& row : result.audioManagerData) query.collections.push_back({row, 1});
    query.sections = std::move(result.audioManagerDataSection);
    return;
  }

  // Albums of one album artist are the albums whose row names that artist, every song of them
  // matching: the album table answers them, a first page included, with their own counts.
  const QueryItemArray& predicates = query.predicates.queryArray();
  // The size check matters: with a second condition only some of an album's songs might match, and
  // the album row's own count would be too high.
  const bool byAlbumArtist = query.grouping == kGroupingAlbum && predicates.size() == 1 &&
                             predicates.front()->type() == QueryItemTypeAlbumArtistID;
  // So are the albums whose name holds a searched text: every song of such an album matches.
  const bool byAlbumName = query.grouping == kGroupingAlbum && predicates.size() == 1 &&
                           predicates.front()->type() == QueryItemTypeAlbumLike;
  if (byAlbumArtist || byAlbumName || (query.grouping == kGroupingAlbum && predicates.empty())) {
    const bool paged = limit > 0;
    AudioManagerResult albums = paged ? AlbumItemDataManager(database).selectAlbumDataWithFilter(predicates, size_t(limit))
                                      : AlbumItemDataManager(database).selectAlbumDataWithFilter(predicates);
    // The same rule as for songs: with a limit of 50, 50 rows mark the list as cut and 49 do not.
    query.cutShort = paged && albums.audioManagerData.size() >= limit;
    // -1 means the count was not worked out here; mediaItemInnerCountAtIndex() then takes it from
    // the row's own column.
    for (const auto& row : albums.audioManagerData) query.collections.push_back({row, -1});
    query.sections = std::move(albums.audioManagerDataSection);
    return;
  }

  // Albums holding a song of an artist, genre, composer, format or rate: the album table
  // finds those itself, where every album read to be counted cost a search that counts albums
  // per artist a whole album list per artist.
  const bool albumsOfSongColumns =
      query.grouping == kGroupingAlbum &&
      std::all_of(predicates.begin(), predicates.end(), [](const std::shared_ptr<QueryItem>& item) {
        // A null item maps to -1 and so fails the test. The list of conditions cannot be empty
        // here, since an album query without any has already returned above.
        switch (item ? static_cast<int>(item->type()) : -1) {
          case QueryItemTypeArtistID:
          case QueryItemTypeGenreID:
          case QueryItemTypeFormat:
          case QueryItemTypeSamplingrateGroup:
          case QueryItemTypeComposerID:
          case QueryItemTypeBitCount: return true;
          default: return false;
        }
      });
  AudioManagerResult groups;
  switch (query.grouping) {
    case kGroupingAlbum:
      // With other conditions all albums are read, and the counting below drops those without a
      // matching song. Either way the counts come from the matching songs, not from the album
      // rows.
      groups = AlbumItemDataManager(database).selectAlbumDataWithFilter(albumsOfSongColumns ? predicates : QueryItemArray{});
      break;
    case kGroupingArtist: groups = ArtistItemDataManager(database).selectArtistDataWithFilter({}); break;
    case kGroupingAlbumArtist: groups = AlbumArtistItemDataManager(database).selectArtistDataWithFilter({}); break;
    case kGroupingComposer: groups = ComposerItemDataManager(database).selectComposerDataWithFilter({}); break;
    case kGroupingGenre: groups = GenreItemDataManager(database).selectGenreDataWithFilter({}); break;
    case kGroupingPlaylist: groups = PlaylistItemDataManager(database).selectPlaylistDataWithFilter({}); break;
    default: return;
  }
  // Without conditions all groups stay, so the song table need not be read and the sections can be
  // taken over unchanged.
  if (query.predicates.queryArray().empty()) {
    for (const auto& row : groups.audioManagerData) query.collections.push_back({row, -1});
    query.sections = std::move(groups.audioManagerDataSection);
    return;
  }

  // The groups that hold a song matching every predicate, with how many they hold.
  const AudioManagerResult matching = songs.selectSongDataWithFilter(query.predicates.queryArray());
  // Matching songs per group id. For three matching songs with artist ids 7, 7 and 9 it holds 7 ->
  // 2 and 9 -> 1, and an artist missing from it is left out of the list.
  std::unordered_map<int64_t, int64_t> counts;
  std::unordered_set<int64_t> matchingIDs;
  std::unordered_map<int64_t, int64_t> albumArtistOfAlbum;
  // The counting below knows a song's album but needs its album artist, so a map from album to
  // album artist is built first, from the whole album table.
  if (query.grouping == kGroupingAlbumArtist)
    for (const auto& row : AlbumItemDataManager(database).selectAlbumDataWithFilter({}).audioManagerData)
      if (const auto* album = dynamic_cast<const AlbumItemData*>(row.get())) albumArtistOfAlbum[album->itemID] = album->album_artist_id;
  for (const auto& row : matching.audioManagerData) {
    const auto* song = dynamic_cast<const SongItemData*>(row.get());
    if (!song) continue;
    matchingIDs.insert(song->itemID);
    switch (query.grouping) {
      case kGroupingAlbum: ++counts[song->album_id]; break;
      case kGroupingArtist: ++counts[song->artist_id]; break;
      // An album missing from the map yields 0, so its songs are counted under id 0.
      case kGroupingAlbumArtist: ++counts[albumArtistOfAlbum[song->album_id]]; break;
      case kGroupingComposer: ++counts[song->composer_id]; break;
      case kGroupingGenre: ++counts[song->genre_id]; break;
      default: break;
    }
  }
  // One flag per group row, in row order and including the dropped ones, because keptSections()
  // indexes it with the ranges of the unfiltered list.
  std::vector<bool> keep;
  for (const auto& row : groups.audioManagerData) {
    int64_t count = 0;
    if (query.grouping == kGroupingPlaylist) {
      // A playlist's count comes from its members: they are read with one query per playlist, and
      // those among the matching songs are counted. Members 4, 7 and 9 against matching songs 7
      // and 9 give 2.
      const QueryItemArray members = {QueryItem::queryItemWithType(QueryItemTypePlaylistID, groupIDOf(row.get()))};
      for (const auto& member : songs.selectSongDataWithFilter(members).audioManagerData)
        if (const auto* song = dynamic_cast<const SongItemData*>(member.get())) count += matchingIDs.count(song->itemID);
    } else if (const auto found = counts.find(groupIDOf(row.get())); found != counts.end()) {
      count = found->second;
    }
    keep.push_back(count > 0);
    if (count > 0) query.collections.push_back({row, count});
  }
  query.sections = keptSections(groups.audioManagerDataSection, keep);
}

// Reads the songs behind one row: the list's own conditions plus the group's id. In an artist list
// filtered by genre 5, the row of artist 12 gives the songs that have both. A song row simply
// gives itself, without a database read.
std::vector<std::shared_ptr<SongItemData>> iTunesMediaQuery::songsOf(const Entry& entry) const {
  std::vector<std::shared_ptr<SongItemData>> items;
  if (!query_) return items;
  if (auto song = std::dynamic_pointer_cast<SongItemData>(entry.row)) {
    items.push_back(std::move(song));
    return items;
  }
  if (!source_ || !source_->database) return items;
  BaseMediaQueryFilter filter;
  for (const auto& item : query_->predicates.queryArray()) filter.addQueryItem(item);
  filter.addQueryItem(QueryItem::queryItemWithType(groupItemType(query_->grouping), groupIDOf(entry.row.get())));
  // An album's songs are asked for in track order, which also decides the representative item, as
  // that is the first song.
  if (query_->grouping == kGroupingAlbum) filter.setGroupingType(QueryItemTypeGroupingTrackOrder);
  for (const auto& row : SongItemDataManager(*source_->database).selectSongDataWithFilter(filter.queryArray()).audioManagerData)
    if (auto song = std::dynamic_pointer_cast<SongItemData>(row)) items.push_back(std::move(song));
  return items;
}

// ---- loads ----

bool iTunesMediaQuery::loadSongsWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  for (const auto& item : filter.queryArray()) {
    if (item->type() != QueryItemTypePlaylistID) continue;
    // A playlist item without a value does not select a playlist; the loop ends and the filter is
    // run as an ordinary song query.
    if (item->value().isNull()) break;
    // The playlist's songs in playlist order; the other items are not read.
    std::vector<std::shared_ptr<SongItemData>> items;
    if (source_ && source_->database) {
      const QueryItemArray members = {item};
      for (const auto& row : SongItemDataManager(*source_->database).selectSongDataWithFilter(members).audioManagerData)
        if (auto song = std::dynamic_pointer_cast<SongItemData>(row)) items.push_back(std::move(song));
    }
    // The songs are held here and not in a Query, so the methods that need one, such as the
    // sections, group names and row removal, have nothing to work on for a playlist's songs.
    playlistItems_ = std::move(items);
    return true;
  }
  makeQuery(kGroupingTitle, filter);
  return true;
}

// As in the other loads, true means that the query was carried out, not that it found rows; an
// empty library also gives true.
bool iTunesMediaQuery::loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  makeQuery(kGroupingAlbum, filter);
  return true;
}

bool iTunesMediaQuery::loadArtistsWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  // Album artists unless the filter asks for track artists. The artists screen always says
  // which it wants; the watch companion asks with an empty filter and lists each row's albums
  // by the row's album-artist id, which a track-artist row does not name: its albums would be
  // another artist's or none. So an empty filter gets album-artist rows.
  makeQuery(filter.asksForTrackArtists() ? kGroupingArtist : kGroupingAlbumArtist, filter);
  return true;
}

bool iTunesMediaQuery::loadGenresWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  makeQuery(kGroupingGenre, filter);
  return true;
}

bool iTunesMediaQuery::loadComposersWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  makeQuery(kGroupingComposer, filter);
  return true;
}

bool iTunesMediaQuery::loadPlaylistsWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  makeQuery(kGroupingPlaylist, filter);
  return true;
}

bool iTunesMediaQuery::loadCompilationWithFilter(const BaseMediaQueryFilter& filter) {
  loadNothing(filter);
  // Being a compilation is a condition on songs here, so the albums are found through their
  // matching songs, and each one's count covers those songs only.
  makeQuery(kGroupingAlbum, filter, {QueryItem::queryItemWithType(QueryItemTypeCompilation, true)});
  return true;
}

bool iTunesMediaQuery::loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter& filter) {
  const bool loaded = loadAlbumsWithFilter(filter);
  // Type 1 makes mediaItemAtIndex() attach a loaded song query to each album item, which
  // songItemCount() and songItemAtIndex() of the item then read.
  setQueryType(1);
  return loaded;
}

std::shared_ptr<BaseMediaItem> iTunesMediaQuery::loadSongWithID(int64_t songID) {
  // The base call has to come first, because the filter dereferenced below must exist by then.
  // Both row holders are emptied next, so that no rows of an earlier load remain.
  BaseMediaQuery::loadSongWithID(songID);
  query_.reset();
  playlistItems_.reset();
  makeQuery(kGroupingTitle, *filter());
  // The item is built over a collection of one song with no group row, and null is returned if the
  // id matches nothing. It is not put in the item cache.
  const auto collection = collectionAt(0);
  return collection ? std::make_shared<iTunesItem>(source_, collection) : nullptr;
}

// ---- rows ----

uint64_t iTunesMediaQuery::mediaItemCount() const {
  if (query_) return query_->collections.size();
  if (playlistItems_) return playlistItems_->size();
  return 0;
}

// Builds a new collection and reads its songs from the database on each call; mediaItemAtIndex()
// caches the finished item, so this is paid once per row. The group stays null for a song row.
std::shared_ptr<iTunesMediaCollection> iTunesMediaQuery::collectionAt(uint64_t index) const {
  if (!query_ || index >= query_->collections.size()) return nullptr;
  const Entry& entry = query_->collections[index];
  auto collection = std::make_shared<iTunesMediaCollection>();
  if (!std::dynamic_pointer_cast<SongItemData>(entry.row)) collection->group = entry.row;
  collection->items = songsOf(entry);
  return collection;
}

std::shared_ptr<BaseMediaItem> iTunesMediaQuery::mediaItemAtIndex(uint64_t index) {
  if (index >= mediaItemCount()) return nullptr;
  if (const auto cached = cacheMediaItems.find(index); cached != cacheMediaItems.end()) return cached->second;
  std::shared_ptr<BaseMediaItem> item;
  if (playlistItems_) {
    // A playlist's songs are already loaded, so the item is made straight from the row, without a
    // collection or another read.
    item = std::make_shared<iTunesItem>(source_, (*playlistItems_)[index]);
  } else {
    auto collection = collectionAt(index);
    std::shared_ptr<iTunesMediaQuery> songs;
    if (queryType() == 1 && collection) {
      // The album's songs, under the artist, album-artist, genre and composer of the list.
      BaseMediaQueryFilter albumSongs;
      // Carrying over the list's conditions keeps the album's songs in line with the list: an
      // album opened from one artist's list shows that artist's songs on it, not the whole album.
      if (const auto& listFilter = filter())
        for (const int64_t type : {QueryItemTypeArtistID, QueryItemTypeAlbumArtistID, QueryItemTypeGenreID,
                                   QueryItemTypeComposerID})
          if (auto item = listFilter->queryItemOfQueryType(type)) albumSongs.addQueryItem(std::move(item));
      const auto representative = collection->representativeItem();
      // The album id is taken from the first song, or is 0 when the album came back without songs.
      albumSongs.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, representative ? representative->album_id : 0));
      albumSongs.setGroupingType(QueryItemTypeGroupingTrackOrder);
      songs = std::make_shared<iTunesMediaQuery>(source_);
      songs->loadSongsWithFilter(albumSongs);
    }
    item = std::make_shared<iTunesItem>(source_, std::move(collection), std::move(songs));
  }
  cacheMediaItems.emplace(index, item);
  return item;
}

// Answers without reading songs. A filtered list holds the number of matching songs, say 3 of an
// album's 12, while -1 falls back to the row's own count.
uint64_t iTunesMediaQuery::mediaItemInnerCountAtIndex(uint64_t index) const {
  if (!query_ || index >= query_->collections.size()) return 0;
  const Entry& entry = query_->collections[index];
  return entry.songCount >= 0 ? uint64_t(entry.songCount) : songCountOf(entry.row.get());
}

std::optional<std::string_view> iTunesMediaQuery::groupNameAtIndex(uint64_t index) const {
  if (!query_ || index >= query_->collections.size()) return std::nullopt;
  if (query_->grouping != kGroupingArtist && query_->grouping != kGroupingAlbumArtist) return std::nullopt;
  // The group's songs all carry its name; an empty one reads as the unknown artist's label,
  // which only the item knows.
  const auto* group = dynamic_cast<const BaseDBItem*>(query_->collections[index].row.get());
  if (!group || group->name.empty()) return std::nullopt;
  // The view points into the row's own string, so it is good only while this query keeps the row;
  // copy it before loading, filtering or removing.
  return std::string_view(group->name);
}

uint64_t iTunesMediaQuery::mediaQuerySectionCount() const {
  // An emptied list reports no sections, even if the Query still holds some.
  if (!query_ || query_->collections.empty()) return 0;
  return query_->sections.size();
}

std::shared_ptr<MediaQuerySection> iTunesMediaQuery::mediaQuerySectionAtIndex(uint64_t index) const {
  if (!query_ || index >= query_->sections.size()) return nullptr;
  return query_->sections[index];
}

// Builds an item for every row, and for groups that means reading their songs, so on a long list
// this costs at least one database query per row not yet cached.
std::vector<std::shared_ptr<BaseMediaItem>> iTunesMediaQuery::allMediaItems() {
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  for (uint64_t i = 0; i < mediaItemCount(); ++i) items.push_back(mediaItemAtIndex(i));
  return items;
}

void iTunesMediaQuery::removeMediaItemAtIndex(uint64_t index) {
  if (!query_ || index >= query_->collections.size()) return;
  query_->collections.erase(query_->collections.begin() + int64_t(index));
  // Rows after the removed one move down, so with row 2 gone the former row 3 answers at index 2,
  // and a cached item would belong to the wrong row. Only this list changes, not the database.
  cacheMediaItems.clear();
}
