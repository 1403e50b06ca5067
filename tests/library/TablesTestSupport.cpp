/*
 * Turns short track descriptions into rows of a test library and checks the lists read back from
 * it. A TrackSpec becomes one SongRecord, whose names, album and song then go through the managers
 * into the shared database. On the way back, a list result is reduced to row ids, or its section
 * titles are compared with titles worked out again from each row's initial. SetUp must have run
 * before a track is added, since it builds the managers.
 */
#include "TablesTestSupport.h"

#include "library/util/OVUtility.h"
#include "library/util/OVUtilityString.h"
#include "library/db/SamplingrateItemData.h"

namespace librarytest {

SongRecord recordOf(const TrackSpec& track) {
  SongRecord record;
  record.relativePath = track.path;
  record.size = 1000;
  record.modDate = 1700000000;
  record.favorite = track.favorite;
  SongRecordMedia& m = record.media;
  m.visibleTitle = track.title;
  m.visibleAlbum = track.album;
  m.visibleAlbumArtist = track.albumArtist;
  m.visibleArtist = track.artist;
  m.visibleComposer = track.composer;
  m.visibleGenre = track.genre;
  m.visibleCompilation = track.compilation;
  m.trackNumber = track.track;
  m.durationMilliSeconds = track.durationMs;
  m.bitCount = track.bit;
  m.samplingRate = track.rate;
  m.audioFormat = track.format;
  m.favorite = track.favorite;
  // The group is derived from bit depth and rate, so a spec can't set one that disagrees with
  // them.
  m.samplingrate_group = SamplingrateItemData::samplingrateGroupWithBit(track.bit, track.rate);
  return record;
}

void TablesTest::SetUp() {
  // The base goes first because each manager below is built on *db.
  LibraryDatabaseTest::SetUp();
  songs = std::make_unique<SongItemDataManager>(*db);
  albums = std::make_unique<AlbumItemDataManager>(*db);
  playlists = std::make_unique<PlaylistItemDataManager>(*db);
  members = std::make_unique<PlaylistMemberItemDataManager>(*db);
  rates = std::make_unique<SamplingrateItemDataManager>(*db);
  formats = std::make_unique<FormatItemDataManager>(*db);
}

int64_t TablesTest::addTrack(const TrackSpec& track) {
  const SongRecord record = recordOf(track);
  // The build's order: genre, artist, album artist, album, composer, song.
  EXPECT_NE(genres->addDataIfNotInDBFromDocumentData(track.genre), -1);
  EXPECT_NE(artists->addDataIfNotInDBFromDocumentData(track.artist), -1);
  EXPECT_NE(albumArtists->addDataIfNotInDBFromDocumentData(track.albumArtist), -1);
  EXPECT_NE(albums->addDataInfotInDBFromDocumentData(record), -1);
  EXPECT_NE(composers->addDataIfNotInDBFromDocumentData(track.composer), -1);
  const int64_t id = songs->addDataFromDocumentData(record);
  // Only -1 fails here, so the 0 of a path already present passes and is returned. EXPECT is used
  // throughout because ASSERT can't return from a function with a value.
  EXPECT_NE(id, -1) << track.path;
  return id;
}

int64_t TablesTest::idOf(const std::string& sql) {
  const auto rows = query(sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  // The size check doesn't stop the function: no rows gives -1, and several rows give the first
  // one's id beside the recorded failure.
  return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

QueryItemArray filterOf(std::initializer_list<std::pair<QueryItemType, platform::Value>> items) {
  QueryItemArray filter;
  for (const auto& [type, value] : items) filter.push_back(QueryItem::queryItemWithType(type, value));
  return filter;
}

std::vector<int64_t> rowIDs(const AudioManagerResult& result) {
  std::vector<int64_t> ids;
  for (const auto& row : result.audioManagerData) {
    // An unrecognised row adds -1 rather than being skipped, so positions here still match those
    // in the list.
    if (auto song = std::dynamic_pointer_cast<SongItemData>(row)) ids.push_back(song->itemID);
    else if (auto item = std::dynamic_pointer_cast<BaseDBItem>(row)) ids.push_back(item->itemID);
    else if (auto playlist = std::dynamic_pointer_cast<PlaylistItemData>(row))
      ids.push_back(playlist->itemID);
    else ids.push_back(-1);
  }
  return ids;
}

namespace {
std::string initialOfRow(const std::shared_ptr<DatabaseObjectRoot>& row) {
  if (auto song = std::dynamic_pointer_cast<SongItemData>(row)) return std::string(song->title_initial_key);
  if (auto item = std::dynamic_pointer_cast<BaseDBItem>(row)) return item->initial_key;
  return "?";
}
}  // namespace

void expectSectionsFollowInitials(const AudioManagerResult& result) {
  expectSectionsTileRows(result);
  const bool japanese = OVUtility::localize() == 1;
  for (const auto& section : result.audioManagerDataSection) {
    const auto range = section->range();
    // The second bound keeps a range past the end from reading outside the rows: location 4 with
    // length 3 over 6 rows checks only 4 and 5.
    for (uint64_t i = range.location;
         i < range.location + range.length && i < result.audioManagerData.size(); ++i) {
      const std::string initial = initialOfRow(result.audioManagerData[i]);
      const std::string key = OVUtility::indexKey(initial);
      const int type = OVUtility::charType(key);
      std::string expected = "#";
      // The type is taken from the index key, yet types 1 and 2 are titled by the initial itself.
      // Type 0 is titled by the key only under the Japanese table, and whatever is left stays
      // under "#".
      if (type == 1 || type == 2) expected = initial;
      if (type == 0 && japanese) expected = key;
      EXPECT_EQ(section->title(), expected) << "row " << i << " initial " << initial;
    }
  }
}

}  // namespace librarytest
