/*
 * Reads a playlist row by position, with or without the joined totals.
 */
#include "library/db/PlaylistItemData.h"

namespace {
// Gives 0 past the last column, so a plain five-column row leaves both totals at 0.
int64_t int64At(sqlite3_stmt* stmt, int index) {
  return index < sqlite3_column_count(stmt) ? sqlite3_column_int64(stmt, index) : 0;
}
}  // namespace

bool PlaylistItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  itemID = int64At(stmt, 0);
  name = db_value_s(stmt, 1);
  strage_device = db_value_s(stmt, 2);
  date_added = int64At(stmt, 3);
  date_modified = int64At(stmt, 4);
  song_duration_summery = int64At(stmt, 6);
  song_count = int64At(stmt, 7);
  return true;
}
