/*
 * Fills a member from one row by column position, refusing rows with fewer than six columns.
 */
#include "library/db/PlaylistMemberItemData.h"

bool PlaylistMemberItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  if (sqlite3_column_count(stmt) < 6) return false;
  itemID = sqlite3_column_int64(stmt, 0);
  playlist_id = sqlite3_column_int64(stmt, 1);
  // Cleared first, so a NULL column leaves no order instead of an earlier row's value or 0.
  play_order.reset();
  if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) play_order = sqlite3_column_int64(stmt, 2);
  path = db_value_s(stmt, 3);
  storage_type = sqlite3_column_int64(stmt, 4);
  duration = sqlite3_column_int64(stmt, 5);
  return true;
}
