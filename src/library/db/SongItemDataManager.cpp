// SongItemDataManager: the song table's columns and migrations, the song lists under every
// filter and the recently-added list, the lookups by path, and the build's insert and update. The
// whole library's side-by-side read is in SongItemDataManagerWholeLibrary.cpp, the lists' orders
// in SongItemDataManagerOrders.cpp.
#include "library/db/SongItemDataManager.h"
#include "library/util/OVUtilityString.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "library/db/AlbumItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/DayTextFormatter.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/RowArena.h"

namespace {

using sqlbind::kText; using sqlbind::kInt; using sqlbind::kLong;

// The exclusive upper bound of the texts that begin with `prefix` (byte order): the prefix
// with its last byte raised by one. Never empty for a folder prefix, which ends with "/".
std::string prefixUpperBound(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Keeps the list's first `limit` rows and the sections over them, the last one cut where the
// rows end.
void cutToFirstRows(AudioManagerResult& result, size_t limit) {
  if (result.audioManagerData.size() <= limit) return;
  result.audioManagerData.resize(limit);
  auto& sections = result.audioManagerDataSection;
  std::erase_if(sections, [&](const auto& section) { return section->range().location >= limit; });
  if (!sections.empty()) {
    const MediaQueryRange range = sections.back()->range();
    if (range.location + range.length > limit)
      sections.back() = std::make_shared<MediaQuerySection>(sections.back()->title(),
                                                            MediaQueryRange{range.location, limit - range.location});
  }
}

}  // namespace

const std::string& SongItemDataManager::songTableColumns() {
  static const std::string columns =
      "tblSong.id, tblSong.storage_type, tblSong.path, tblSong.format_type, tblSong.filesize, "
      "tblSong.file_modified, tblSong.date_added, tblSong.date_modified, "
      "tblSong.date_last_scanned, "
      "tblSong.title, tblSong.title_initial_key, tblSong.album_id, tblSong.track_no, "
      "tblSong.artist_id, tblSong.genre_id, tblSong.duration, tblSong.year, tblSong.bit, "
      "tblSong.samplingrate, tblSong.samplingrate_group, tblSong.lyrics, tblSong.favorite, "
      "tblSong.compilation_id, tblSong.composer_id";
  return columns;
}

const std::string& SongItemDataManager::songColumns() {
  static const std::string columns =
      songTableColumns() +
      ", album.name AS album_name, albumArtist.name AS album_artist, artist.name AS artist_name, "
      "genre.name AS genre_name";
  return columns;
}

const std::string& SongItemDataManager::songNameJoins() {
  static const std::string joins =
      " LEFT JOIN tblAlbum AS album ON tblSong.album_id = album.id"
      " LEFT JOIN tblAlbumArtist AS albumArtist ON album.album_artist_id = albumArtist.id"
      " LEFT JOIN tblArtist AS artist ON tblSong.artist_id = artist.id"
      " LEFT JOIN tblGenre AS genre ON tblSong.genre_id = genre.id";
  return joins;
}

SongItemDataManager& SongItemDataManager::sharedManager() {
  static SongItemDataManager manager;
  return manager;
}

SongItemDataManager::SongItemDataManager(DatabaseManager& database)
    : AudioManagerRoot(database) {
  init();
  albumIDSelect_ = AlbumItemDataManager(database).getSelectIDSQLFromName("?", "?", 0);
  // The group's digits are written per record; keep the text up to them.
  albumIDSelect_.resize(albumIDSelect_.size() - 1);
  artistIDSelect_ = ArtistItemDataManager(database).getSelectIDSQLFromName("?");
  composerIDSelect_ = ComposerItemDataManager(database).getSelectIDSQLFromName("?");
  genreIDSelect_ = GenreItemDataManager(database).getSelectIDSQLFromName("?");
}

std::string SongItemDataManager::documentsPath() const {
  return database().userDBPath().parent_path().string();
}

// ---- migrations ----

bool SongItemDataManager::existColumn(std::string_view column) {
  bool found = false;
  database().executeSelect("PRAGMA TABLE_INFO(" + dbTableName() + ")", [&](sqlite3_stmt* stmt) {
    if (found) return;
    const auto name = DatabaseObjectRoot::columnStringWithStmt(stmt, "name");
    found = name && *name == column;
  });
  return found;
}

bool SongItemDataManager::existLyricsColumn() { return existColumn("lyrics"); }
bool SongItemDataManager::existFavoriteColumn() { return existColumn("favorite"); }

bool SongItemDataManager::addColumnIfNeeds(std::string_view column, std::string_view type) {
  if (existColumn(column)) return true;
  if (database().executeUpdate("ALTER TABLE " + dbTableName() + " ADD COLUMN " +
                               std::string(column) + " " + std::string(type)) != -1)
    return true;
  // Another caller may have added it in between.
  return existColumn(column);
}

bool SongItemDataManager::addLyricsColumnIfNeeds() { return addColumnIfNeeds("lyrics", "TEXT"); }
bool SongItemDataManager::addFavoriteColumnIfNeeds() {
  return addColumnIfNeeds("favorite", "INTEGER");
}

// ---- lists ----

bool SongItemDataManager::readSongFilter(const QueryItemArray& filter, SongCondition& condition) {
  for (const auto& item : filter) {
    if (!item) continue;
    const char* idColumn = nullptr;
    switch (item->type()) {
      case QueryItemTypeSongID: idColumn = "tblSong.id"; break;
      case QueryItemTypeAlbumID: idColumn = "tblSong.album_id"; break;
      case QueryItemTypeArtistID: idColumn = "tblSong.artist_id"; break;
      case QueryItemTypeAlbumArtistID: idColumn = "album.album_artist_id"; break;
      case QueryItemTypeGenreID: idColumn = "tblSong.genre_id"; break;
      case QueryItemTypePlaylistID:
        idColumn = "pm.playlist_id";
        condition.playlist = true;
        break;
      case QueryItemTypeFormat: idColumn = "tblSong.format_type"; break;
      case QueryItemTypeSamplingrateGroup: idColumn = "tblSong.samplingrate_group"; break;
      case QueryItemTypeComposerID: idColumn = "tblSong.composer_id"; break;
      case QueryItemTypeFavorite: condition.add("tblSong.favorite = 1"); break;
      case QueryItemTypeGroupingTrackOrder: condition.trackOrder = true; break;
      case QueryItemTypeAlbumLike:
        condition.add("album.name LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeArtistLike:
        condition.add("albumArtist.name LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeAlbumArtistLike:
        // The Music folder's songs are read through this manager too, and its queries match
        // album artists by name. Every name holds the empty text, a song without album artist
        // too.
        if (!item->value().toString().empty())
          condition.add("albumArtist.name LIKE ? ESCAPE '\\'", kText,
                        likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeTitleLike:
        condition.add("tblSong.title LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeDirectory: {
        // The songs directly in the folder, whole path components with "_" and "%" meaning
        // themselves. The path index is walked from path to path, each sub-folder's songs
        // skipped by one seek past them: a folder above the whole library reads one entry per
        // sub-folder, not every song below it. After a song the walk goes on from just past
        // its path (char(1) is the lowest character a path can hold), after a sub-folder from
        // its name and "0" (the character after "/").
        std::string folder = item->value().toString();
        if (folder.empty() || folder.back() != '/') folder += '/';
        const std::string upper = prefixUpperBound(folder);
        condition.directory = true;
        condition.add(
            "tblSong.path IN (WITH RECURSIVE walk(p) AS ("
            "SELECT (SELECT min(path) FROM tblSong WHERE path >= ? AND path < ?) UNION ALL "
            "SELECT (SELECT min(path) FROM tblSong WHERE path >= "
            "CASE WHEN instr(substr(p, length(?) + 1), '/') = 0 THEN p || char(1) "
            "ELSE substr(p, 1, length(?) + instr(substr(p, length(?) + 1), '/') - 1) || '0' END"
            " AND path < ?) FROM walk WHERE p IS NOT NULL) "
            "SELECT p FROM walk WHERE p IS NOT NULL AND instr(substr(p, length(?) + 1), '/') = 0)");
        condition.types.insert(condition.types.end(), {kText, kText, kText, kText, kText, kText, kText});
        condition.values.insert(condition.values.end(), {folder, upper, folder, folder, folder, upper, folder});
        break;
      }
      case QueryItemTypeCompilation:
        condition.add("tblSong.compilation_id = ?", kLong,
                      int64_t{item->value().toBool() ? 2 : 1});
        break;
      default: break;
    }
    if (idColumn) {
      const auto id = integerItemValue(*item);
      if (!id) return false;
      condition.add(std::string(idColumn) + " = ?", kLong, *id);
    }
  }
  return true;
}

AudioManagerResult SongItemDataManager::selectSongDataWithFilter(const QueryItemArray& filter, size_t limit) {
  SongCondition condition;
  if (!readSongFilter(filter, condition)) return {};
  if (limit == 0) return {};
  const std::string limitClause = " LIMIT " + std::to_string(limit);
  AudioManagerResult result;
  if (condition.playlist) {
    // Bound values as in the whole list below.
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() +
            " FROM tblPlaylistMember AS pm INNER JOIN tblSong ON tblSong.path = pm.path" +
            songNameJoins() + condition.where() + " ORDER BY pm.id ASC" + limitClause,
        condition.types, condition.values);
    return result;
  }
  if (condition.trackOrder) {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + condition.where() +
            " ORDER BY tblSong.track_no ASC, tblSong.title_initial_key ASC, tblSong.title ASC,"
            " tblSong.id ASC" + limitClause,
        condition.types, condition.values);
    return result;
  }
  if (condition.directory) {
    // A folder's own songs are few beside the library, and the walk that finds them is run
    // once: read whole and cut, where a page per section would walk once per section.
    result = selectSectionedSongs(condition);
    cutToFirstRows(result, limit);
    return result;
  }
  return selectSectionedSongsPage(condition, limit);
}

AudioManagerResult SongItemDataManager::selectSongDataWithFilter(const QueryItemArray& filter) {
  SongCondition condition;
  if (!readSongFilter(filter, condition)) return {};
  AudioManagerResult result;
  if (condition.playlist) {
    // Member order; a song that is a member twice comes twice. Members of other sources have
    // no song row and are not listed. The name searches' values are bound here as in every
    // other list: left unbound, a search inside a playlist would match nothing.
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() +
            " FROM tblPlaylistMember AS pm INNER JOIN tblSong ON tblSong.path = pm.path" +
            songNameJoins() + condition.where() + " ORDER BY pm.id ASC",
        condition.types, condition.values);
    return result;
  }
  if (condition.trackOrder) {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + condition.where() +
            " ORDER BY tblSong.track_no ASC, tblSong.title_initial_key ASC, tblSong.title ASC,"
            " tblSong.id ASC",
        condition.types, condition.values);
    return result;
  }
  return selectSectionedSongs(condition);
}

DatabaseRows SongItemDataManager::selectSongs(
    const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
    const std::function<void(sqlite3_stmt*, const SongItemData&)>& each) const {
  DatabaseRows rows;
  std::optional<SongItemData::ColumnMap> columns;
  const auto arena = RowArena::create();
  database().executeSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
    if (!columns) columns = SongItemData::columnMapWithStmt(stmt);
    auto song = arena->makeShared<SongItemData>(arena->resource());
    song->updateFromDataRow(stmt, *columns);
    if (each) each(stmt, *song);
    rows.push_back(std::move(song));
  });
  return rows;
}

AudioManagerResult SongItemDataManager::selectSectionedSongs(const SongCondition& condition) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  ListSections sections(clauses);
  std::optional<WholeLibrary> whole;
  // The whole library is read side by side and sorted in memory.
  if (condition.text.empty()) whole = selectWholeLibrary(clauses.items, false);
  if (whole) {
    for (const KeyRun& run : whole->runs)
      sections.add(run.clause, run.text, static_cast<int64_t>(run.count));
    result.audioManagerData = std::move(whole->rows);
  } else {
    // One statement, so that the filter's own index picks the rows and only those are sorted.
    const std::string sql =
        "SELECT " + songColumns() + ", " +
        sectionClauseExpression(clauses.items, "tblSong.title_initial_key") +
        " AS section_clause FROM tblSong" + songNameJoins() +
        condition.where("section_clause IS NOT NULL") +
        " ORDER BY section_clause, tblSong.title_initial_key ASC, tblSong.title ASC,"
        " tblSong.id ASC";
    int clauseColumn = -1;
    result.audioManagerData = selectSongs(
        sql, condition.types, condition.values,
        [&](sqlite3_stmt* stmt, const SongItemData& song) {
          if (clauseColumn < 0)
            clauseColumn = DatabaseObjectRoot::columnIndexWithStmt(stmt, "section_clause");
          sections.add(static_cast<size_t>(sqlite3_column_int64(stmt, clauseColumn)),
                       song.title_initial_key);
        });
  }
  result.audioManagerDataSection = sections.sections();
  return result;
}

AudioManagerResult SongItemDataManager::selectSectionedSongsPage(const SongCondition& condition, size_t limit) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  const std::string clause = sectionClauseExpression(clauses.items, "tblSong.title_initial_key");
  ListSections sections(clauses);
  // One section clause at a time, so that each is read in the title index's order and the read
  // stops at the page's end: ordered by the clause first, every row would be sorted first.
  for (size_t i = 0; i < clauses.items.size() && result.audioManagerData.size() < limit; ++i) {
    std::string own = clauses.items[i];
    OVUtility::replaceAll(own, "initial_key", "tblSong.title_initial_key");
    // The clause's own condition lets the index skip to its range; the expression keeps the
    // rows an earlier clause took out of this one.
    const std::string sql = "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() +
                            condition.where("(" + own + ") AND " + clause + " = " + std::to_string(i)) +
                            " ORDER BY tblSong.title_initial_key ASC, tblSong.title ASC, tblSong.id ASC LIMIT " +
                            std::to_string(limit - result.audioManagerData.size());
    DatabaseRows rows = selectSongs(sql, condition.types, condition.values, [&](sqlite3_stmt*, const SongItemData& song) {
      sections.add(i, song.title_initial_key);
    });
    for (auto& row : rows) result.audioManagerData.push_back(std::move(row));
  }
  result.audioManagerDataSection = sections.sections();
  return result;
}

AudioManagerResult SongItemDataManager::selectRecentDataWithFilter(const QueryItemArray&) {
  return selectRecentSongs(std::nullopt);
}

AudioManagerResult SongItemDataManager::selectRecentDataWithFilter(const QueryItemArray&, size_t limit) {
  if (limit == 0) return {};
  return selectRecentSongs(limit);
}

AudioManagerResult SongItemDataManager::selectRecentSongs(std::optional<size_t> limit) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  // When each song was added, in list order.
  std::vector<int64_t> added;
  std::optional<WholeLibrary> list;
  // A page is read in the index's order and stops at its end; the whole list side by side.
  if (!limit) list = selectWholeLibrary(clauses.items, true);
  if (list) {
    result.audioManagerData = std::move(list->rows);
    added = std::move(list->added);
  } else {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + ", " +
            sectionClauseExpression(clauses.items, "tblSong.title_initial_key") +
            " AS section_clause FROM tblSong" + songNameJoins() +
            " WHERE section_clause IS NOT NULL ORDER BY tblSong.date_added DESC, tblSong.id DESC" +
            (limit ? " LIMIT " + std::to_string(*limit) : std::string()),
        {}, {});
    added.reserve(result.audioManagerData.size());
    for (const auto& row : result.audioManagerData)
      added.push_back(static_cast<SongItemData&>(*row).date_added);
  }
  // One section per run of songs that share the day text.
  ListSections sections(clauses);
  DayTextFormatter days;
  for (const int64_t seconds : added) sections.addTitled(days.textOf(seconds));
  result.audioManagerDataSection = sections.sections();
  return result;
}
// ---- lookups ----

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataFromPath(std::string_view path) {
  std::string relative(path);
  OVUtility::replaceAll(relative, documentsPath(), "");
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT id from tblSong WHERE path = ?", {kText}, {relative});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataFromPathForImport(
    std::string_view path) {
  std::string relative(path);
  OVUtility::replaceAll(relative, documentsPath(), "");
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT id, title, path, duration from tblSong WHERE path = ?", {kText}, {relative});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataForPlayFromPath(
    std::string_view relativePath) {
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() +
          " WHERE tblSong.path = ? ORDER BY tblSong.title_initial_key ASC",
      {kText}, {std::string(relativePath)});
  return rows.empty() ? nullptr : rows.front();
}

int64_t SongItemDataManager::getSelectSongcount() {
  return database().executeSelectCount("SELECT count(id) FROM " + dbTableName());
}

bool SongItemDataManager::songExists() {
  return database().executeSelectCount("SELECT EXISTS (SELECT 1 FROM " + dbTableName() + ")") == 1;
}

// ---- build writes ----

int64_t SongItemDataManager::addDataFromDocumentData(const SongRecord& record) {
  const SongRecordMedia& media = record.media;
  const int64_t now = nowSeconds();
  const std::string sql =
      "INSERT INTO tblSong (storage_type,path,format_type,filesize,file_modified,date_added,"
      "date_modified,date_last_scanned,title,title_initial_key,album_id,track_no,artist_id,"
      "composer_id,compilation_id,genre_id,duration,year,bit,samplingrate,samplingrate_group,"
      "lyrics,favorite) SELECT ?,?,?,?,?,?,?,?,?,?,(" +
      albumIDSelect_ + std::to_string(media.albumGroup()) + "),?,(" + artistIDSelect_ +
      "),(" + composerIDSelect_ + "),?,(" + genreIDSelect_ +
      "),?,?,?,?,?,?,? WHERE NOT EXISTS (SELECT 1 FROM tblSong WHERE path = ?)";
  // Sizes and times are 64-bit (a DSD file may pass 2 GiB); the stored group keeps its low
  // 32 bits, which for a hi-res file is the rate.
  return database().executeUpdateGetIdentity(
      sql,
      {kInt, kText, kInt, kLong, kLong, kLong, kLong, kLong, kText, kText, kText, kText, kInt,
       kText, kText, kInt, kText, kLong, kText, kInt, kLong, kInt, kText, kInt, kText},
      {1, record.relativePath, media.audioFormat, record.size, record.modDate, now,
       record.modDate, now, media.visibleTitle, sectionInitialOf(media.visibleTitle),
       media.visibleAlbum, media.visibleAlbumArtist, media.trackNumber.value_or(0),
       media.visibleArtist, media.visibleComposer, media.visibleCompilation, media.visibleGenre,
       static_cast<int64_t>(media.durationMilliSeconds / 1000),
       media.year.empty() ? platform::Value() : platform::Value(media.year), media.bitCount,
       static_cast<int64_t>(media.samplingRate), media.samplingrate_group,
       media.lyrics.value_or(std::string()), media.favorite, record.relativePath});
}

int64_t SongItemDataManager::updateDataFromDocumentData(const SongRecord& record) {
  const SongRecordMedia& media = record.media;
  const int64_t now = nowSeconds();
  const std::string sql =
      "UPDATE tblSong SET storage_type = ?, format_type=?, filesize=?, file_modified=?, "
      "date_modified=?, date_last_scanned=?, title=?, title_initial_key=?, album_id=(" +
      albumIDSelect_ + std::to_string(media.albumGroup()) + "), track_no=?, artist_id=(" +
      artistIDSelect_ + "), composer_id=(" + composerIDSelect_ +
      "), compilation_id=?, genre_id=(" + genreIDSelect_ +
      "), duration=?, year=?, bit=?, samplingrate=?, samplingrate_group=?, lyrics=?, "
      "favorite=? WHERE path=?";
  const int64_t result = database().executeUpdateGetIdentity(
      sql,
      {kInt, kInt, kLong, kLong, kLong, kLong, kText, kText, kText, kText, kInt, kText, kText,
       kInt, kText, kLong, kText, kInt, kLong, kInt, kText, kInt, kText},
      {1, media.audioFormat, record.size, record.modDate, now, now, media.visibleTitle,
       sectionInitialOf(media.visibleTitle), media.visibleAlbum, media.visibleAlbumArtist,
       media.trackNumber.value_or(0), media.visibleArtist, media.visibleComposer,
       media.visibleCompilation, media.visibleGenre,
       static_cast<int64_t>(media.durationMilliSeconds / 1000),
       media.year.empty() ? platform::Value() : platform::Value(media.year), media.bitCount,
       static_cast<int64_t>(media.samplingRate), media.samplingrate_group,
       media.lyrics.value_or(std::string()), record.favorite, record.relativePath});
  return result == -1 ? -1 : 0;
}
