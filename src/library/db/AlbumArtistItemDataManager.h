// The album-artist table tblAlbumArtist (id, name, initial_key): one row per distinct album
// artist, which albums point to; the sectioned album-artist list and the lookup by id.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "library/db/AlbumArtistItemData.h"
#include "library/db/AudioManagerRoot.h"

class AlbumArtistItemDataManager : public AudioManagerRoot {
 public:
  static AlbumArtistItemDataManager& sharedManager();
  explicit AlbumArtistItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblAlbumArtist"; }

  // Inserts the song's album-artist name (its visibleAlbumArtist) unless present.
  int64_t addDataIfNotInDBFromDocumentData(std::string_view visibleAlbumArtist);

  // Album artists with songs, by section, with their album and song counts. Reads
  // AlbumArtistID (3), AlbumArtistLike (25) and GenreID (4): with a genre only its albums and
  // songs are counted.
  AudioManagerResult selectArtistDataWithFilter(const QueryItemArray& filter);

  // One album artist with its counts; nothing when it has no songs.
  std::shared_ptr<AlbumArtistItemData> selectArtistDataWithID(int64_t itemID);

 private:
  // The list statement: counts restricted to `genreID` when given, `where` after the joins.
  // With `byRange` only the songs of the albums of album artists with ids between two bound
  // values (bound first) are counted.
  static std::string listStatement(bool byGenre, const std::string& sectionColumn,
                                   const std::string& where, const std::string& orderBy,
                                   bool byRange = false);
};
