/*
 * Fills an album from the current result row, finding columns by name, so a statement must supply
 * these names but may order them freely. NULL texts become empty strings, and a row with no songs
 * returns false.
 */
#include "library/db/AlbumItemData.h"

bool AlbumItemData::updateFromDataRow(sqlite3_stmt* stmt) {
  itemID = columnInt64WithStmt(stmt, "id");
  name = columnStringWithStmt(stmt, "name").value_or(std::string());
  initial_key = columnStringWithStmt(stmt, "initial_key").value_or(std::string());
  album_artist = columnStringWithStmt(stmt, "album_artist").value_or(std::string());
  album_artist_id = columnInt64WithStmt(stmt, "album_artist_id");
  samplingrate_group = columnInt64WithStmt(stmt, "samplingrate_group");
  song_duration_summery = columnInt64WithStmt(stmt, "all_song_duration");
  song_count = columnInt64WithStmt(stmt, "song_count");
  topSongPath = columnStringWithStmt(stmt, "path").value_or(std::string());
  return song_count > 0;
}
