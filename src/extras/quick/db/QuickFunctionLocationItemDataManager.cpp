/*
 * Reads, inserts and deletes the step rows of one quick function, selected by qf_id. No statement
 * here rewrites a step, so a changed list is stored by deleting the function's rows and inserting
 * its steps again.
 */
#include "extras/quick/db/QuickFunctionLocationItemDataManager.h"

#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/records/OvQuickFunctionLocationItem.h"

std::vector<std::shared_ptr<OvQuickFunctionLocationItem>> QuickFunctionLocationItemDataManager::selectQuickFunctionLocationDataWithQFID(
    int64_t qfID) {
  return database().executeSelectRows<OvQuickFunctionLocationItem>(
      "SELECT * FROM tblQFLocation WHERE qf_id=? ORDER BY sort_order ASC", {sqlbind::kLong}, {qfID});
}

int64_t QuickFunctionLocationItemDataManager::addQuickFunctionLocationData(OvQuickFunctionLocationItem& item) {
  const int64_t id = database().executeUpdateGetIdentity(OvQuickFunctionLocationItem::kInsertSql,
                                                         OvQuickFunctionLocationItem::dbTypes(), item.dbValues());
  // An id of 0 or below counts as a failed insert and becomes -1, so callers can test for < 0.
  item.itemID = id > 0 ? id : -1;
  return item.itemID;
}

bool QuickFunctionLocationItemDataManager::deleteuickFunctionLocationDataWithQFID(int64_t qfID) {
  // A count of 0 passes too: deleting for a function that has no steps is no failure.
  return database().executeUpdate("DELETE FROM tblQFLocation WHERE qf_id = ?", {sqlbind::kLong}, {qfID}) >= 0;
}
