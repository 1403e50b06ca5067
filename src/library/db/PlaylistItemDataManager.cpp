/*
 * Runs the SQL that lists, finds, adds, renames and deletes rows of tblPlaylist. The list and the
 * single lookup with totals share one statement builder, so both give the same columns in the same
 * positions, while the plain lookups read the table row alone. Values reach SQLite as bound
 * parameters, with types and values kept in the order of the question marks. Deleting also removes
 * the playlist's members, through a statement that the member manager supplies.
 */
#include "library/db/PlaylistItemDataManager.h"

#include <chrono>

#include "library/db/PlaylistMemberItemDataManager.h"

namespace {

using sqlbind::kText; using sqlbind::kLong;

// Positions 0-4 the playlist row, 5 the totals' playlist id, 6 the total seconds, 7 the member
// count, then the name's first character and its list group: kana, then Latin letters of
// either case, then the rest.
std::string playlistStatement(const std::string& where, const std::string& orderBy) {
  // The LEFT JOIN keeps playlists without members; their totals columns are then NULL. `where` is
  // appended straight after the join condition, so it must be empty or begin with a space. For the
  // order, "abc" has the initial 'a' and falls in group 1, while "10s" falls in group 2.
  return "SELECT pl.id, pl.name, pl.storage_device, pl.date_added, pl.date_modified,"
         " s.playlist_id, s.all_song_duration, s.song_count, pl.initial,"
         " CASE WHEN pl.initial between 'あ' and 'ン' THEN 0"
         " WHEN pl.initial COLLATE NOCASE between 'A' and 'Z' THEN 1 ELSE 2 END AS name_group"
         " FROM (SELECT *, substr(name,1,1) AS initial FROM tblPlaylist) AS pl"
         " LEFT JOIN (SELECT playlist_id, sum(duration) AS all_song_duration,"
         " count(playlist_id) AS song_count FROM tblPlaylistMember GROUP BY playlist_id) AS s"
         " ON pl.id = s.playlist_id" +
         where + " " + orderBy;
}

}  // namespace

PlaylistItemDataManager& PlaylistItemDataManager::sharedManager() {
  static PlaylistItemDataManager manager;
  return manager;
}

PlaylistItemDataManager::PlaylistItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

AudioManagerResult PlaylistItemDataManager::selectPlaylistDataWithFilter(
    const QueryItemArray& filter) {
  std::string where;
  SqlBindTypes types;
  SqlBindValues values;
  for (const auto& item : filter) {
    // Items of other types are skipped, so a filter holding only those lists the playlists
    // unrestricted.
    if (!item || item->type() != QueryItemTypePlaylistID) continue;
    const auto id = integerItemValue(*item);
    // An id that is not an integer gives an empty result; dropping the condition instead would
    // list every playlist.
    if (!id) return {};
    where += where.empty() ? " WHERE pl.id = ?" : " AND pl.id = ?";
    types.push_back(kLong);
    values.emplace_back(*id);
  }
  AudioManagerResult result;
  // The closing pl.id in the order gives playlists of the same name a fixed sequence.
  result.audioManagerData =
      database().executeSelect(playlistStatement(where, "ORDER BY name_group, pl.name, pl.id"),
                               types, values, [] { return std::make_shared<PlaylistItemData>(); });
  return result;
}

std::vector<std::shared_ptr<PlaylistItemData>> PlaylistItemDataManager::allPlaylistData() {
  std::vector<std::shared_ptr<PlaylistItemData>> playlists;
  // The loop's reference to a member of the temporary result keeps that result alive until the
  // loop ends. The cast holds because the select above makes its rows as PlaylistItemData.
  for (auto& row : selectPlaylistDataWithFilter({}).audioManagerData)
    playlists.push_back(std::static_pointer_cast<PlaylistItemData>(row));
  return playlists;
}

std::shared_ptr<PlaylistItemData> PlaylistItemDataManager::selectPlaylistDataWithID(
    int64_t itemID) {
  const auto rows = database().executeSelectRows<PlaylistItemData>(
      "SELECT * FROM tblPlaylist WHERE id = ?", {kLong}, {itemID});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<PlaylistItemData> PlaylistItemDataManager::selectIncludesListDataPlaylistDataWithID(
    int64_t itemID) {
  // The totals are grouped to one row per playlist, so the join cannot multiply the playlist's
  // row.
  const auto rows = database().executeSelectRows<PlaylistItemData>(
      playlistStatement(" WHERE pl.id = ?", "ORDER BY pl.name ASC"), {kLong}, {itemID});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<PlaylistItemData> PlaylistItemDataManager::selectPlaylistDataWithName(
    std::string_view name, std::optional<int64_t> exclusionPlaylistID) {
  // Excluding an id lets a playlist keep its own name: if playlist 7 is "Jazz", a search for
  // "Jazz" excluding 7 finds only other playlists.
  const auto rows =
      exclusionPlaylistID
          ? database().executeSelectRows<PlaylistItemData>(
                "SELECT * FROM tblPlaylist WHERE name = ? AND id != ?", {kText, kLong},
                {std::string(name), *exclusionPlaylistID})
          : database().executeSelectRows<PlaylistItemData>(
                "SELECT * FROM tblPlaylist WHERE name = ?", {kText}, {std::string(name)});
  return rows.empty() ? nullptr : rows.front();
}

int64_t PlaylistItemDataManager::addPlaylistData(PlaylistItemData& playlist) {
  // Read once, so that both dates of the new row are equal.
  const int64_t now = nowSeconds();
  const int64_t id = database().executeUpdateGetIdentity(
      "INSERT INTO tblPlaylist (name, storage_device, date_added, date_modified) "
      "values(?,?,?,?)",
      {kText, kText, kLong, kLong}, {playlist.name, playlist.strage_device, now, now});
  if (id > 0) playlist.itemID = id;
  return id > 0 ? id : -1;
}

int64_t PlaylistItemDataManager::updatePlaylistData(const PlaylistItemData& playlist) {
  // Only -1 counts as failure. Any other result becomes 0, so the return value does not tell
  // whether a row had this id.
  const int64_t changed = database().executeUpdate(
      "UPDATE tblPlaylist SET name=?, storage_device=?, date_modified=? WHERE id=?",
      {kText, kText, kLong, kLong},
      {playlist.name, playlist.strage_device, nowSeconds(), playlist.itemID});
  return changed == -1 ? -1 : 0;
}

bool PlaylistItemDataManager::deletePlaylistDataWithID(int64_t itemID) {
  // Members first, in the same transaction, so that no member outlives its playlist.
  return database().executeUpdatesInTransaction(
      {PlaylistMemberItemDataManager::deleteMembersUpdate(itemID),
       {"DELETE FROM tblPlaylist WHERE id = ?", {kLong}, {itemID}}});
}
