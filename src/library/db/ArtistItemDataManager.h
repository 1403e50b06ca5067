// The artist table tblArtist (id, name, initial_key): one row per distinct artist name of the
// imported songs, and the sectioned artist list with song and album counts.
#pragma once

#include <string_view>

#include "library/db/ArtistItemData.h"
#include "library/db/AudioManagerRoot.h"

class ArtistItemDataManager : public AudioManagerRoot {
 public:
  static ArtistItemDataManager& sharedManager();
  explicit ArtistItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblArtist"; }

  // Inserts the song's artist name (its visibleArtist) unless present: the new row id, 0 when
  // present, -1 on failure.
  int64_t addDataIfNotInDBFromDocumentData(std::string_view visibleArtist);

  // Artists with songs, by section. Reads ArtistID (2), ArtistLike (24) and GenreID (4);
  // counts only the genre's songs when a genre is given.
  AudioManagerResult selectArtistDataWithFilter(const QueryItemArray& filter);
};
