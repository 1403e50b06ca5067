/*
 * Moves quick functions between tblQuickFunction and OvQuickFunctionItem objects; the id the
 * database gives a new row is kept in the item and addresses that row in later updates.
 */
#include "extras/quick/db/QuickFunctionItemDataManager.h"

#include "extras/quick/db/QFDatabaseManager.h"
#include "extras/quick/records/OvQuickFunctionItem.h"

std::vector<std::shared_ptr<OvQuickFunctionItem>> QuickFunctionItemDataManager::selectQuickFunctionData() {
  auto items = database().executeSelectRows<OvQuickFunctionItem>("SELECT * FROM tblQuickFunction ORDER BY sort_order ASC");
  // Runs after the select has finished and released the lock, with the same database at hand for
  // each item.
  for (auto& item : items) item->loadItem(database());
  return items;
}

int64_t QuickFunctionItemDataManager::addQuickFunctionData(OvQuickFunctionItem& item) {
  const int64_t id = database().executeUpdateGetIdentity(OvQuickFunctionItem::kInsertSql, OvQuickFunctionItem::dbTypes(),
                                                         item.dbValues());
  // 0: nothing was inserted.
  if (id <= 0) return -1;
  item.qfID = id;
  return id;
}

int64_t QuickFunctionItemDataManager::updateQuickFunctionData(const OvQuickFunctionItem& item) {
  SqlBindTypes types = OvQuickFunctionItem::dbTypes();
  SqlBindValues values = item.dbValues();
  // The id goes last: the tags from dbTypes fill the nine SET places in order, and WHERE takes the
  // tenth.
  types.push_back(sqlbind::kLong);
  values.emplace_back(item.qfID);
  return database().executeUpdate(
      "UPDATE tblQuickFunction SET sort_order=?, name=?, displayPath=?, actionType=?, shuffleEnable=?, repeatMode=?, "
      "equalizerEnable=?, surroundEnable=?, quickHolderEnable=? WHERE id=?",
      types, values);
}

bool QuickFunctionItemDataManager::deleteQuickFunctionDataWithID(int64_t qfID) {
  // Deleting an id that is not there changes 0 rows and still gives true.
  return database().executeUpdate("DELETE FROM tblQuickFunction WHERE id = ?", {sqlbind::kLong}, {qfID}) >= 0;
}
