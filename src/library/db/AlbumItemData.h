// One album of the album list: the tblAlbum row (name, album artist, sampling-rate group)
// with the totals of its listed songs and the path of one of them (for the artwork).
#pragma once

#include <cstdint>
#include <string>

#include "library/db/BaseDBItem.h"

class AlbumItemData : public BaseDBItem {
 public:
  // Reads "id", "name", "initial_key", "album_artist", "album_artist_id",
  // "samplingrate_group", "all_song_duration", "song_count" and "path" by name; the row
  // counts when the album has songs.
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  std::string album_artist;
  int64_t album_artist_id = 0;
  int64_t samplingrate_group = 0;
  int64_t song_count = 0;
  int64_t song_duration_summery = 0;  // seconds
  std::string topSongPath;
};
