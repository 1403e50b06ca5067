/*
 * Fills an artist from the current result row by column name, with NULL texts read as empty
 * strings; a row without songs returns false.
 */
#include "library/db/ArtistItemData.h"

bool ArtistItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  itemID = columnInt64WithStmt(stmt, "id");
  name = columnStringWithStmt(stmt, "name").value_or(std::string());
  initial_key = columnStringWithStmt(stmt, "initial_key").value_or(std::string());
  album_count = columnInt64WithStmt(stmt, "alCount");
  song_count = columnInt64WithStmt(stmt, "sCount");
  topSongPath = columnStringWithStmt(stmt, "path").value_or(std::string());
  return song_count > 0;
}
