/*
 * Lists album artists with their song and album counts, either grouped into sections under a
 * filter or singly by id. Both ways share one SQL builder, which takes the section column,
 * conditions and ordering as text. The values travel separately, so the order in which they are
 * bound must follow the order of the placeholders in the finished statement.
 */
#include "library/AlbumArtistItemDataManager.h"

AlbumArtistItemDataManager& AlbumArtistItemDataManager::sharedManager() {
  static AlbumArtistItemDataManager manager;
  return manager;
}

AlbumArtistItemDataManager::AlbumArtistItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

int64_t AlbumArtistItemDataManager::addDataIfNotInDBFromDocumentData(
    std::string_view visibleAlbumArtist) {
  return addNameIfNotInDB(visibleAlbumArtist);
}

// `where` must begin with WHERE, because a further AND is appended to it, and `sectionColumn` is
// either empty or starts with a comma. With byGenre the statement gains two placeholders, both
// ahead of those in `where`. The inner join leaves out album artists without a matching song; the
// left join keeps those whose songs carry no genre, with a NULL alCount. Grouping by album_id
// makes an album with 12 matching songs count once.
std::string AlbumArtistItemDataManager::listStatement(bool byGenre,
                                                      const std::string& sectionColumn,
                                                      const std::string& where,
                                                      const std::string& orderBy) {
  // sCount: the album artist's songs (of the genre); alCount: its albums that have a song (of
  // the genre) carrying a genre. Both are grouped once over all album artists.
  return "SELECT albumArtist.id, albumArtist.name, albumArtist.initial_key, album.alCount,"
         " song.sCount, song.path" +
         sectionColumn +
         " FROM tblAlbumArtist AS albumArtist"
         " INNER JOIN (SELECT album2.album_artist_id, count(song2.id) AS sCount, song2.path"
         " FROM tblSong AS song2 INNER JOIN tblAlbum AS album2 ON song2.album_id = album2.id" +
         std::string(byGenre ? " WHERE song2.genre_id = ?" : "") +
         " GROUP BY album2.album_artist_id) AS song ON albumArtist.id = song.album_artist_id"
         " LEFT JOIN (SELECT album3.album_artist_id, count(album3.id) AS alCount"
         " FROM tblAlbum AS album3 INNER JOIN (SELECT album_id FROM tblSong"
         " WHERE genre_id IS NOT NULL" +
         std::string(byGenre ? " AND genre_id = ?" : "") +
         " GROUP BY album_id) AS albumSong ON albumSong.album_id = album3.id"
         " GROUP BY album3.album_artist_id) AS album ON albumArtist.id = album.album_artist_id " +
         where + " AND 0 < song.sCount " + orderBy;
}

// Conditions on id and name add up with AND, while of several genre items the last one counts.
// Null items and other types are skipped.
AudioManagerResult AlbumArtistItemDataManager::selectArtistDataWithFilter(
    const QueryItemArray& filter) {
  const std::string kLong(SQLBINDTYPE_LONG), kText(SQLBINDTYPE_TEXT);
  std::string nameCondition;
  SqlBindTypes nameTypes;
  SqlBindValues nameValues;
  std::optional<int64_t> genreID;
  for (const auto& item : filter) {
    if (!item) continue;
    switch (item->type()) {
      case QueryItemTypeAlbumArtistID: {
        const auto id = integerItemValue(*item);
        // An id that is not an integer gives an empty result; skipping the condition would list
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
  const std::string sql = listStatement(
      genreID.has_value(),
      ", " + sectionClauseExpression(clauses.items, "albumArtist.initial_key") +
          " AS section_clause",
      "WHERE section_clause IS NOT NULL" + nameCondition,
      "ORDER BY section_clause, albumArtist.initial_key, albumArtist.name");
  SqlBindTypes types;
  SqlBindValues values;
  // The genre goes first and twice, once per subquery, wherever it stood in the filter: album
  // artist 42 with genre 7 binds 7, 7, 42.
  if (genreID) {
    types = {kLong, kLong};
    values = {*genreID, *genreID};
  }
  types.insert(types.end(), nameTypes.begin(), nameTypes.end());
  values.insert(values.end(), nameValues.begin(), nameValues.end());
  return selectSectionedData(clauses, sql, types, values,
                             [] { return std::make_shared<AlbumArtistItemData>(); },
                             "initial_key", false);
}

// Without a genre or section column the id is the only placeholder. The result is null for an
// unknown id and also for an album artist without songs, which the inner join removes.
std::shared_ptr<AlbumArtistItemData> AlbumArtistItemDataManager::selectArtistDataWithID(
    int64_t itemID) {
  const auto rows = database().executeSelectRows<AlbumArtistItemData>(
      listStatement(false, "", "WHERE albumArtist.id = ?", "ORDER BY albumArtist.initial_key"),
      {std::string(SQLBINDTYPE_LONG)}, {itemID});
  return rows.empty() ? nullptr : rows.front();
}
