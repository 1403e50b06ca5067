/*
 * Lists album artists with their album and song counts, and looks one up by id. Both reads share
 * one statement builder, which totals songs per album first and per album artist second. The
 * filter method turns query items into conditions and bound values, tries a parallel read when
 * nothing narrows the list, and otherwise runs one sorted statement. Bound values must follow the
 * order of the placeholders in the text: id range, genre, then name conditions.
 */
#include "library/db/AlbumArtistItemDataManager.h"

AlbumArtistItemDataManager& AlbumArtistItemDataManager::sharedManager() {
  static AlbumArtistItemDataManager manager;
  return manager;
}

AlbumArtistItemDataManager::AlbumArtistItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  // Runs in this constructor's body, where a virtual such as dbTableName() already resolves to
  // this class; during the base constructor it would not.
  init();
}

int64_t AlbumArtistItemDataManager::addDataIfNotInDBFromDocumentData(
    std::string_view visibleAlbumArtist) {
  return addNameIfNotInDB(visibleAlbumArtist);
}

// `where` must already hold a WHERE with a condition, because " AND 0 < song.sCount" is appended
// to it. An album of 3 songs, 2 with a genre, and one of 4 songs without any give sCount 7 and
// alCount 1.
std::string AlbumArtistItemDataManager::listStatement(bool byGenre,
                                                      const std::string& sectionColumn,
                                                      const std::string& where,
                                                      const std::string& orderBy,
                                                      bool byRange) {
  // Songs are first counted per album (on the album index): n songs (of the genre), g of them
  // with a genre, one song id. Per album artist, sCount sums n, alCount counts the albums with
  // a song carrying a genre, and the path is read for the one chosen song.
  return "SELECT albumArtist.id, albumArtist.name, albumArtist.initial_key, song.alCount,"
         " song.sCount, top.path" +
         sectionColumn +
         " FROM tblAlbumArtist AS albumArtist"
         " INNER JOIN (SELECT album.album_artist_id, sum(s.n) AS sCount, sum(s.g > 0) AS alCount,"
         " min(s.topSongID) AS topSongID FROM (SELECT album_id, count(*) AS n,"
         " count(genre_id) AS g, min(id) AS topSongID FROM tblSong" +
         std::string(byRange ? " WHERE album_id IN (SELECT id FROM tblAlbum"
                               " WHERE album_artist_id BETWEEN ? AND ?)" : "") +
         std::string(byGenre ? (byRange ? " AND genre_id = ?" : " WHERE genre_id = ?") : "") +
         " GROUP BY album_id) AS s INNER JOIN tblAlbum AS album ON album.id = s.album_id"
         " GROUP BY album.album_artist_id) AS song ON albumArtist.id = song.album_artist_id"
         " LEFT JOIN tblSong AS top ON top.id = song.topSongID " +
         where + " AND 0 < song.sCount " + orderBy;
}

AudioManagerResult AlbumArtistItemDataManager::selectArtistDataWithFilter(
    const QueryItemArray& filter) {
  using sqlbind::kLong; using sqlbind::kText;
  std::string nameCondition;
  SqlBindTypes nameTypes;
  SqlBindValues nameValues;
  std::optional<int64_t> genreID;
  // Name conditions add up, while a later genre item replaces an earlier one, since the statement
  // has a single genre placeholder. Null items and other types are passed over.
  for (const auto& item : filter) {
    if (!item) continue;
    switch (item->type()) {
      case QueryItemTypeAlbumArtistID: {
        const auto id = integerItemValue(*item);
        // An id that is not an integer ends in an empty list; skipping the condition would list
        // every album artist instead.
        if (!id) return {};
        nameCondition += " AND albumArtist.id = ?";
        nameTypes.push_back(kLong);
        nameValues.emplace_back(*id);
        break;
      }
      case QueryItemTypeAlbumArtistLike:
        nameCondition += " AND albumArtist.name LIKE ? ESCAPE '\\'";
        nameTypes.push_back(kText);
        nameValues.emplace_back(likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeGenreID:
        genreID = integerItemValue(*item);
        if (!genreID) return {};
        break;
      default:
        break;
    }
  }
  const AudioSectionClauses clauses = sectionClauses();
  if (clauses.items.empty()) return {};
  const std::string sectionColumn =
      ", " + sectionClauseExpression(clauses.items, "albumArtist.initial_key") + " AS section_clause";
  const auto albumArtistRow = [] { return std::make_shared<AlbumArtistItemData>(); };
  // The whole list side by side: the albums of each range of album artist ids counted on a
  // reader of its own, the album artists then sorted in memory.
  if (!genreID && nameCondition.empty())
    if (auto whole = selectWholeNameListSideBySide(
            clauses, listStatement(false, sectionColumn, "WHERE section_clause IS NOT NULL", "", true),
            albumArtistRow, false))
      return std::move(*whole);
  // Reached with a filter, or when the side-by-side read gave no result. The id comes last in the
  // order so that equal names still have a fixed sequence.
  const std::string sql =
      listStatement(genreID.has_value(), sectionColumn, "WHERE section_clause IS NOT NULL" + nameCondition,
                    "ORDER BY section_clause, albumArtist.initial_key, albumArtist.name, albumArtist.id");
  SqlBindTypes types;
  SqlBindValues values;
  // The genre placeholder sits in the inner song count, ahead of the outer WHERE, so its value
  // must be bound before the name values.
  if (genreID) {
    types = {kLong};
    values = {*genreID};
  }
  types.insert(types.end(), nameTypes.begin(), nameTypes.end());
  values.insert(values.end(), nameValues.begin(), nameValues.end());
  return selectSectionedData(clauses, sql, types, values, albumArtistRow, "initial_key", false);
}

std::shared_ptr<AlbumArtistItemData> AlbumArtistItemDataManager::selectArtistDataWithID(
    int64_t itemID) {
  const auto rows = database().executeSelectRows<AlbumArtistItemData>(
      listStatement(false, "", "WHERE albumArtist.id = ?", "ORDER BY albumArtist.initial_key"),
      {std::string(SQLBINDTYPE_LONG)}, {itemID});
  return rows.empty() ? nullptr : rows.front();
}
