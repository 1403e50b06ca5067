// One playlist: its tblPlaylist row (id, name, storage_device, date_added, date_modified),
// read by position, with the member totals where the statement joins them (position 6 the
// total seconds, 7 the member count).
#pragma once

#include <cstdint>
#include <string>

#include "library/db/DatabaseObjectRoot.h"

class PlaylistItemData : public DatabaseObjectRoot {
 public:
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  int64_t itemID = 0;
  std::string name;
  std::string strage_device;  // the column storage_device
  int64_t date_added = 0;
  int64_t date_modified = 0;
  int64_t song_count = 0;
  int64_t song_duration_summery = 0;  // seconds
};
