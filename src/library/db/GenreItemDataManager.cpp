/*
 * Keeps the genre names and reads them back with song counts taken from tblSong at query time. The
 * sectioned list and the lookup by id share one column list and one join, so both give rows in the
 * positions GenreItemData reads.
 */
#include "library/db/GenreItemDataManager.h"

namespace {

// Columns 0-5 as the genre row reads them: id, name, initial_key, genre_id, song_count, path.
// The songs are counted on the genre index; the path is read for one chosen song only.
constexpr const char* kGenreColumns =
    "SELECT g.id, g.name, g.initial_key, s.genre_id, s.song_count, top.path";
// The inner join drops genres without songs. The path comes from the song with the lowest id:
// songs 7, 9 and 12 in a genre give a song_count of 3 and the path of song 7.
constexpr const char* kGenreJoin =
    " FROM tblGenre AS g INNER JOIN (SELECT genre_id, count(*) AS song_count,"
    " min(id) AS topSongID FROM tblSong GROUP BY genre_id) AS s ON g.id = s.genre_id"
    " LEFT JOIN tblSong AS top ON top.id = s.topSongID";

}  // namespace

GenreItemDataManager& GenreItemDataManager::sharedManager() {
  static GenreItemDataManager manager;
  return manager;
}

GenreItemDataManager::GenreItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

int64_t GenreItemDataManager::addDataIfNotInDBFromDocumentData(std::string_view visibleGenre) {
  return addNameIfNotInDB(visibleGenre);
}

AudioManagerResult GenreItemDataManager::selectGenreDataWithFilter(const QueryItemArray&) {
  const AudioSectionClauses clauses = sectionClauses();
  // Without section clauses there is no expression to sort by, so the result is empty and no query
  // runs.
  if (clauses.items.empty()) return {};
  // The section expression goes after the shared columns, as column 6, so positions 0 to 5 stay as
  // the row type expects. Sorting on it first keeps the rows of a section together.
  const std::string sql = std::string(kGenreColumns) + ", " +
                          sectionClauseExpression(clauses.items, "g.initial_key") +
                          " AS section_clause" + kGenreJoin +
                          " WHERE section_clause IS NOT NULL"
                          " ORDER BY section_clause, g.initial_key, g.name";
  return selectSectionedData(clauses, sql, {}, {},
                             [] { return std::make_shared<GenreItemData>(); }, "initial_key",
                             false);
}

std::shared_ptr<GenreItemData> GenreItemDataManager::selectGenreDataWithID(int64_t itemID) {
  const auto rows = database().executeSelectRows<GenreItemData>(
      std::string(kGenreColumns) + kGenreJoin + " WHERE g.id = ? ORDER BY g.initial_key ASC",
      {std::string(SQLBINDTYPE_LONG)}, {itemID});
  return rows.empty() ? nullptr : rows.front();
}
