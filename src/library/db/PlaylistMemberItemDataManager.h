// The playlist member table tblPlaylistMember: one row per playlist entry (id, playlist_id,
// play_order, path, storage_type, duration; read by position). A playlist's order is the
// order of its member ids. Lists a playlist's members, finds the members of a song by its
// URL, appends a member, rewrites a playlist's members in a new order in one transaction, and
// deletes members. Paths are stored exactly as given.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "library/db/AudioManagerRoot.h"
#include "library/db/PlaylistMemberItemData.h"

class PlaylistMemberItemDataManager : public AudioManagerRoot {
 public:
  static PlaylistMemberItemDataManager& sharedManager();
  explicit PlaylistMemberItemDataManager(
      DatabaseManager& database = DatabaseManager::sharedManager());

  std::string dbTableName() const override { return "tblPlaylistMember"; }

  // The playlist's members in playlist order.
  std::vector<std::shared_ptr<PlaylistMemberItemData>> selectPlaylistDataWithPlaylistID(
      int64_t playlistID);
  // The members whose path is the song of this URL text (the Documents folder's file URL
  // becomes "/", percent escapes are removed); none when the escapes are malformed.
  std::vector<std::shared_ptr<PlaylistMemberItemData>> selectPlaylistDataWithPath(
      std::string_view urlText);

  // Inserts the member as it is; the new id, also stored in the object, or -1.
  int64_t addPlaylistMemberData(PlaylistMemberItemData& member);
  // Appends a member with play_order one past the playlist's highest (none when the
  // playlist is empty); the new id or -1.
  int64_t addPlaylistMemberDataWithPath(std::string_view path, int64_t deviceID,
                                        int64_t duration, int64_t playlistID);

  // Replaces the playlist's members by `members` in this order (their play_order 1, 2, ...)
  // and marks the playlist modified, all in one transaction: true when it committed; on
  // failure the playlist keeps its old members.
  bool rewritePlaylistMemberData(int64_t playlistID,
                                 const std::vector<PlaylistMemberItemData>& members);

  // Deletes every member of the playlist; false when the statement failed.
  bool deletePlaylistMemberDataWithPlaylistID(int64_t playlistID);

  // The DELETE of a playlist's members, for a caller's own transaction.
  static SqlUpdate deleteMembersUpdate(int64_t playlistID);
};
