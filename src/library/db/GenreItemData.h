// One genre of the genre list: the name row with its song count and the path of one of its
// songs. Read by position: id, name, initial_key, (genre id), song count, path.
#pragma once

#include <cstdint>
#include <string>

#include "library/db/BaseDBItem.h"

class GenreItemData : public BaseDBItem {
 public:
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  int64_t song_count = 0;
  std::string topSongPath;
};
