/*
 * Reads a genre row by position, passing over column 3, which repeats the genre id.
 */
#include "library/db/GenreItemData.h"

bool GenreItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  itemID = sqlite3_column_int64(stmt, 0);
  name = db_value_s(stmt, 1);
  initial_key = db_value_s(stmt, 2);
  song_count = sqlite3_column_int64(stmt, 4);
  topSongPath = db_value_s(stmt, 5);
  return song_count > 0;
}
