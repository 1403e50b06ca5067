/*
 * Loads one list of the imported-file library at a time (songs, albums, artists, playlists, a
 * folder and so on) and hands out its rows as media items by index. A load first empties the
 * query, then stores rows and sections in `data_`, from which items are built on demand and cached
 * by index. The unpaged song and recently-added lists may start as an order of song ids with null
 * row slots. While `unread_` is set, those slots are filled block by block through `readRows`, all
 * at once through `unreadRowsReader` and `adoptReadRows`, or from an already loaded page through
 * `takeReadRows`. Code that reads a slot directly has to expect null.
 */
#include "library/model/DocumentMediaQuery.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "library/build/DocumentLibraryConfig.h"
#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/FormatItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/PlaylistItemData.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/SamplingrateItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/DirectoryItemData.h"
#include "library/model/RowStandInItem.h"
#include "library/model/iTunesItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "library/playlist/PlaylistSongs.h"
#include "library/util/OVUtilityString.h"
#include "platform/Paths.h"

namespace {

// `rows()` returns a reference, so the empty list it answers before any load needs to outlive the
// call.
const DatabaseRows kNoRows;

// The song count of a group row; 0 for song rows and rows without one.
uint64_t songCountOf(const DatabaseObjectRoot* row) {
  // `dynamic_cast` on a null pointer gives null, so a slot whose row is not read yet falls through
  // every test and counts 0.
  if (const auto* r = dynamic_cast<const AlbumItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const ArtistItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const GenreItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const ComposerItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const SamplingrateItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const FormatItemData*>(row)) return uint64_t(r->song_count);
  if (const auto* r = dynamic_cast<const PlaylistItemData*>(row)) return uint64_t(r->song_count);
  return 0;
}

// The order of section keys in every song list: kana rows, Latin letters, digits, others,
// "#" last; keys of one class in plain order.
bool sectionKeyLess(const std::string& a, const std::string& b) {
  // This test is true when exactly one key is "#". Comparing "#" with "A" gives false and "A" with
  // "#" gives true, so "#" lands last whatever its character class. Two "#" keys fall through and
  // compare equal, as a sort predicate requires.
  if ((a == "#") != (b == "#")) return b == "#";
  const int ca = OVUtility::charType(a);
  const int cb = OVUtility::charType(b);
  if (ca != cb) return ca < cb;
  return a < b;
}

}  // namespace

// `musicFolder_` stays null here; the flag lets `musicFolder()` make it when a playlist is first
// loaded.
DocumentMediaQuery::DocumentMediaQuery() : database_(DatabaseManager::sharedManager()), usesSharedMusicFolder_(true) {}

DocumentMediaQuery::DocumentMediaQuery(DatabaseManager& database, std::shared_ptr<const iTunesLibrarySource> musicFolder)
    : database_(database), musicFolder_(std::move(musicFolder)) {}

// The result may be null, and the pointer is borrowed: `musicFolder_` keeps the source alive, and
// items made from it share that ownership.
const iTunesLibrarySource* DocumentMediaQuery::musicFolder() {
  // Made on the first playlist load only: the other lists never need the Music folder.
  if (!musicFolder_ && usesSharedMusicFolder_)
    musicFolder_ = iTunesMediaQuery(MusicFolderLibrary::sharedManager()).source();
  return musicFolder_.get();
}

// Answers the playlist id when the filter holds nothing but a playlist and grouping items, whose
// types lie between `QueryItemTypeGroupingTrackOrder` and `QueryItemTypeGroupingPodcastTitle`. Any
// other restriction gives no value, so the caller runs the general song query, which receives the
// whole filter. Null entries are skipped, and with several playlist items the last one counts.
std::optional<int64_t> DocumentMediaQuery::playlistOnlyFilter(const BaseMediaQueryFilter& filter) {
  std::optional<int64_t> playlist;
  for (const auto& item : filter.queryArray()) {
    if (!item) continue;
    if (item->type() == QueryItemTypePlaylistID) {
      if (!item->value().isInteger()) return std::nullopt;
      playlist = item->value().toInt();
    } else if (item->type() < QueryItemTypeGroupingTrackOrder || item->type() > QueryItemTypeGroupingPodcastTitle) {
      return std::nullopt;
    }
  }
  return playlist;
}

// Each load goes through here before it stores anything. Dropping `unread_` together with `data_`
// matters, because its ids and block flags describe the slots of that one list. `songsOfAlbums_`
// is matched to rows by index, so songs of an earlier list would otherwise attach to the wrong
// albums.
void DocumentMediaQuery::initialize() {
  BaseMediaQuery::initialize();
  data_.reset();
  unread_.reset();
  sectioned_ = false;
  songsOfAlbums_.clear();
}

// `collections`, filled by the artist load, takes precedence over `data_`, so a row removed from
// it is gone for readers of this method. The reference points into the query and is good only
// until the next load or edit.
const DatabaseRows& DocumentMediaQuery::rows() const {
  if (collections) return *collections;
  return data_ ? data_->audioManagerData : kNoRows;
}

// Marks the section list as the one to report, even when it is empty.
void DocumentMediaQuery::keepSectioned(AudioManagerResult result) {
  data_ = std::move(result);
  sectioned_ = true;
}

// Lays out a list whose rows are still to be read: one null slot per id, with the sections known
// at once. `recent` records which query gave the order, so that `unreadRowsReader` repeats the
// same one.
void DocumentMediaQuery::keepOrder(SongItemDataManager::SongOrder order, bool recent) {
  AudioManagerResult result;
  result.audioManagerData.resize(order.ids.size());
  // The sections are moved out before the rest of the order becomes shared and const; the ids and
  // titles stay in it.
  result.audioManagerDataSection = std::move(order.sections);
  keepSectioned(std::move(result));
  // An empty list has nothing to read, so `unread_` stays unset. Elsewhere a set `unread_`
  // therefore means at least one slot.
  if (order.ids.empty()) return;
  Unread unread;
  // Rounds up so that a short last block gets its own flag: with blocks of 100 rows, 250 ids give
  // (250 + 99) / 100 = 3 flags.
  unread.blockRead.assign((order.ids.size() + kReadBlockRows - 1) / kReadBlockRows, false);
  unread.order = std::make_shared<const SongItemDataManager::SongOrder>(std::move(order));
  unread.recent = recent;
  unread_ = std::move(unread);
}

// For lists without section keys. Clearing `sectioned_` makes the section methods report a single
// untitled section over the whole list.
template <class Rows>
void DocumentMediaQuery::keepPlain(const Rows& rows) {
  AudioManagerResult result;
  result.audioManagerData.assign(rows.begin(), rows.end());
  data_ = std::move(result);
  sectioned_ = false;
}

// Tries four routes in turn: a plain playlist, a first page when a row limit is set, the bare
// order with rows read later, and finally a full read when no order is available.
bool DocumentMediaQuery::loadSongsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  if (const auto playlist = playlistOnlyFilter(filter)) {
    // Without sections, as the imported library's own playlist list.
    const auto songs = selectPlaylistSongs(database_, *playlist, musicFolder());
    AudioManagerResult result;
    result.audioManagerData.assign(songs.begin(), songs.end());
    // The section list is empty, so the section count is 0 and not 1. The list still counts as
    // sectioned, which `moveMediaItemAtIndex` demands before it reorders anything.
    keepSectioned(std::move(result));
    return true;
  }
  if (const uint64_t limit = rowLimit()) {
    keepSectioned(manager(songs_).selectSongDataWithFilter(filter.queryArray(), size_t(limit)));
    // A page exactly as long as the list is taken for cut: the whole load then finds no more.
    setCutShort(rows().size() >= limit);
    return true;
  }
  // The whole library is laid out from its order; its rows are read as they are needed.
  if (auto order = manager(songs_).selectSongOrderWithFilter(filter.queryArray())) {
    // Only slots and sections exist after this; `mediaItemAtIndex` reads the rows when they are
    // asked for.
    keepOrder(std::move(*order), false);
    return true;
  }
  keepSectioned(manager(songs_).selectSongDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadAlbumsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  if (const uint64_t limit = rowLimit()) {
    keepSectioned(manager(albums_).selectAlbumDataWithFilter(filter.queryArray(), size_t(limit)));
    setCutShort(rows().size() >= limit);
  } else {
    keepSectioned(manager(albums_).selectAlbumDataWithFilter(filter.queryArray()));
  }
  // Stores a separate filter object, so the query does not depend on the caller's one staying
  // alive.
  setFilter(BaseMediaQueryFilter::filterWithFilter(filter));
  return true;
}

bool DocumentMediaQuery::loadArtistsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  // Track artists and album artists come from different managers but arrive in the same row form,
  // so the rest of the class treats both lists alike.
  keepSectioned(filter.asksForTrackArtists() ? manager(artists_).selectArtistDataWithFilter(filter.queryArray())
                             : manager(albumArtists_).selectArtistDataWithFilter(filter.queryArray()));
  // A second list of the same row pointers. `rows()` answers this one from now on, and
  // `removeMediaItemAtIndex` erases from it while `data_` keeps the full result.
  collections = data_->audioManagerData;
  return true;
}

bool DocumentMediaQuery::loadGenresWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  keepSectioned(manager(genres_).selectGenreDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadComposersWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  keepSectioned(manager(composers_).selectComposerDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadPlaylistsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  keepSectioned(manager(playlists_).selectPlaylistDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadSamplingratesWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  keepPlain(manager(rates_).selectSamplingrateDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadFormatsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  keepPlain(manager(formats_).selectFormatDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadCompilationWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  const auto compilations = BaseMediaQueryFilter::filterWithFilter(filter);
  // The condition goes on a copy because the caller's filter is const and must stay as it was.
  compilations->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeCompilation, true));
  keepSectioned(manager(albums_).selectAlbumDataWithFilter(compilations->queryArray()));
  return true;
}

// Adds no condition of its own: a restriction to favourites has to be in the filter already.
bool DocumentMediaQuery::loadFavoriteWithFilter(const BaseMediaQueryFilter& filter) {
  return loadSongsWithFilter(filter);
}

bool DocumentMediaQuery::loadRecentAddedWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  if (const uint64_t limit = rowLimit()) {
    keepSectioned(manager(songs_).selectRecentDataWithFilter(filter.queryArray(), size_t(limit)));
    setCutShort(rows().size() >= limit);
    return true;
  }
  if (auto order = manager(songs_).selectRecentOrder()) {
    // `true` makes a later whole read repeat the recently-added query, whose order matches these
    // ids, and not the ordinary song query.
    keepOrder(std::move(*order), true);
    return true;
  }
  keepSectioned(manager(songs_).selectRecentDataWithFilter(filter.queryArray()));
  return true;
}

// Loads the albums, then runs one song query per album row. A row limit cuts the album list only;
// each listed album gets its songs without a limit.
bool DocumentMediaQuery::loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter& filter) {
  if (!loadAlbumsWithFilter(filter)) return false;
  // `mediaItemAtIndex` attaches the song lists only while the query type is 1.
  setQueryType(1);
  songsOfAlbums_.clear();

  BaseMediaQueryFilter songFilter;
  songFilter.setGroupingType(QueryItemTypeGroupingTrackOrder);
  // Carries the album list's restrictions over to the songs, so that, for example, an album listed
  // for one genre is asked only for its songs of that genre.
  for (const int64_t type : {QueryItemTypeSamplingrateGroup, QueryItemTypeHighResolution, QueryItemTypeFormat,
                             QueryItemTypeAlbumArtistID, QueryItemTypeArtistID, QueryItemTypeGenreID,
                             QueryItemTypeComposerID}) {
    if (auto item = filter.queryItemOfQueryType(type)) songFilter.addQueryItem(std::move(item));
  }
  for (const auto& row : rows()) {
    const auto* album = dynamic_cast<const AlbumItemData*>(row.get());
    if (!album) {
      // An empty list keeps `songsOfAlbums_` in step with the rows: entry i always belongs to row
      // i.
      songsOfAlbums_.emplace_back();
      continue;
    }
    songFilter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, album->itemID));
    const AudioManagerResult songs = manager(songs_).selectSongDataWithFilter(songFilter.queryArray());
    DocumentItem::SongList list;
    list.reserve(songs.audioManagerData.size());
    for (const auto& song : songs.audioManagerData) list.push_back(std::make_shared<DocumentItem>(song));
    songsOfAlbums_.push_back(std::move(list));
  }
  return true;
}

// Merges the sub-folders found on disk with the folder's songs from the database into one
// sectioned list. Without a string directory item it returns false and leaves the list empty.
bool DocumentMediaQuery::loadSongsByDirectoryWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  const auto directory = filter.queryItemOfQueryType(QueryItemTypeDirectory);
  if (!directory || !directory->value().isString()) return false;
  const uint64_t limit = rowLimit();
  AudioManagerResult songs = limit ? manager(songs_).selectSongDataWithFilter(filter.queryArray(), size_t(limit))
                                   : manager(songs_).selectSongDataWithFilter(filter.queryArray());
  const std::string& folder = directory->value().stringValue();
  // Folder rows are named by prefix plus name, so exactly one slash is needed between them:
  // "/Music" becomes "/Music/", an empty folder becomes "/", and a trailing slash is not doubled.
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';

  // The sub-folders' names, in the order the file system lists them, by section key. Rows are
  // made only for the folders listed: a first page shows a few of thousands.
  std::map<std::string, std::vector<std::string>> foldersByKey;
  std::error_code error;
  // Appending an absolute path with `/` would discard the Documents folder, so the leading slash
  // goes first: "/Music" becomes "Music" below Documents.
  const std::filesystem::path below = std::filesystem::path(folder).relative_path();
  const std::filesystem::path path = platform::Paths::documents() / below;
  // The error-code forms do not throw on file system errors: a missing or unreadable folder ends
  // the loop and the songs are still listed.
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`, so one entry whose kind can't be read is skipped without ending the
    // whole listing.
    std::error_code kindError;
    if (!it->is_directory(kindError)) continue;
    std::string name = it->path().filename().string();
    // The handed-over files' waiting room is the program's, not one of the user's folders.
    if (below.empty() && name == kDocumentInboxFolderName) continue;
    // Keyed by the name shown (":" stands for "/").
    std::string shown = name;
    // Only the key uses the shown form, so "AC:DC" is filed as "AC/DC" while the stored name still
    // matches the disk.
    std::replace(shown.begin(), shown.end(), ':', '/');
    foldersByKey[OVUtility::indexKey(shown)].push_back(std::move(name));
  }

  // Every section key of the songs and the folders, in the song list's order; within a
  // section the folders come first, then the section's songs.
  std::vector<std::string> keys;
  for (const auto& section : songs.audioManagerDataSection) keys.push_back(section->title());
  for (const auto& [key, folders] : foldersByKey) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  // Folder-only keys were appended at the end and have to be sorted in: song keys "A", "C", "#"
  // plus a folder key "B" become "A", "B", "C", "#".
  std::stable_sort(keys.begin(), keys.end(), sectionKeyLess);

  // A page's songs are the folder's first in key order, so the merged rows up to the limit are
  // the whole list's: the songs left out all come after the limit.
  const auto hasRoom = [&](const AudioManagerResult& rows) { return !limit || rows.audioManagerData.size() < limit; };

  AudioManagerResult merged;
  bool cut = false;
  for (const std::string& key : keys) {
    const uint64_t location = merged.audioManagerData.size();
    if (const auto folders = foldersByKey.find(key); folders != foldersByKey.end()) {
      for (const std::string& name : folders->second) {
        if (!hasRoom(merged)) break;
        merged.audioManagerData.push_back(std::make_shared<DirectoryItemData>(prefix + name));
      }
    }
    for (const auto& section : songs.audioManagerDataSection) {
      if (section->title() != key) continue;
      const MediaQueryRange range = section->range();
      // Clamps the section to the rows actually returned, so a range reaching past them can't
      // index out of bounds.
      uint64_t begin = std::min<uint64_t>(range.location, songs.audioManagerData.size());
      const uint64_t end = std::min<uint64_t>(begin + range.length, songs.audioManagerData.size());
      for (; begin < end && hasRoom(merged); ++begin) merged.audioManagerData.push_back(songs.audioManagerData[begin]);
    }
    const uint64_t length = merged.audioManagerData.size() - location;
    // The range covers what was really added, and a key that added nothing gets no section. With a
    // limit of 10, four folders and eight songs under the first key give the range {0, 10}: four
    // folders, six songs, and the list is marked as cut.
    if (length > 0) merged.audioManagerDataSection.push_back(std::make_shared<MediaQuerySection>(key, MediaQueryRange{location, length}));
    // A page exactly as long as the list is taken for cut: the whole load then finds no more.
    if (!hasRoom(merged)) {
      cut = true;
      break;
    }
  }
  keepSectioned(std::move(merged));
  setCutShort(cut);
  return true;
}

std::shared_ptr<BaseMediaItem> DocumentMediaQuery::loadSongWithID(int64_t songID) {
  BaseMediaQuery::loadSongWithID(songID);
  // Held locally across the song load, which resets the query, and set again afterwards so the
  // query still describes the single song.
  const auto byID = filter();
  loadSongsWithFilter(*byID);
  setFilter(byID);
  if (rows().empty()) return nullptr;
  return std::make_shared<DocumentItem>(rows().front());
}

// Returns null for an index past the end and for a song that is gone. A null is not cached, so a
// later call looks at the slot again.
std::shared_ptr<BaseMediaItem> DocumentMediaQuery::mediaItemAtIndex(uint64_t index) {
  // This reference survives the `readRows` call below, which fills slots in place and never
  // resizes the list.
  const DatabaseRows& list = rows();
  if (index >= list.size()) return nullptr;
  if (const auto cached = cacheMediaItems.find(index); cached != cacheMediaItems.end()) return cached->second;
  // Asks for one row but gets its whole block, so neighbouring items need no further query.
  if (!list[index] && unread_) readRows(index, index + 1);
  // A song gone since the list's order was read.
  if (!list[index]) return nullptr;
  std::shared_ptr<BaseMediaItem> item;
  // A playlist can mix imported songs with songs of the Music folder; the latter need an item that
  // can reach their library source.
  if (auto song = std::dynamic_pointer_cast<PlaylistMusicFolderSong>(list[index]); song && musicFolder_) {
    item = std::make_shared<iTunesItem>(musicFolder_, std::move(song));
  } else if (queryType() == 1 && index < songsOfAlbums_.size()) {
    item = std::make_shared<DocumentItem>(list[index], songsOfAlbums_[index]);
  } else {
    item = std::make_shared<DocumentItem>(list[index]);
  }
  cacheMediaItems.emplace(index, item);
  return item;
}

// Gives the name without building an item. The view points into the row, so it must not be kept
// longer than the row lives.
std::optional<std::string_view> DocumentMediaQuery::groupNameAtIndex(uint64_t index) const {
  const DatabaseRows& list = rows();
  if (index >= list.size()) return std::nullopt;
  // Artist and album-artist rows: their items answer the row's name for both.
  const auto* artist = dynamic_cast<const ArtistItemData*>(list[index].get());
  if (!artist) return std::nullopt;
  return std::string_view(artist->name);
}

// Never triggers a read: a slot still empty counts 0.
uint64_t DocumentMediaQuery::mediaItemInnerCountAtIndex(uint64_t index) const {
  if (!data_ || index >= data_->audioManagerData.size()) return 0;
  return songCountOf(data_->audioManagerData[index].get());
}

uint64_t DocumentMediaQuery::mediaQuerySectionCount() const {
  if (data_ && sectioned_) return data_->audioManagerDataSection.size();
  return 1;
}

// Also serves a sectioned list that has no such section, such as a playlist: the answer is then
// one untitled section over all items.
std::shared_ptr<MediaQuerySection> DocumentMediaQuery::mediaQuerySectionAtIndex(uint64_t index) const {
  if (data_ && sectioned_ && index < data_->audioManagerDataSection.size()) {
    return data_->audioManagerDataSection[index];
  }
  return std::make_shared<MediaQuerySection>("", MediaQueryRange{0, mediaItemCount()});
}

std::shared_ptr<BaseMediaItem> DocumentMediaQuery::shownItemAtIndex(uint64_t index) {
  const DatabaseRows& list = rows();
  if (!unread_ || index >= list.size() || list[index]) return mediaItemAtIndex(index);
  return std::make_shared<RowStandInItem>(std::string(unread_->order->titleAt(index)));
}

// Widens the span to whole blocks and skips those already read. With blocks of 100 rows, a request
// for 250 to 251 reads rows 200 to 299.
void DocumentMediaQuery::readRows(uint64_t begin, uint64_t end) {
  if (!unread_ || !data_) return;
  DatabaseRows& list = data_->audioManagerData;
  end = std::min<uint64_t>(end, list.size());
  for (uint64_t block = begin / kReadBlockRows; block * kReadBlockRows < end; ++block) {
    if (unread_->blockRead[block]) continue;
    const uint64_t first = block * kReadBlockRows;
    const uint64_t last = std::min<uint64_t>(first + kReadBlockRows, list.size());
    std::vector<int64_t> ids;
    std::vector<uint64_t> places;
    for (uint64_t i = first; i < last; ++i) {
      // Slots filled by `takeReadRows` are not queried again. A block with no gaps is marked read
      // without touching the database.
      if (list[i]) continue;
      ids.push_back(unread_->order->ids[i]);
      places.push_back(i);
    }
    if (!ids.empty()) {
      const DatabaseRows read = manager(songs_).selectSongsWithIDs(ids);
      // A failed read leaves the block to be read again.
      if (read.size() != ids.size()) continue;
      // Relies on the answer matching the ids position by position. `places` maps each one back to
      // its slot, since skipped slots make the two run apart.
      for (size_t k = 0; k < places.size(); ++k) list[places[k]] = read[k];
    }
    unread_->blockRead[block] = true;
  }
  // Once no block is left, the order is released and the list behaves like one that was read in
  // full.
  if (std::all_of(unread_->blockRead.begin(), unread_->blockRead.end(), [](bool read) { return read; }))
    unread_.reset();
}

// Returns an empty function when nothing is left to read. Otherwise the function holds the shared
// order and a reference to the database, but not the query itself, so its result has to be handed
// back through `adoptReadRows`. The database must outlive the function.
std::function<DatabaseRows()> DocumentMediaQuery::unreadRowsReader() const {
  if (!unread_) return {};
  return [&database = database_, order = unread_->order, recent = unread_->recent]() -> DatabaseRows {
    SongItemDataManager songs(database);
    // The whole list read side by side, then put at its songs' places in the order (the same
    // places, unless the library changed in between).
    AudioManagerResult whole = recent ? songs.selectRecentDataWithFilter({}) : songs.selectSongDataWithFilter({});
    DatabaseRows& read = whole.audioManagerData;
    // Nothing read (a failure, or a library emptied since): the rows stay to be read by block.
    if (read.empty()) return {};
    const auto idOf = [](const std::shared_ptr<DatabaseObjectRoot>& row) -> int64_t {
      const auto* song = dynamic_cast<const SongItemData*>(row.get());
      return song ? song->itemID : 0;
    };
    bool same = read.size() == order->ids.size();
    // Compares ids one by one and stops at the first difference; a match in full saves building
    // the map.
    for (size_t i = 0; same && i < read.size(); ++i) same = idOf(read[i]) == order->ids[i];
    // `read` is a reference into `whole`, so without the explicit move the return would copy the
    // list.
    if (same) return std::move(read);
    std::unordered_map<int64_t, std::shared_ptr<DatabaseObjectRoot>> byID;
    byID.reserve(read.size());
    for (auto& row : read) byID.emplace(idOf(row), std::move(row));
    // Songs that are in the order but no longer in the library keep a null slot; songs added since
    // the order was read are left out.
    DatabaseRows placed(order->ids.size());
    for (size_t i = 0; i < placed.size(); ++i)
      if (const auto found = byID.find(order->ids[i]); found != byID.end()) placed[i] = found->second;
    return placed;
  };
}

void DocumentMediaQuery::adoptReadRows(DatabaseRows rows) {
  if (!unread_ || !data_) return;
  DatabaseRows& list = data_->audioManagerData;
  // An empty result from a failed read also ends here, because a list with `unread_` set has at
  // least one slot. `unread_` then stays and the rows can still be read by block.
  if (rows.size() != list.size()) return;
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i]) list[i] = std::move(rows[i]);
  // Every row is read; a song gone since has none.
  unread_.reset();
}

// Reuses rows of another query, such as a first page shown before the whole list was laid out. A
// row is shared only if the same song stands at the same index in both lists. Blocks are not
// marked here; `readRows` notices the filled slots.
void DocumentMediaQuery::takeReadRows(const BaseMediaQuery& other) {
  const auto* page = dynamic_cast<const DocumentMediaQuery*>(&other);
  if (!page || page == this || !unread_ || !data_) return;
  DatabaseRows& list = data_->audioManagerData;
  const DatabaseRows& theirs = page->rows();
  for (size_t i = 0; i < std::min(list.size(), theirs.size()); ++i) {
    const auto* song = dynamic_cast<const SongItemData*>(theirs[i].get());
    if (!list[i] && song && song->itemID == unread_->order->ids[i]) list[i] = theirs[i];
  }
}

// Leaves out folders and songs that are gone, so the result can be shorter than the item count and
// its indexes need not match the list's.
std::vector<std::shared_ptr<BaseMediaItem>> DocumentMediaQuery::allMediaItems() {
  // Rows still to read are read whole, as the list's own reader would.
  if (const auto reader = unreadRowsReader()) adoptReadRows(reader());
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  items.reserve(mediaItemCount());
  for (uint64_t i = 0; i < mediaItemCount(); ++i) {
    auto item = mediaItemAtIndex(i);
    if (item && !item->isDirectoryItem()) items.push_back(std::move(item));
  }
  return items;
}

// Works only on a list with `collections`, as the artist load makes it; otherwise nothing happens.
// The cache is keyed by index, and every index after the removed row shifts.
void DocumentMediaQuery::removeMediaItemAtIndex(uint64_t index) {
  if (!collections || index >= collections->size()) return;
  collections->erase(collections->begin() + int64_t(index));
  cacheMediaItems.clear();
}

void DocumentMediaQuery::moveMediaItemAtIndex(uint64_t from, uint64_t to) {
  if (!data_ || !sectioned_) return;
  // Moved rows leave their places in the order behind: every row is read first.
  if (const auto reader = unreadRowsReader()) adoptReadRows(reader());
  DatabaseRows& list = data_->audioManagerData;
  if (from >= list.size() || to >= list.size()) return;
  auto row = std::move(list[from]);
  list.erase(list.begin() + int64_t(from));
  // `to` is the index after the row was taken out: moving 1 to 3 in A, B, C, D gives A, C, D, B.
  // The check above keeps it within the shortened list or exactly at its end.
  list.insert(list.begin() + int64_t(to), std::move(row));
  cacheMediaItems.clear();
}

// Asks the song manager for its count, independent of which list this query has loaded.
bool DocumentMediaQuery::songFileExists() const { return manager(songs_).getSelectSongcount() > 0; }
