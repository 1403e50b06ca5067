// The playlist table tblPlaylist: one row per user playlist (id, name, storage_device,
// date_added, date_modified; read by position). Lists the playlists with their member totals
// (names beginning with kana first, then Latin letters of either case, then the rest, each by
// name), looks them up by id and by name (to refuse a second playlist of the same name), and
// adds, renames and deletes them. Names are always bound, never quoted into SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "library/db/AudioManagerRoot.h"
#include "library/db/PlaylistItemData.h"

class PlaylistItemDataManager : public AudioManagerRoot {
 public:
  static PlaylistItemDataManager& sharedManager();
  explicit PlaylistItemDataManager(DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblPlaylist"; }

  // The playlists (only those of its PlaylistID items when the filter has any), with member
  // totals, in list order; no sections.
  AudioManagerResult selectPlaylistDataWithFilter(const QueryItemArray& filter);
  std::vector<std::shared_ptr<PlaylistItemData>> allPlaylistData();

  // The playlist row alone / with its member count and total duration.
  std::shared_ptr<PlaylistItemData> selectPlaylistDataWithID(int64_t itemID);
  std::shared_ptr<PlaylistItemData> selectIncludesListDataPlaylistDataWithID(int64_t itemID);
  // A playlist of exactly this name other than `exclusionPlaylistID`; nothing when none.
  std::shared_ptr<PlaylistItemData> selectPlaylistDataWithName(
      std::string_view name, std::optional<int64_t> exclusionPlaylistID = std::nullopt);

  // Adds the playlist (created and modified now); the new id, also stored in the object, or
  // -1 (the object unchanged).
  int64_t addPlaylistData(PlaylistItemData& playlist);
  // Renames the playlist with the object's id and marks it modified now: 0 or -1.
  int64_t updatePlaylistData(const PlaylistItemData& playlist);
  // Deletes the playlist and its members together; false (and nothing deleted) on failure.
  bool deletePlaylistDataWithID(int64_t itemID);
};
