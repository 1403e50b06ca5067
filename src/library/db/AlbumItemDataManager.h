// The album table tblAlbum (id, name, initial_key, album_artist_id, samplingrate_group): one
// row per album, identified by its name, its album artist and its whole sampling-rate group
// together, so a hi-res copy of an album is an album apart from its standard copy (a library
// whose albums span rates knows every album by the group 0, SongRecordMedia::albumGroup). Rows are
// never removed; an album without songs drops out of every list. Owns the build's insert, the
// album-id sub-select of the song statements, the sectioned album list under its filters and
// the album looked up by id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "library/db/AlbumItemData.h"
#include "library/db/AudioManagerRoot.h"
#include "library/db/SongRecord.h"

class AlbumItemDataManager : public AudioManagerRoot {
 public:
  static AlbumItemDataManager& sharedManager();
  explicit AlbumItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblAlbum"; }

  // "SELECT id FROM tblAlbum WHERE name = <name> AND album_artist_id = (<album-artist id
  // sub-select>) AND samplingrate_group=<digits>"; callers pass "?" for both texts.
  std::string getSelectIDSQLFromName(std::string_view name, std::string_view albumArtist,
                                     int64_t samplingrateGroup) const;

  // Inserts the record's album (visibleAlbum, visibleAlbumArtist, whole group) unless
  // present: the new row id, 0 when present, -1 on failure. The album artist's row must exist.
  int64_t addDataInfotInDBFromDocumentData(const SongRecord& record);

  // Moves every song of an album known by a sampling-rate group to the album of the same name
  // and album artist known by none (made when missing), for a library whose albums span rates
  // but whose index was built when they did not. True when nothing was left to move or the
  // moves committed.
  bool joinAlbumsAcrossRates();

  // Albums with at least one matching song, by section of their name, with the totals of
  // the matching songs. Song conditions: ArtistID, GenreID, Format, SamplingrateGroup (as
  // tblSong stores it), ComposerID, BitCount, HighResolution, Compilation. Album conditions:
  // AlbumID, AlbumArtistID, AlbumLike, ArtistLike (the album artist's name). All apply
  // together. A filter holding a non-integer id gives an empty list.
  AudioManagerResult selectAlbumDataWithFilter(const QueryItemArray& filter);
  // The first `limit` albums of the same list, in the same order, with the sections over them
  // (the last one cut where the rows end): what a screen shows before the whole list is in.
  AudioManagerResult selectAlbumDataWithFilter(const QueryItemArray& filter, size_t limit);

  // The album with its song totals; nothing when it has no songs.
  std::shared_ptr<AlbumItemData> selectAlbumDataWithID(int64_t itemID);

 private:
  struct Conditions;
  // The filter's song conditions (on tblSong's own columns) and album conditions (on the album
  // "a" and its album artist); false when an id item's value is not an integer.
  static bool readAlbumFilter(const QueryItemArray& filter, Conditions& song, Conditions& album);
};
