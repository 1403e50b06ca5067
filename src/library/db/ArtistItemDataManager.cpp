/*
 * Stores artist names and builds the artist list with its song and album counts. The filter is
 * first split into two conditions, one for the songs counted and one for the artists shown, and
 * both are fitted into a single statement. An unfiltered list is tried in parallel id ranges
 * first; a filtered one, or one the parallel path declines, runs as one ordered statement. The
 * insert and both ways of reading come from AudioManagerRoot.
 */
#include "library/db/ArtistItemDataManager.h"

ArtistItemDataManager& ArtistItemDataManager::sharedManager() {
  static ArtistItemDataManager manager;
  return manager;
}

ArtistItemDataManager::ArtistItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

int64_t ArtistItemDataManager::addDataIfNotInDBFromDocumentData(std::string_view visibleArtist) {
  return addNameIfNotInDB(visibleArtist);
}

AudioManagerResult ArtistItemDataManager::selectArtistDataWithFilter(
    const QueryItemArray& filter) {
  using sqlbind::kLong; using sqlbind::kText;
  // The song part goes into the counting sub-select and the name part into the outer WHERE. Each
  // keeps its own types and values, since the filter items may come in any order.
  std::string songCondition, nameCondition;
  SqlBindTypes songTypes, nameTypes;
  SqlBindValues songValues, nameValues;
  for (const auto& item : filter) {
    if (!item) continue;
    switch (item->type()) {
      case QueryItemTypeArtistID: {
        const auto id = integerItemValue(*item);
        // An unusable id gives an empty list, not a list with the condition left out.
        if (!id) return {};
        nameCondition += " AND artist.id = ?";
        nameTypes.push_back(kLong);
        nameValues.emplace_back(*id);
        break;
      }
      case QueryItemTypeArtistLike:
        nameCondition += " AND artist.name LIKE ? ESCAPE '\\'";
        nameTypes.push_back(kText);
        nameValues.emplace_back(likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeGenreID: {
        const auto id = integerItemValue(*item);
        if (!id) return {};
        // Assigned, not appended: the last of several genres replaces clause, type and value
        // together, so placeholders and values stay in step.
        songCondition = " WHERE genre_id = ?";
        songTypes = {kLong};
        songValues = {*id};
        break;
      }
      default:
        break;
    }
  }
  const AudioSectionClauses clauses = sectionClauses();
  if (clauses.items.empty()) return {};
  // One pass over the songs (on the artist index) gives each artist's song and album counts
  // and the id of one of its songs, whose path is then read for that song alone.
  const auto statement = [&](const std::string& songWhere, const std::string& orderBy) {
    return "SELECT artist.id, artist.name, artist.initial_key, song.sCount, top.path, song.alCount, " +
           sectionClauseExpression(clauses.items, "artist.initial_key") +
           " AS section_clause FROM tblArtist AS artist"
           " INNER JOIN (SELECT artist_id, count(*) AS sCount, count(DISTINCT album_id) AS alCount,"
           " min(id) AS topSongID FROM tblSong" +
           songWhere +
           " GROUP BY artist_id) AS song ON artist.id = song.artist_id"
           " LEFT JOIN tblSong AS top ON top.id = song.topSongID"
           " WHERE section_clause IS NOT NULL" +
           nameCondition + orderBy;
  };
  const auto artistRow = [] { return std::make_shared<ArtistItemData>(); };
  // The whole list side by side: each range of artist ids counted on a reader of its own, the
  // artists then sorted in memory.
  if (songCondition.empty() && nameCondition.empty())
    if (auto whole = selectWholeNameListSideBySide(
            clauses, statement(" WHERE artist_id BETWEEN ? AND ?", ""), artistRow, true))
      return std::move(*whole);
  // Values must follow the placeholders in the text, and the sub-select over the songs stands
  // before the outer WHERE: genre 5 with the name text "ab" binds 5, then "%ab%".
  SqlBindTypes types = songTypes;
  types.insert(types.end(), nameTypes.begin(), nameTypes.end());
  SqlBindValues values = songValues;
  values.insert(values.end(), nameValues.begin(), nameValues.end());
  return selectSectionedData(
      clauses, statement(songCondition, " ORDER BY section_clause, artist.initial_key, artist.name, artist.id"),
      types, values, artistRow, "initial_key", true);
}
