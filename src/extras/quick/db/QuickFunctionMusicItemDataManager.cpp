/*
 * Reads, inserts and deletes the song rows of one quick function, selected by qf_id. As with the
 * steps, a changed list is stored by deleting the old rows and inserting the songs again.
 */
#include "extras/quick/db/QuickFunctionMusicItemDataManager.h"

#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/records/OvQuickFunctionMusicItem.h"

std::vector<std::shared_ptr<OvQuickFunctionMusicItem>> QuickFunctionMusicItemDataManager::selectQuickFunctionMusicDataWithQFID(
    int64_t qfID) {
  return database().executeSelectRows<OvQuickFunctionMusicItem>(
      "SELECT * FROM tblQFSong WHERE qf_id=? ORDER BY play_order ASC", {sqlbind::kLong}, {qfID});
}

int64_t QuickFunctionMusicItemDataManager::addQuickFunctionMusicData(OvQuickFunctionMusicItem& item) {
  const int64_t id = database().executeUpdateGetIdentity(OvQuickFunctionMusicItem::kInsertSql,
                                                         OvQuickFunctionMusicItem::dbTypes(), item.dbValues());
  // The caller's object is changed even on failure: its itemID is then -1, whatever it held
  // before.
  item.itemID = id > 0 ? id : -1;
  return item.itemID;
}

bool QuickFunctionMusicItemDataManager::deleteuickFunctionMusicDataWithQFID(int64_t qfID) {
  // Only a negative result is a failure; a function without songs deletes 0 rows and still gives
  // true.
  return database().executeUpdate("DELETE FROM tblQFSong WHERE qf_id = ?", {sqlbind::kLong}, {qfID}) >= 0;
}
