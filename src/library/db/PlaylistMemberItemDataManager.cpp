/*
 * Reads and writes the entries of playlists in tblPlaylistMember. A search by song first turns the
 * URL text into the stored path form and gives up with no members when that text cannot be decoded
 * cleanly. Appending lets SQLite work out the next play_order, while rewriting deletes and
 * reinserts the members in one transaction. The DELETE text is built in one place, for use here
 * and in a caller's transaction.
 */
#include "library/db/PlaylistMemberItemDataManager.h"
#include "library/util/OVUtilityString.h"

#include <cctype>
#include <chrono>

#include "platform/Url.h"

namespace {

using sqlbind::kText; using sqlbind::kLong;

// True when a percent sign lacks two hex digits after it: "a%20b" passes, but "100%" fails because
// nothing follows the sign.
bool hasMalformedEscape(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // The length test comes first, so neither digit is read past the end. The casts matter because
    // isxdigit is undefined for negative char values.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return true;
  }
  return false;
}

// Whether decoded text is UTF-8 throughout (escapes may have made bytes that are not).
bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xE3 shifted right by 4 is 0xE, so 3
    // bytes. A continuation byte in lead position matches no pattern and gives 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

PlaylistMemberItemDataManager& PlaylistMemberItemDataManager::sharedManager() {
  static PlaylistMemberItemDataManager manager;
  return manager;
}

PlaylistMemberItemDataManager::PlaylistMemberItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

std::vector<std::shared_ptr<PlaylistMemberItemData>>
PlaylistMemberItemDataManager::selectPlaylistDataWithPlaylistID(int64_t playlistID) {
  // Sorted by id and not by play_order, so the order of insertion is what counts;
  // rewritePlaylistMemberData relies on this.
  return database().executeSelectRows<PlaylistMemberItemData>(
      "SELECT * FROM tblPlaylistMember WHERE playlist_id = ? ORDER BY id ASC", {kLong},
      {playlistID});
}

std::vector<std::shared_ptr<PlaylistMemberItemData>>
PlaylistMemberItemDataManager::selectPlaylistDataWithPath(std::string_view urlText) {
  std::string documents =
      platform::Url::fileUrl(database().userDBPath().parent_path()).string();
  // With the closing slash, only whole folder names match, and the "/" put in its place becomes
  // the start of the stored path.
  if (!documents.empty() && documents.back() != '/') documents += '/';
  std::string path(urlText);
  OVUtility::replaceAll(path, documents, "/");
  if (hasMalformedEscape(path)) return {};
  const std::string decoded = platform::percentDecode(path);
  // Well-formed escapes can still give invalid text: %FF decodes to a byte that UTF-8 does not
  // use.
  if (!isUtf8(decoded)) return {};
  return database().executeSelectRows<PlaylistMemberItemData>(
      "SELECT * from tblPlaylistMember WHERE path = ?", {kText}, {decoded});
}

int64_t PlaylistMemberItemDataManager::addPlaylistMemberData(PlaylistMemberItemData& member) {
  const int64_t id = database().executeUpdateGetIdentity(
      "INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) "
      "values(?,?,?,?,?)",
      {kLong, kLong, kText, kLong, kLong},
      {member.playlist_id,
       member.play_order ? platform::Value(*member.play_order) : platform::Value(), member.path,
       member.storage_type, member.duration});
  if (id > 0) member.itemID = id;
  return id > 0 ? id : -1;
}

int64_t PlaylistMemberItemDataManager::addPlaylistMemberDataWithPath(std::string_view path,
                                                                     int64_t deviceID,
                                                                     int64_t duration,
                                                                     int64_t playlistID) {
  // One statement both finds the next order and inserts, so no separate read is needed. Orders 1,
  // 2 and 5 give 6; max over no rows is NULL, and NULL + 1 stays NULL. The playlist id is bound
  // twice, for the new row and for the subquery.
  const int64_t id = database().executeUpdateGetIdentity(
      "INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) "
      "SELECT ?, (SELECT max(play_order) + 1 FROM tblPlaylistMember WHERE playlist_id = ?),"
      " ?, ?, ?",
      {kLong, kLong, kText, kLong, kLong},
      {playlistID, playlistID, std::string(path), deviceID, duration});
  return id > 0 ? id : -1;
}

// Only builds the statement; nothing is deleted until the caller executes it.
SqlUpdate PlaylistMemberItemDataManager::deleteMembersUpdate(int64_t playlistID) {
  return {"DELETE FROM tblPlaylistMember WHERE playlist_id = ?", {kLong}, {playlistID}};
}

bool PlaylistMemberItemDataManager::rewritePlaylistMemberData(
    int64_t playlistID, const std::vector<PlaylistMemberItemData>& members) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::vector<SqlUpdate> updates;
  // Two more than the members: the DELETE at the front and the date update at the end.
  updates.reserve(members.size() + 2);
  updates.push_back(deleteMembersUpdate(playlistID));
  // Counts up before each use, so the first member gets 1. The playlist_id, play_order and itemID
  // inside `members` are ignored, and an empty list just clears the playlist.
  int64_t order = 0;
  for (const PlaylistMemberItemData& member : members)
    updates.push_back({"INSERT INTO tblPlaylistMember (playlist_id, play_order, path, "
                       "storage_type, duration) values(?,?,?,?,?)",
                       {kLong, kLong, kText, kLong, kLong},
                       {playlistID, ++order, member.path, member.storage_type, member.duration}});
  updates.push_back({"UPDATE tblPlaylist SET date_modified = ? WHERE id = ?", {kLong, kLong},
                     {now, playlistID}});
  return database().executeUpdatesInTransaction(updates);
}

bool PlaylistMemberItemDataManager::deletePlaylistMemberDataWithPlaylistID(int64_t playlistID) {
  // Leaves the playlist's own row and its date_modified as they are.
  const SqlUpdate update = deleteMembersUpdate(playlistID);
  return database().executeUpdate(update.sql, update.types, update.values) != -1;
}
