// One entry of a playlist: its tblPlaylistMember row (id, playlist_id, play_order, path,
// storage_type, duration), read by position. The path is a song's path relative to Documents
// for imported files and the item's URL text for other sources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library/db/DatabaseObjectRoot.h"

class PlaylistMemberItemData : public DatabaseObjectRoot {
 public:
  bool updateFromDataRow(sqlite3_stmt* stmt) override;

  int64_t itemID = 0;
  int64_t playlist_id = 0;
  std::optional<int64_t> play_order;  // none for a member appended to an empty playlist
  std::string path;
  int64_t storage_type = 0;
  int64_t duration = 0;  // seconds
};
