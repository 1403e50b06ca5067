#include "library/model/DocumentMediaQuery.h"

#include <algorithm>
#include <filesystem>
#include <map>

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
#include "library/model/iTunesItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "library/playlist/PlaylistSongs.h"
#include "library/util/OVUtilityString.h"
#include "platform/Paths.h"

namespace {

const DatabaseRows kNoRows;

// The song count of a group row; 0 for song rows and rows without one.
uint64_t songCountOf(const DatabaseObjectRoot* row) {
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
  if ((a == "#") != (b == "#")) return b == "#";
  const int ca = OVUtility::charType(a);
  const int cb = OVUtility::charType(b);
  if (ca != cb) return ca < cb;
  return a < b;
}

}  // namespace

DocumentMediaQuery::DocumentMediaQuery() : database_(DatabaseManager::sharedManager()), usesSharedMusicFolder_(true) {}

DocumentMediaQuery::DocumentMediaQuery(DatabaseManager& database, std::shared_ptr<const iTunesLibrarySource> musicFolder)
    : database_(database), musicFolder_(std::move(musicFolder)) {}

const iTunesLibrarySource* DocumentMediaQuery::musicFolder() {
  // Made on the first playlist load only: the other lists never need the Music folder.
  if (!musicFolder_ && usesSharedMusicFolder_)
    musicFolder_ = iTunesMediaQuery(MusicFolderLibrary::sharedManager()).source();
  return musicFolder_.get();
}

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

void DocumentMediaQuery::initialize() {
  BaseMediaQuery::initialize();
  data_.reset();
  sectioned_ = false;
  songsOfAlbums_.clear();
}

const DatabaseRows& DocumentMediaQuery::rows() const {
  if (collections) return *collections;
  return data_ ? data_->audioManagerData : kNoRows;
}

void DocumentMediaQuery::keepSectioned(AudioManagerResult result) {
  data_ = std::move(result);
  sectioned_ = true;
}

template <class Rows>
void DocumentMediaQuery::keepPlain(const Rows& rows) {
  AudioManagerResult result;
  result.audioManagerData.assign(rows.begin(), rows.end());
  data_ = std::move(result);
  sectioned_ = false;
}

bool DocumentMediaQuery::loadSongsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  if (const auto playlist = playlistOnlyFilter(filter)) {
    // Without sections, as the imported library's own playlist list.
    const auto songs = selectPlaylistSongs(database_, *playlist, musicFolder());
    AudioManagerResult result;
    result.audioManagerData.assign(songs.begin(), songs.end());
    keepSectioned(std::move(result));
    return true;
  }
  if (const uint64_t limit = rowLimit()) {
    keepSectioned(manager(songs_).selectSongDataWithFilter(filter.queryArray(), size_t(limit)));
    // A page exactly as long as the list is taken for cut: the whole load then finds no more.
    setCutShort(rows().size() >= limit);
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
  setFilter(BaseMediaQueryFilter::filterWithFilter(filter));
  return true;
}

bool DocumentMediaQuery::loadArtistsWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  keepSectioned(filter.asksForTrackArtists() ? manager(artists_).selectArtistDataWithFilter(filter.queryArray())
                             : manager(albumArtists_).selectArtistDataWithFilter(filter.queryArray()));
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
  compilations->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeCompilation, true));
  keepSectioned(manager(albums_).selectAlbumDataWithFilter(compilations->queryArray()));
  return true;
}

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
  keepSectioned(manager(songs_).selectRecentDataWithFilter(filter.queryArray()));
  return true;
}

bool DocumentMediaQuery::loadAlbumsDeitalWithFilter(const BaseMediaQueryFilter& filter) {
  if (!loadAlbumsWithFilter(filter)) return false;
  setQueryType(1);
  songsOfAlbums_.clear();

  BaseMediaQueryFilter songFilter;
  songFilter.setGroupingType(QueryItemTypeGroupingTrackOrder);
  for (const int64_t type : {QueryItemTypeSamplingrateGroup, QueryItemTypeHighResolution, QueryItemTypeFormat,
                             QueryItemTypeAlbumArtistID, QueryItemTypeArtistID, QueryItemTypeGenreID,
                             QueryItemTypeComposerID}) {
    if (auto item = filter.queryItemOfQueryType(type)) songFilter.addQueryItem(std::move(item));
  }
  for (const auto& row : rows()) {
    const auto* album = dynamic_cast<const AlbumItemData*>(row.get());
    if (!album) {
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

bool DocumentMediaQuery::loadSongsByDirectoryWithFilter(const BaseMediaQueryFilter& filter) {
  initialize();
  const auto directory = filter.queryItemOfQueryType(QueryItemTypeDirectory);
  if (!directory || !directory->value().isString()) return false;
  const uint64_t limit = rowLimit();
  AudioManagerResult songs = limit ? manager(songs_).selectSongDataWithFilter(filter.queryArray(), size_t(limit))
                                   : manager(songs_).selectSongDataWithFilter(filter.queryArray());
  const std::string& folder = directory->value().stringValue();
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';

  // The sub-folders' names, in the order the file system lists them, by section key. Rows are
  // made only for the folders listed: a first page shows a few of thousands.
  std::map<std::string, std::vector<std::string>> foldersByKey;
  std::error_code error;
  const std::filesystem::path path = platform::Paths::documents() / std::filesystem::path(folder).relative_path();
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    if (!it->is_directory(kindError)) continue;
    std::string name = it->path().filename().string();
    // Keyed by the name shown (":" stands for "/").
    std::string shown = name;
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
      uint64_t begin = std::min<uint64_t>(range.location, songs.audioManagerData.size());
      const uint64_t end = std::min<uint64_t>(begin + range.length, songs.audioManagerData.size());
      for (; begin < end && hasRoom(merged); ++begin) merged.audioManagerData.push_back(songs.audioManagerData[begin]);
    }
    const uint64_t length = merged.audioManagerData.size() - location;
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
  const auto byID = filter();
  loadSongsWithFilter(*byID);
  setFilter(byID);
  if (rows().empty()) return nullptr;
  return std::make_shared<DocumentItem>(rows().front());
}

std::shared_ptr<BaseMediaItem> DocumentMediaQuery::mediaItemAtIndex(uint64_t index) {
  const DatabaseRows& list = rows();
  if (index >= list.size()) return nullptr;
  if (const auto cached = cacheMediaItems.find(index); cached != cacheMediaItems.end()) return cached->second;
  std::shared_ptr<BaseMediaItem> item;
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

std::optional<BaseMediaQuery::AlbumRowKey> DocumentMediaQuery::albumRowKeyAtIndex(uint64_t index) const {
  const DatabaseRows& list = rows();
  if (index >= list.size()) return std::nullopt;
  const auto* album = dynamic_cast<const AlbumItemData*>(list[index].get());
  if (!album) return std::nullopt;
  return AlbumRowKey{album->name, album->album_artist, album->samplingrate_group};
}

std::optional<std::string_view> DocumentMediaQuery::groupNameAtIndex(uint64_t index) const {
  const DatabaseRows& list = rows();
  if (index >= list.size()) return std::nullopt;
  // Artist and album-artist rows: their items answer the row's name for both.
  const auto* artist = dynamic_cast<const ArtistItemData*>(list[index].get());
  if (!artist) return std::nullopt;
  return std::string_view(artist->name);
}

uint64_t DocumentMediaQuery::mediaItemInnerCountAtIndex(uint64_t index) const {
  if (!data_ || index >= data_->audioManagerData.size()) return 0;
  return songCountOf(data_->audioManagerData[index].get());
}

uint64_t DocumentMediaQuery::mediaQuerySectionCount() const {
  if (data_ && sectioned_) return data_->audioManagerDataSection.size();
  return 1;
}

std::shared_ptr<MediaQuerySection> DocumentMediaQuery::mediaQuerySectionAtIndex(uint64_t index) const {
  if (data_ && sectioned_ && index < data_->audioManagerDataSection.size()) {
    return data_->audioManagerDataSection[index];
  }
  return std::make_shared<MediaQuerySection>("", MediaQueryRange{0, mediaItemCount()});
}

std::vector<std::shared_ptr<BaseMediaItem>> DocumentMediaQuery::allMediaItems() {
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  items.reserve(mediaItemCount());
  for (uint64_t i = 0; i < mediaItemCount(); ++i) {
    auto item = mediaItemAtIndex(i);
    if (item && !item->isDirectoryItem()) items.push_back(std::move(item));
  }
  return items;
}

void DocumentMediaQuery::removeMediaItemAtIndex(uint64_t index) {
  if (!collections || index >= collections->size()) return;
  collections->erase(collections->begin() + int64_t(index));
  cacheMediaItems.clear();
}

void DocumentMediaQuery::moveMediaItemAtIndex(uint64_t from, uint64_t to) {
  if (!data_ || !sectioned_) return;
  DatabaseRows& list = data_->audioManagerData;
  if (from >= list.size() || to >= list.size()) return;
  auto row = std::move(list[from]);
  list.erase(list.begin() + int64_t(from));
  list.insert(list.begin() + int64_t(to), std::move(row));
  cacheMediaItems.clear();
}

bool DocumentMediaQuery::songFileExists() const { return manager(songs_).getSelectSongcount() > 0; }
