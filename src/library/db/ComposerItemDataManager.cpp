#include "library/db/ComposerItemDataManager.h"

namespace {

// alCount: the composer's albums (one song group per album); sCount: its songs. The groups
// come from the (composer, album) index; the path is read for one chosen song only.
std::string composerStatement(const std::string& sectionColumn, const std::string& innerWhere,
                              const std::string& outerWhere, const std::string& orderBy,
                              const std::string& songWhere = "") {
  return "SELECT c.id, c.name, c.initial_key, c.alCount, c.sCount, top.path" + sectionColumn +
         " FROM (SELECT composer.id, composer.name, composer.initial_key,"
         " count(composer.id) AS alCount, sum(song.sCount) AS sCount,"
         " min(song.topSongID) AS topSongID FROM tblComposer AS composer"
         " INNER JOIN (SELECT composer_id, count(*) AS sCount, min(id) AS topSongID FROM tblSong" +
         songWhere + " GROUP BY composer_id, album_id) AS song ON composer.id = song.composer_id " +
         innerWhere + " GROUP BY composer.id) AS c LEFT JOIN tblSong AS top ON top.id = c.topSongID " +
         outerWhere + " " + orderBy;
}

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
  const std::string sectionColumn =
      ", " + sectionClauseExpression(clauses.items, "c.initial_key") + " AS section_clause";
  const auto composerRow = [] { return std::make_shared<ComposerItemData>(); };
  // Side by side: the songs of each range of composer ids grouped on a reader of its own, the
  // composers then sorted in memory.
  if (auto whole = selectWholeNameListSideBySide(
          clauses,
          composerStatement(sectionColumn, "", "WHERE section_clause IS NOT NULL", "",
                            " WHERE composer_id BETWEEN ? AND ?"),
          composerRow, false))
    return std::move(*whole);
  const std::string sql = composerStatement(sectionColumn, "", "WHERE section_clause IS NOT NULL",
                                            "ORDER BY section_clause, c.initial_key, c.name, c.id");
  return selectSectionedData(clauses, sql, {}, {}, composerRow, "initial_key", false);
}

std::shared_ptr<ComposerItemData> ComposerItemDataManager::selectComposerDataWithID(
    int64_t itemID) {
  const auto rows = database().executeSelectRows<ComposerItemData>(
      composerStatement("", "WHERE composer.id = ?", "", "ORDER BY c.initial_key ASC"),
      {std::string(SQLBINDTYPE_LONG)}, {itemID});
  return rows.empty() ? nullptr : rows.front();
}
