/*
 * Reads composers with their album and song counts, and hands new composer names to the base class
 * for storing. Both selects share one column list and one join, in which songs are first counted
 * per composer and album and those groups are then counted and summed per composer. The list
 * select also sorts the composers into section clauses, while the other fetches a single composer.
 */
#include "library/ComposerItemDataManager.h"

namespace {

// alCount: the composer's albums (one song group per album); sCount: its songs.
constexpr const char* kComposerColumns =
    "SELECT composer.id, composer.name, composer.initial_key, count(composer.id) AS alCount,"
    " sum(song.sCount) AS sCount, song.path";
// A composer with 3 songs on one album and 2 on another gives two inner rows, so alCount is 2 and
// sCount is 5. The inner join leaves out composers without songs.
constexpr const char* kComposerJoin =
    " FROM tblComposer AS composer INNER JOIN (SELECT composer_id, count(id) AS sCount, path"
    " FROM tblSong GROUP BY composer_id, album_id) AS song ON composer.id = song.composer_id";

}  // namespace

ComposerItemDataManager& ComposerItemDataManager::sharedManager() {
  static ComposerItemDataManager manager;
  return manager;
}

ComposerItemDataManager::ComposerItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

int64_t ComposerItemDataManager::addDataIfNotInDBFromDocumentData(
    std::string_view visibleComposer) {
  return addNameIfNotInDB(visibleComposer);
}

AudioManagerResult ComposerItemDataManager::selectComposerDataWithFilter(const QueryItemArray&) {
  const AudioSectionClauses clauses = sectionClauses();
  if (clauses.items.empty()) return {};
  const std::string sql = std::string(kComposerColumns) + ", " +
                          sectionClauseExpression(clauses.items, "composer.initial_key") +
                          " AS section_clause" + kComposerJoin +
                          " WHERE section_clause IS NOT NULL GROUP BY composer.id"
                          " ORDER BY section_clause, composer.initial_key, composer.name";
  return selectSectionedData(clauses, sql, {}, {},
                             [] { return std::make_shared<ComposerItemData>(); }, "initial_key",
                             false);
}

std::shared_ptr<ComposerItemData> ComposerItemDataManager::selectComposerDataWithID(
    int64_t itemID) {
  const auto rows = database().executeSelectRows<ComposerItemData>(
      std::string(kComposerColumns) + kComposerJoin +
          " WHERE composer.id = ? GROUP BY composer.id ORDER BY composer.initial_key ASC",
      {std::string(SQLBINDTYPE_LONG)}, {itemID});
  // A composer without songs has no joined row, so it gives null just as an unknown id does.
  return rows.empty() ? nullptr : rows.front();
}
