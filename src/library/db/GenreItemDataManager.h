// The genre table tblGenre (id, name, initial_key; exactly these columns, read by position):
// one row per distinct genre name of the imported songs; the sectioned genre list and the
// lookup by id.
#pragma once

#include <memory>
#include <string_view>

#include "library/db/AudioManagerRoot.h"
#include "library/db/GenreItemData.h"

class GenreItemDataManager : public AudioManagerRoot {
 public:
  static GenreItemDataManager& sharedManager();
  explicit GenreItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblGenre"; }

  // Inserts the song's genre name (its visibleGenre) unless present.
  int64_t addDataIfNotInDBFromDocumentData(std::string_view visibleGenre);

  // Genres with songs, by section, with their song counts. The filter is not read.
  AudioManagerResult selectGenreDataWithFilter(const QueryItemArray& filter);

  // One genre with its song count; nothing when it has no songs.
  std::shared_ptr<GenreItemData> selectGenreDataWithID(int64_t itemID);
};
