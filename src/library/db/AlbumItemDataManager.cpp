/*
 * Inserts albums, merges those kept apart by sampling rate, and reads the album list. A filter is
 * first split into song conditions, which decide what is totalled, and album conditions, which
 * decide which albums stay; the statement builder then joins the totals to the album rows. The
 * full list tries a parallel read over id ranges before a single sorted statement, while the
 * limited list picks its album ids first and totals only those. Texts and bound values travel
 * together, so their order must match in each statement.
 */
#include "library/db/AlbumItemDataManager.h"

#include "library/db/AlbumArtistItemDataManager.h"

#include <limits>

#include "library/util/OVUtilityString.h"

namespace {

using sqlbind::kText; using sqlbind::kLong;

// The album rows with the totals of their (matching) songs, counted per album on the song
// table's album index; the path is read for one chosen song only. Songs are counted as rows
// (count(*), as in the other group lists): the id is never NULL, and SQLite then reads no
// column to count, a third of the totalling.
std::string albumStatement(const std::string& sectionColumn, const std::string& songWhere,
                           const std::string& albumWhere, const std::string& orderBy) {
  // The inner join drops albums without a matching song, while the left joins keep an album whose
  // album artist is absent. Placeholders of `songWhere` come before those of `albumWhere`, so
  // callers bind song values first.
  return "SELECT a.id, a.name AS name, a.initial_key, a.album_artist_id AS album_artist_id,"
         " albumArtist.name AS album_artist, a.samplingrate_group AS samplingrate_group,"
         " s.song_count, s.all_song_duration, top.path" +
         sectionColumn +
         " FROM tblAlbum AS a"
         " INNER JOIN (SELECT album_id, sum(duration) AS all_song_duration,"
         " count(*) AS song_count, min(id) AS topSongID FROM tblSong" +
         songWhere +
         " GROUP BY album_id) AS s ON a.id = s.album_id"
         " LEFT JOIN tblAlbumArtist AS albumArtist ON a.album_artist_id = albumArtist.id"
         " LEFT JOIN tblSong AS top ON top.id = s.topSongID" +
         albumWhere + " " + orderBy;
}

}  // namespace

// Conditions gathered as text with their bound values: the types and values stand in the order of
// the "?" marks in the text. Each condition starts with " AND ", so the text can follow a WHERE
// that already has a condition, and an empty text adds nothing.
struct AlbumItemDataManager::Conditions {
  std::string text;
  SqlBindTypes types;
  SqlBindValues values;
  void add(const std::string& condition, const std::string& type, platform::Value value) {
    text += " AND " + condition;
    types.push_back(type);
    values.push_back(std::move(value));
  }
  // For a condition without a placeholder; nothing is bound, so the lists stay in step with the
  // text.
  void add(const std::string& condition) { text += " AND " + condition; }
};

// Song columns carry no table prefix because they are used inside selects that read tblSong alone;
// album columns need "a." or "albumArtist." since several joined tables share names such as id and
// name. After false the conditions may be half filled and must not be used.
bool AlbumItemDataManager::readAlbumFilter(const QueryItemArray& filter, Conditions& song, Conditions& album) {
  for (const auto& item : filter) {
    if (!item) continue;
    const char* songColumn = nullptr;
    const char* albumColumn = nullptr;
    switch (item->type()) {
      case QueryItemTypeArtistID: songColumn = "artist_id"; break;
      case QueryItemTypeGenreID: songColumn = "genre_id"; break;
      case QueryItemTypeFormat: songColumn = "format_type"; break;
      // Joined with the others like every condition: a group that replaced the conditions
      // before it would drop a genre or artist already chosen and list albums outside it.
      case QueryItemTypeSamplingrateGroup: songColumn = "samplingrate_group"; break;
      case QueryItemTypeComposerID: songColumn = "composer_id"; break;
      case QueryItemTypeBitCount: songColumn = "bit"; break;
      case QueryItemTypeHighResolution:
        song.add(item->value().toBool() ? "0 < samplingrate_group" : "0 = samplingrate_group");
        break;
      case QueryItemTypeCompilation:
        // The stored ids are 2 for a compilation and 1 for any other, so a false value asks for
        // the songs that are not compilations instead of lifting the condition.
        song.add("compilation_id = ?", kLong, int64_t{item->value().toBool() ? 2 : 1});
        break;
      case QueryItemTypeAlbumID: albumColumn = "a.id"; break;
      case QueryItemTypeAlbumArtistID: albumColumn = "a.album_artist_id"; break;
      case QueryItemTypeAlbumLike:
        album.add("a.name LIKE ? ESCAPE '\\'", kText,
                  likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeArtistLike:
        // The album artist's name: the album row holds only its id, and a condition on a
        // column it does not have would fail the whole list.
        album.add("albumArtist.name LIKE ? ESCAPE '\\'", kText,
                  likeContainsPattern(item->value().toString()));
        break;
      default: break;
    }
    // Only the plain id and number cases set a column; the cases above that added their own
    // condition leave both pointers null and skip this step.
    if (songColumn || albumColumn) {
      const auto value = integerItemValue(*item);
      if (!value) return false;
      if (songColumn) song.add(std::string(songColumn) + " = ?", kLong, *value);
      else album.add(std::string(albumColumn) + " = ?", kLong, *value);
    }
  }
  return true;
}

AlbumItemDataManager& AlbumItemDataManager::sharedManager() {
  static AlbumItemDataManager manager;
  return manager;
}

AlbumItemDataManager::AlbumItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
}

// Both texts are put into the SQL as they stand, without quotes, hence the "?" from callers. The
// name is then bound first and the album artist second; the group is written as digits and takes
// no bound value.
std::string AlbumItemDataManager::getSelectIDSQLFromName(std::string_view name,
                                                         std::string_view albumArtist,
                                                         int64_t samplingrateGroup) const {
  return "SELECT id FROM " + dbTableName() + " WHERE name = " + std::string(name) +
         " AND album_artist_id = (" +
         AlbumArtistItemDataManager(database()).getSelectIDSQLFromName(albumArtist) +
         ") AND samplingrate_group=" + std::to_string(samplingrateGroup);
}

// Test and insert are one statement, so no other write can come between them. The values are bound
// in two rounds: name, initial, album artist and group for the new row, then name, album artist
// and group for the test. Without the album artist's row the sub-select gives NULL, which equals
// nothing, so the test could not find an album already there.
int64_t AlbumItemDataManager::addDataInfotInDBFromDocumentData(const SongRecord& record) {
  const std::string albumArtistID =
      AlbumArtistItemDataManager(database()).getSelectIDSQLFromName("?");
  const SongRecordMedia& media = record.media;
  return database().executeUpdateGetIdentity(
      "INSERT INTO tblAlbum (name, initial_key, album_artist_id, samplingrate_group) "
      "SELECT ?,?,(" + albumArtistID + "),? WHERE NOT EXISTS (SELECT 1 FROM tblAlbum WHERE "
      "name = ? AND album_artist_id = (" + albumArtistID + ") AND samplingrate_group = ?)",
      {kText, kText, kText, kLong, kText, kText, kLong},
      {media.visibleAlbum, sectionInitialOf(media.visibleAlbum), media.visibleAlbumArtist,
       media.albumGroup(), media.visibleAlbum, media.visibleAlbumArtist, media.albumGroup()});
}

bool AlbumItemDataManager::joinAlbumsAcrossRates() {
  const std::string kept = "SELECT 1 FROM tblSong WHERE album_id IN (SELECT id FROM tblAlbum WHERE samplingrate_group != 0)";
  // EXISTS gives 1 or 0, so a library with no song left on a rate-grouped album returns here
  // without opening a write transaction.
  if (database().executeSelectCount("SELECT EXISTS (" + kept + ")") != 1) return true;
  // The insert must run first, since the update looks up the group 0 album and would set album_id
  // to NULL where none exists. An album held under groups 1 and 2 gets one new row through the
  // GROUP BY, and the songs of both move to it. IS, unlike =, also matches two albums whose album
  // artist is NULL.
  return database().executeUpdatesInTransaction({
      {"INSERT INTO tblAlbum (name, initial_key, album_artist_id, samplingrate_group)"
       " SELECT a.name, min(a.initial_key), a.album_artist_id, 0 FROM tblAlbum AS a"
       " WHERE a.samplingrate_group != 0 AND NOT EXISTS (SELECT 1 FROM tblAlbum AS b WHERE b.name = a.name"
       " AND b.album_artist_id IS a.album_artist_id AND b.samplingrate_group = 0)"
       " GROUP BY a.name, a.album_artist_id",
       {}, {}},
      {"UPDATE tblSong SET album_id = (SELECT b.id FROM tblAlbum AS a INNER JOIN tblAlbum AS b ON b.name = a.name"
       " AND b.album_artist_id IS a.album_artist_id AND b.samplingrate_group = 0 WHERE a.id = tblSong.album_id)"
       " WHERE album_id IN (SELECT id FROM tblAlbum WHERE samplingrate_group != 0)",
       {}, {}},
  });
}

AudioManagerResult AlbumItemDataManager::selectAlbumDataWithFilter(const QueryItemArray& filter) {
  Conditions song, album;
  if (!readAlbumFilter(filter, song, album)) return {};
  const AudioSectionClauses clauses = sectionClauses();
  if (clauses.items.empty()) return {};
  const auto albumRow = [] { return std::make_shared<AlbumItemData>(); };
  const std::string sectionColumn =
      ", " + sectionClauseExpression(clauses.items, "a.initial_key") + " AS section_clause";
  // Albums whose initial key falls in no section have a NULL section_clause and are left out.
  const std::string albumWhere = " WHERE section_clause IS NOT NULL" + album.text;
  // Side by side: the songs of each range of album ids totalled on a reader of its own.
  const std::vector<int64_t> lowest = idRangeStarts();
  // With fewer than two ranges there is nothing to share out, and the single statement below does
  // the work.
  if (lowest.size() > 1) {
    std::vector<SqlBindValues> valuesOfShares;
    for (size_t i = 0; i < lowest.size(); ++i) {
      // Each range ends just before the next one starts, so no album is counted twice: starts 1,
      // 101 and 201 give 1 to 100, 101 to 200, and 201 to the largest integer. The open end takes
      // in the highest ids.
      SqlBindValues values{lowest[i], i + 1 < lowest.size() ? lowest[i + 1] - 1
                                                            : std::numeric_limits<int64_t>::max()};
      values.insert(values.end(), song.values.begin(), song.values.end());
      values.insert(values.end(), album.values.begin(), album.values.end());
      valuesOfShares.push_back(std::move(values));
    }
    // One list of types serves all shares, because each share's values have the same order: the
    // range, the song values, the album values.
    SqlBindTypes types{kLong, kLong};
    types.insert(types.end(), song.types.begin(), song.types.end());
    types.insert(types.end(), album.types.begin(), album.types.end());
    const std::string sql = albumStatement(
        sectionColumn, " WHERE album_id BETWEEN ? AND ?" + song.text, albumWhere, "");
    if (auto result = selectSectionedDataSideBySide(clauses, sql, types, valuesOfShares,
                                                    albumRow, "initial_key", "name", true))
      return std::move(*result);
  }
  // " AND a AND b" → " WHERE a AND b"
  const std::string songWhere = song.text.empty() ? "" : " WHERE" + song.text.substr(4);
  // Also the way taken when the side-by-side read gave no result.
  const std::string sql = albumStatement(sectionColumn, songWhere, albumWhere,
                                         "ORDER BY section_clause, a.initial_key, a.name, a.id");
  SqlBindTypes types = song.types;
  types.insert(types.end(), album.types.begin(), album.types.end());
  SqlBindValues values = song.values;
  values.insert(values.end(), album.values.begin(), album.values.end());
  return selectSectionedData(clauses, sql, types, values, albumRow, "initial_key", true);
}

AudioManagerResult AlbumItemDataManager::selectAlbumDataWithFilter(const QueryItemArray& filter, size_t limit) {
  Conditions song, album;
  if (limit == 0 || !readAlbumFilter(filter, song, album)) return {};
  const AudioSectionClauses clauses = sectionClauses();
  if (clauses.items.empty()) return {};
  const std::string clause = sectionClauseExpression(clauses.items, "a.initial_key");
  // The page's albums, a section clause at a time in the album order index's order, so the read
  // stops at the page's end; only those albums' songs are totalled afterwards.
  std::string ids;
  // Counts the ids found over all sections so far. With a limit of 50 and 30 albums in the first
  // section, the second is asked for at most 20, and the loop stops once 50 are reached.
  size_t found = 0;
  for (size_t i = 0; i < clauses.items.size() && found < limit; ++i) {
    // The section's own condition narrows the read, and the comparison with `i` admits an album
    // only in the section its clause expression gives, so one fitting two conditions is not taken
    // twice. The key gets its "a." prefix to match the table alias.
    std::string own = clauses.items[i];
    OVUtility::replaceAll(own, "initial_key", "a.initial_key");
    const std::string sql =
        "SELECT a.id FROM tblAlbum AS a LEFT JOIN tblAlbumArtist AS albumArtist"
        " ON a.album_artist_id = albumArtist.id WHERE (" + own + ") AND " + clause + " = " + std::to_string(i) +
        album.text + " AND EXISTS (SELECT 1 FROM tblSong WHERE tblSong.album_id = a.id" + song.text +
        ") ORDER BY a.initial_key ASC, a.name ASC, a.id ASC LIMIT " + std::to_string(limit - found);
    // Here the album conditions come before the EXISTS with the song conditions, so the album
    // values are bound first, the reverse of albumStatement.
    SqlBindTypes types = album.types;
    types.insert(types.end(), song.types.begin(), song.types.end());
    SqlBindValues values = album.values;
    values.insert(values.end(), song.values.begin(), song.values.end());
    const bool ran = database().executeSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
      // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
      // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      ids += (ids.empty() ? "" : ",") + std::to_string(sqlite3_column_int64(stmt, 0));
#pragma GCC diagnostic pop
      ++found;
    });
    // A failed section gives an empty list; going on would show a page with a gap in it.
    if (!ran) return {};
  }
  // Without ids the statement below would hold an empty IN list and total nothing, so the read
  // ends here.
  if (ids.empty()) return {};
  // Ids this select read itself, written as integers.
  const std::string sql = albumStatement(", " + clause + " AS section_clause", " WHERE album_id IN (" + ids + ")" + song.text,
                                         " WHERE a.id IN (" + ids + ")" + album.text,
                                         "ORDER BY section_clause, a.initial_key, a.name, a.id");
  // Back to albumStatement's order, song values before album values. The song conditions are
  // repeated so that the totals count only matching songs, as in the full list.
  SqlBindTypes types = song.types;
  types.insert(types.end(), album.types.begin(), album.types.end());
  SqlBindValues values = song.values;
  values.insert(values.end(), album.values.begin(), album.values.end());
  return selectSectionedData(clauses, sql, types, values, [] { return std::make_shared<AlbumItemData>(); },
                             "initial_key", true);
}

std::shared_ptr<AlbumItemData> AlbumItemDataManager::selectAlbumDataWithID(int64_t itemID) {
  // The id is bound twice: in the song select, so that only this album's songs are totalled and
  // not the whole table, and on the album row itself. An album without songs yields no row and so
  // a null pointer.
  const auto rows = database().executeSelectRows<AlbumItemData>(
      albumStatement("", " WHERE album_id = ?", " WHERE a.id = ?", "ORDER BY a.initial_key ASC"),
      {kLong, kLong}, {itemID, itemID});
  return rows.empty() ? nullptr : rows.front();
}
