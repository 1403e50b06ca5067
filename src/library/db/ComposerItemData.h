// One composer of the composer list: the name row with its song and album counts and the
// path of one of its songs.
#pragma once

#include <cstdint>
#include <string>

#include "library/db/BaseDBItem.h"

class ComposerItemData : public BaseDBItem {
 public:
  // Reads "id", "name", "initial_key", "sCount", "alCount" and "path" by name; the row counts
  // when the composer has songs.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  int64_t album_count = 0;
  int64_t song_count = 0;
  std::string topSongPath;
};
