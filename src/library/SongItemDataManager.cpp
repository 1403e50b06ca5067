/*
 * Reads and writes the song table: filtered, sectioned and recently-added lists, lookups by path,
 * added columns, and the inserts and updates of a library build. A filter is first turned into SQL
 * conditions with bound values, which then decide between playlist order, track order and titled
 * sections. Lists of the whole library go through a parallel reader that fetches ids in list order
 * and rows by id range, then puts them together in memory; if that read fails, one joined
 * statement at a time does the same work. Sections carry titles and counts, so their counts must
 * follow the row order exactly.
 */
#include "library/SongItemDataManager.h"
#include "library/OVUtilityString.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "library/AlbumItemDataManager.h"
#include "library/ArtistItemDataManager.h"
#include "library/ComposerItemDataManager.h"
#include "library/GenreItemDataManager.h"
#include "platform/LocalizedString.h"

namespace {

const std::string kText(SQLBINDTYPE_TEXT), kInt(SQLBINDTYPE_INT), kLong(SQLBINDTYPE_LONG);

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The conditions of a song filter, all joined by AND, with their bound values.
struct SongItemDataManager::SongCondition {
  std::string text;  // "" or "a AND b ..."
  SqlBindTypes types;
  SqlBindValues values;
  // Set when a condition names the alias pm, which exists only in the statement that starts from
  // tblPlaylistMember.
  bool playlist = false;
  // Adds no condition of its own, so a filter may ask for track order while text stays empty.
  bool trackOrder = false;

  void add(const std::string& condition) {
    if (!text.empty()) text += " AND ";
    text += condition;
  }
  // For a condition with exactly one "?". Types and values grow together, and their order must
  // match the order of the marks in text, since binding goes by position.
  void add(const std::string& condition, const std::string& type, platform::Value value) {
    add(condition);
    types.push_back(type);
    values.push_back(std::move(value));
  }
  // " WHERE <conditions>" / " WHERE <conditions> AND (<extra>)" / " WHERE <extra>" / "".
  std::string where(const std::string& extra = {}) const {
    // The extra condition gets parentheses when it follows others, so that an OR inside it cannot
    // loosen the conditions before it.
    if (text.empty()) return extra.empty() ? std::string() : " WHERE " + extra;
    return " WHERE " + text + (extra.empty() ? std::string() : " AND (" + extra + ")");
  }
};

namespace {

// The exclusive upper bound of the texts that begin with `prefix` (byte order): the prefix
// with its last byte raised by one. Never empty for a folder prefix, which ends with "/".
std::string prefixUpperBound(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  // For "Music/" the last byte 0x2F becomes 0x30, giving "Music0": every path that starts with
  // "Music/" sorts below it, while "Music1/a" does not.
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Day texts of the recently-added sections: the date format of the string table in the
// locale en_US_POSIX, formatted once per local day rather than once per song.
class DayTextFormatter {
 public:
  DayTextFormatter() {
    UErrorCode status = U_ZERO_ERROR;
    const std::string pattern =
        platform::localizedString(SongItemDataManager::kRecentlyAddedDateKey);
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                      icu::Locale("en_US_POSIX"), status);
    // Without a usable format textOf gives an empty text for each song, so the recently-added list
    // falls into one untitled section instead of failing.
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "Recently-added date format \"%s\" refused: %s\n", pattern.c_str(),
                   u_errorName(status));
      format_.reset();
    }
    status = U_ZERO_ERROR;
    calendar_.reset(icu::Calendar::createInstance(icu::Locale("en_US_POSIX"), status));
    // Without a calendar the day cache stays off and each call formats its time anew; the texts
    // are the same, only slower to get.
    if (U_FAILURE(status)) calendar_.reset();
  }

  // Takes seconds since the epoch; ICU counts in milliseconds. The returned reference points at
  // text_, which a later call may overwrite, so a caller that needs the text beyond that must copy
  // it.
  const std::string& textOf(int64_t seconds) {
    const UDate ms = static_cast<UDate>(seconds) * 1000.0;
    // The day is half-open: its midnight belongs to it and the next midnight does not. In a list
    // sorted by time, neighbours mostly share a day and are answered here without formatting.
    if (valid_ && ms >= dayStart_ && ms < dayEnd_) return text_;
    text_.clear();
    if (format_) {
      icu::UnicodeString text;
      format_->format(ms, text);
      text.toUTF8String(text_);
    }
    valid_ = calendar_ && dayBounds(ms);
    return text_;
  }

 private:
  // Finds the local midnight at or before the time and the one after it. Adding a calendar date
  // instead of 24 hours keeps days of 23 or 25 hours right when clocks change. If ICU reports an
  // error or the bounds do not enclose the time, the result is false and the cached day is not
  // used.
  bool dayBounds(UDate ms) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(ms, status);
    calendar_->set(UCAL_HOUR_OF_DAY, 0);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    dayStart_ = calendar_->getTime(status);
    calendar_->add(UCAL_DATE, 1, status);
    dayEnd_ = calendar_->getTime(status);
    return U_SUCCESS(status) && dayStart_ <= ms && ms < dayEnd_;
  }

  std::unique_ptr<icu::SimpleDateFormat> format_;
  std::unique_ptr<icu::Calendar> calendar_;
  bool valid_ = false;
  UDate dayStart_ = 0, dayEnd_ = 0;
  std::string text_;
};

}  // namespace

// Order matters here: counted from zero, album_id, artist_id and genre_id stand at 11, 13 and 14,
// the entries that selectSongsInOrders looks up in its column map. A column inserted ahead of them
// means changing those numbers too.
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

// The added names use the aliases album, albumArtist, artist and genre, so a statement with these
// columns must also contain songNameJoins().
const std::string& SongItemDataManager::songColumns() {
  static const std::string columns =
      songTableColumns() +
      ", album.name AS album_name, albumArtist.name AS album_artist, artist.name AS artist_name, "
      "genre.name AS genre_name";
  return columns;
}

// Left joins keep a song whose album, artist or genre row is missing; its name is then NULL. The
// album must be joined before the album artist, which is reached through it.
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
  // Built with group 0, the text ends in a single digit, so dropping one character is enough. The
  // writes append the record's own group, for example 44100, and close the parenthesis. The two
  // marks left in it are bound to the album title and the album artist.
  albumIDSelect_ = AlbumItemDataManager(database).getSelectIDSQLFromName("?", "?", 0);
  // The group's digits are written per record; keep the text up to them.
  albumIDSelect_.resize(albumIDSelect_.size() - 1);
  // The managers made here are temporaries on the same database, needed just for their SQL text,
  // which stays in the members for each later insert and update.
  artistIDSelect_ = ArtistItemDataManager(database).getSelectIDSQLFromName("?");
  composerIDSelect_ = ComposerItemDataManager(database).getSelectIDSQLFromName("?");
  genreIDSelect_ = GenreItemDataManager(database).getSelectIDSQLFromName("?");
}

// The folder that holds the user database; the path lookups strip it from absolute paths.
std::string SongItemDataManager::documentsPath() const {
  return database().userDBPath().parent_path().string();
}

// ---- migrations ----

bool SongItemDataManager::existColumn(std::string_view column) {
  bool found = false;
  database().executeSelect("PRAGMA TABLE_INFO(" + dbTableName() + ")", [&](sqlite3_stmt* stmt) {
    // The callback has no way to end the select early, so further rows are skipped once the column
    // is found; otherwise the next row would reset the answer.
    if (found) return;
    const auto name = DatabaseObjectRoot::columnStringWithStmt(stmt, "name");
    found = name && *name == column;
  });
  return found;
}

bool SongItemDataManager::existLyricsColumn() { return existColumn("lyrics"); }
bool SongItemDataManager::existFavoriteColumn() { return existColumn("favorite"); }

// True means that the column exists on return, whoever added it. SQLite refuses to add a column
// twice, so the check comes first, and a failed ALTER is followed by a second check.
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
  // Translates each item into conditions or flags. Null items and types not listed here are
  // skipped. An id item whose value is no integer makes the whole filter invalid: the result is
  // false, and the condition, perhaps half filled, must not be used.
  for (const auto& item : filter) {
    if (!item) continue;
    const char* idColumn = nullptr;
    switch (item->type()) {
      case QueryItemTypeSongID: idColumn = "tblSong.id"; break;
      case QueryItemTypeAlbumID: idColumn = "tblSong.album_id"; break;
      case QueryItemTypeArtistID: idColumn = "tblSong.artist_id"; break;
      // This column comes from the joined album, so each statement built from the condition needs
      // songNameJoins().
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
      case QueryItemTypeTitleLike:
        condition.add("tblSong.title LIKE ? ESCAPE '\\'", kText,
                      likeContainsPattern(item->value().toString()));
        break;
      case QueryItemTypeDirectory: {
        // The songs directly in the folder: whole path components, on the path index, with
        // "_" and "%" in names meaning themselves.
        std::string folder = item->value().toString();
        // The closing slash makes the prefix end at a whole folder name; without it "a/b" would
        // also take in the songs of "a/bc".
        if (folder.empty() || folder.back() != '/') folder += '/';
        // For "a/b" the folder is "a/b/" and the range ends before "a/b0". The song "a/b/c.mp3"
        // leaves "c.mp3", which has no slash, and is kept. The song "a/b/d/e.mp3" is in range too,
        // but leaves "d/e.mp3", where instr gives 2, so it is dropped.
        condition.add(
            "tblSong.path >= ? AND tblSong.path < ? AND "
            "instr(substr(tblSong.path, length(?) + 1), '/') = 0");
        // One condition with three marks, so types and values are appended by hand, in the order
        // lower bound, upper bound, and the folder for its length.
        condition.types.insert(condition.types.end(), {kText, kText, kText});
        condition.values.insert(condition.values.end(),
                                {folder, prefixUpperBound(folder), folder});
        break;
      }
      case QueryItemTypeCompilation:
        condition.add("tblSong.compilation_id = ?", kLong,
                      int64_t{item->value().toBool() ? 2 : 1});
        break;
      default: break;
    }
    // Shared end of the cases that compare an id column; those that added their own condition or
    // set just a flag leave idColumn null.
    if (idColumn) {
      const auto id = integerItemValue(*item);
      if (!id) return false;
      condition.add(std::string(idColumn) + " = ?", kLong, *id);
    }
  }
  return true;
}

AudioManagerResult SongItemDataManager::selectSongDataWithFilter(const QueryItemArray& filter) {
  SongCondition condition;
  // A filter that cannot be read gives an empty result, not the unfiltered library.
  if (!readSongFilter(filter, condition)) return {};
  AudioManagerResult result;
  // The playlist is tested first, so a filter that asks for both a playlist and track order gets
  // the member order. Neither of these two lists has sections.
  if (condition.playlist) {
    // Member order; a song that is a member twice comes twice. Members of other sources have
    // no song row and are not listed.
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
  database().executeSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
    // The columns are looked up by name once, at the first row, and reused, as they stay the same
    // for the whole statement.
    if (!columns) columns = SongItemData::columnMapWithStmt(stmt);
    auto song = std::make_shared<SongItemData>();
    song->updateFromDataRow(stmt, *columns);
    // Runs while the statement still stands on this row, so the callback can read extra columns
    // that are not part of the song, such as section_clause.
    if (each) each(stmt, *song);
    rows.push_back(std::move(song));
  });
  return rows;
}

// Reads the whole library once and returns it in one or more orders. Each order statement must
// select the song id as its first column and the sort key as its second. With integerKeys the keys
// come back one per song, otherwise as runs of equal text with a count. A failed read gives
// nullopt, and the callers then fall back to joined statements.
std::optional<std::vector<SongItemDataManager::OrderedSongs>>
SongItemDataManager::selectSongsInOrders(
    const std::vector<std::string>& orderSqls, bool integerKeys) const {
  // The id range, cut into one share per reader.
  std::optional<int64_t> minID, maxID;
  // Two sub-selects, each answered from one end of the table; min and max side by side would
  // scan it.
  database().executeSelect(
      "SELECT (SELECT min(id) FROM tblSong), (SELECT max(id) FROM tblSong)",
      [&](sqlite3_stmt* stmt) {
    // Both values are NULL for an empty table, which leaves the optionals unset and makes a single
    // share.
    if (sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) minID = sqlite3_column_int64(stmt, 0);
    if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) maxID = sqlite3_column_int64(stmt, 1);
  });
  size_t shares = DatabaseManager::parallelReaders();
  // The first share starts at the smallest possible id and the last ends at the largest, so rows
  // that appear outside the measured range meanwhile still belong to a share.
  std::vector<int64_t> lowest{std::numeric_limits<int64_t>::min()};
  if (minID && maxID && *minID < *maxID) {
    // Unsigned arithmetic, because the distance between a very low and a very high id may not fit
    // a signed number. For ids 1 to 1000 and 4 readers the span is 999 and the step 250, so the
    // later shares start at 251, 501 and 751.
    const uint64_t span = static_cast<uint64_t>(*maxID) - static_cast<uint64_t>(*minID);
    const uint64_t step = span / shares + 1;
    for (size_t i = 1; i < shares; ++i) {
      const uint64_t offset = step * i;
      // With fewer ids than readers there are fewer shares: ids 1 to 3 and 4 readers give a step
      // of 1 and stop after three.
      if (offset > span) break;
      lowest.push_back(static_cast<int64_t>(static_cast<uint64_t>(*minID) + offset));
    }
  }
  shares = lowest.size();

  // Phase 1: the names; phase 2: the list orders (first, beside the first shares) and the
  // rows, names filled in.
  // Each order: its ids, and its key (where a text key changes: run start in `ids` and text).
  struct Order {
    std::vector<int64_t> ids;
    // Filled with integerKeys only, one entry beside each id; runs is filled in the other case.
    std::vector<int64_t> integers;
    std::vector<std::pair<size_t, std::string>> runs;
  };
  // Sized before the callbacks take references to its elements; growing it later would leave them
  // dangling.
  std::vector<Order> orders(orderSqls.size());
  // album id → album name and album-artist name; artist and genre id → name.
  std::unordered_map<int64_t, std::pair<std::string, std::string>> albums;
  // The name maps are filled in the first phase and only read in the second, where several share
  // readers look into them at once. That is why the name selects must not move into the second
  // phase.
  std::unordered_map<int64_t, std::string> artists, genres;
  std::vector<std::vector<ParallelSelect>> phases(2);
  for (size_t i = 0; i < orderSqls.size(); ++i)
    phases[1].push_back(
        {orderSqls[i], {}, {}, [&order = orders[i], integerKeys](sqlite3_stmt* stmt) {
           if (integerKeys) {
             order.integers.push_back(sqlite3_column_int64(stmt, 1));
           } else {
             // The text is fetched before its byte count, so the count belongs to the UTF-8 form.
             // A NULL key counts as empty text.
             const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
             const std::string_view text(
                 bytes ? bytes : "",
                 bytes ? static_cast<size_t>(sqlite3_column_bytes(stmt, 1)) : 0);
             // The run is opened before the id is stored, so ids.size() is the index of its first
             // song. Keys A, A, B give the runs (0, A) and (2, B). Storing text just at a change
             // saves a string per song.
             if (order.runs.empty() || order.runs.back().second != text)
               order.runs.emplace_back(order.ids.size(), text);
           }
           order.ids.push_back(sqlite3_column_int64(stmt, 0));
         }});
  const auto text = [](sqlite3_stmt* stmt, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                 : std::string();
  };
  phases[0].push_back(
      {"SELECT album.id, album.name, albumArtist.name FROM tblAlbum AS album"
       " LEFT JOIN tblAlbumArtist AS albumArtist ON album.album_artist_id = albumArtist.id",
       {}, {}, [&](sqlite3_stmt* stmt) {
         albums.emplace(sqlite3_column_int64(stmt, 0),
                        std::make_pair(text(stmt, 1), text(stmt, 2)));
       }});
  phases[0].push_back({"SELECT id, name FROM tblArtist", {}, {}, [&](sqlite3_stmt* stmt) {
                         artists.emplace(sqlite3_column_int64(stmt, 0), text(stmt, 1));
                       }});
  phases[0].push_back({"SELECT id, name FROM tblGenre", {}, {}, [&](sqlite3_stmt* stmt) {
                         genres.emplace(sqlite3_column_int64(stmt, 0), text(stmt, 1));
                       }});

  // Each share writes to its own pair of vectors, so the readers need no lock. Both outer vectors
  // have their final size before pointers to their elements are taken.
  std::vector<std::vector<std::shared_ptr<SongItemData>>> shareRows(shares);
  std::vector<std::vector<int64_t>> shareIDs(shares);  // beside the rows, so placing them
                                                       // never visits a row
  const std::string shareSql = "SELECT " + songTableColumns() +
                               " FROM tblSong WHERE tblSong.id BETWEEN ? AND ?"
                               " ORDER BY tblSong.id";
  for (size_t i = 0; i < shares; ++i) {
    // Ends one below the next share's start: BETWEEN includes both ends, and an id in two shares
    // would give the same song twice.
    const int64_t highest =
        i + 1 < shares ? lowest[i + 1] - 1 : std::numeric_limits<int64_t>::max();
    phases[1].push_back(
        {shareSql, {kLong, kLong}, {lowest[i], highest},
         [&, rows = &shareRows[i], rowIDs = &shareIDs[i],
          columns = std::optional<SongItemData::ColumnMap>()](sqlite3_stmt* stmt) mutable {
           // The column map lives in the callback itself, so each share builds its own from its
           // own statement.
           if (!columns) columns = SongItemData::columnMapWithStmt(stmt);
           auto song = std::make_shared<SongItemData>();
           song->updateFromDataRow(stmt, *columns);
           // As the joins match: only a stored integer id names a row.
           const auto idAt = [&](int column) {
             return sqlite3_column_type(stmt, column) == SQLITE_INTEGER;
           };
           // SQLite reads a NULL as integer 0, so without the type check a song without an album
           // could take the name of an album with id 0. An id that is not in the map leaves the
           // name as it was, as a left join without a match would.
           if (idAt((*columns)[11]))
             if (auto it = albums.find(song->album_id); it != albums.end()) {
               song->albumTitle = it->second.first;
               song->albumAritst = it->second.second;
             }
           if (idAt((*columns)[13]))
             if (auto it = artists.find(song->artist_id); it != artists.end())
               song->artist = it->second;
           if (idAt((*columns)[14]))
             if (auto it = genres.find(song->genre_id); it != genres.end())
               song->genre = it->second;
           rowIDs->push_back(song->itemID);
           rows->push_back(std::move(song));
         }});
  }
  // Nothing has been handed out yet, so a failed read drops all that was gathered and the caller
  // starts afresh.
  if (!database().executeSelectsInParallel(phases)) return std::nullopt;

  // The rows by id (the shares are ascending ranges, each read in id order), then in each
  // list's order. A row listed twice is copied, so that every place holds its own object.
  std::vector<std::shared_ptr<SongItemData>> byID;
  size_t count = 0;
  for (const auto& rows : shareRows) count += rows.size();
  byID.reserve(count);
  std::vector<int64_t> ids;
  ids.reserve(count);
  for (size_t i = 0; i < shares; ++i) {
    for (auto& row : shareRows[i]) byID.push_back(std::move(row));
    ids.insert(ids.end(), shareIDs[i].begin(), shareIDs[i].end());
  }
  shareRows.clear();
  // Where each id's row is: a table over the id span when the ids lie close, else a search.
  std::vector<int32_t> dense;
  const int64_t firstID = ids.empty() ? 0 : ids.front();
  if (!ids.empty()) {
    const uint64_t span =
        static_cast<uint64_t>(ids.back()) - static_cast<uint64_t>(firstID) + 1;
    // The table may take about four slots per row plus 1024. With 1000 rows the limit is 5024: a
    // span of 5000 ids gets the table, a span of 6000 the binary search. Slots without a row hold
    // -1.
    if (span <= 4 * ids.size() + 1024) {
      dense.assign(span, -1);
      for (size_t i = 0; i < ids.size(); ++i)
        dense[static_cast<uint64_t>(ids[i]) - static_cast<uint64_t>(firstID)] =
            static_cast<int32_t>(i);
    }
  }
  // Returns the slot in byID rather than the song, because the caller needs its index and moves
  // the row out of it. A slot already emptied is still found, so placed has to be asked before the
  // slot is used.
  const auto find = [&](int64_t id) -> std::shared_ptr<SongItemData>* {
    if (!dense.empty()) {
      // An id below firstID wraps round to a huge unsigned number, so the one size check covers
      // both ends of the table.
      const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(firstID);
      if (at >= dense.size() || dense[at] < 0) return nullptr;
      return &byID[static_cast<size_t>(dense[at])];
    }
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? &byID[static_cast<size_t>(it - ids.begin())] : nullptr;
  };
  // Each row moves to its first place; a later place gets a copy of it.
  std::vector<SongItemData*> placed(byID.size(), nullptr);
  std::vector<OrderedSongs> lists(orders.size());
  for (size_t l = 0; l < orders.size(); ++l) {
    const Order& order = orders[l];
    DatabaseRows& rows = lists[l].rows;
    rows.reserve(order.ids.size());
    if (integerKeys) lists[l].integers.reserve(order.ids.size());
    // With integer keys one run covers the whole list.
    const size_t runCount = integerKeys ? 1 : order.runs.size();
    for (size_t r = 0; r < runCount; ++r) {
      const size_t begin = integerKeys ? 0 : order.runs[r].first;
      // A run ends where the next begins, and the last one at the end of the ids.
      const size_t end = r + 1 < runCount ? order.runs[r + 1].first : order.ids.size();
      // Counts the rows really placed, not the ids read, so that the run counts add up to the
      // number of rows in the list.
      size_t count = 0;
      for (size_t k = begin; k < end; ++k) {
        std::shared_ptr<SongItemData>* row = find(order.ids[k]);
        if (!row) continue;  // gone between the two reads
        // Holds a plain pointer to the song's first place. It stays valid because moving the
        // shared pointer leaves the song itself where it is, and lists keeps it alive.
        SongItemData*& first = placed[static_cast<size_t>(row - byID.data())];
        if (first) {
          rows.push_back(std::make_shared<SongItemData>(*first));
        } else {
          first = row->get();
          rows.push_back(std::move(*row));
        }
        // Added only along with a row, so integers and rows keep the same length and order even
        // when an id was skipped.
        if (integerKeys) lists[l].integers.push_back(order.integers[k]);
        ++count;
      }
      // A run whose songs are all gone is left out, as it would otherwise lead to an empty
      // section.
      if (!integerKeys && count > 0) lists[l].runs.push_back({order.runs[r].second, count});
    }
  }
  return lists;
}

// Lists songs by title in titled sections. Without conditions each clause is read as its own
// ordered list and the lists are joined in clause order; with conditions one statement sorts by
// clause number and then by title. Both ways build the sections from the finished row order.
AudioManagerResult SongItemDataManager::selectSectionedSongs(const SongCondition& condition) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  // The sections come from the rows: consecutive rows of one section title form it.
  DatabaseRows sectionRows;
  // Points at the section that is still being counted. The section is owned by sectionRows, whose
  // growth moves the shared pointers but not the sections.
  SectionItemData* current = nullptr;
  std::string lastInitial;
  // No clause has the number -1, so the first row works out its title even if its initial key is
  // empty and equals lastInitial.
  int64_t lastClause = -1;
  std::string title;
  const auto fileRow = [&](int64_t clause, const SongItemData& song) {
    // The title depends on the clause and the initial key alone, so it is worked out again only
    // when one of them changes.
    if (clause != lastClause || song.title_initial_key != lastInitial) {
      title = sectionTitleForRow(clauses, static_cast<size_t>(clause), song.title_initial_key);
      lastClause = clause;
      lastInitial = song.title_initial_key;
    }
    // Compared by title, not by clause: neighbouring clauses or initials with the same title go on
    // filling one section.
    if (!current || current->key != title) {
      auto section = std::make_shared<SectionItemData>(title, 0);
      current = section.get();
      sectionRows.push_back(std::move(section));
    }
    ++current->count;
  };
  const std::string order =
      " ORDER BY tblSong.title_initial_key ASC, tblSong.title ASC, tblSong.id ASC";
  if (condition.text.empty()) {
    // The whole library: the ids of each clause in title order off the title index, and the
    // rows themselves read side by side; the list is never sorted as a whole.
    std::vector<std::string> orderSqls;
    // Taken as a copy, because replaceAll changes the text in place and the clauses are needed
    // unchanged for the titles.
    for (std::string clause : clauses.items) {
      OVUtility::replaceAll(clause, "initial_key", "tblSong.title_initial_key");
      orderSqls.push_back("SELECT tblSong.id, tblSong.title_initial_key FROM tblSong WHERE " +
                          clause + order);
    }
    if (auto lists = selectSongsInOrders(orderSqls, false)) {
      size_t total = 0;
      for (const auto& list : *lists) total += list.rows.size();
      result.audioManagerData.reserve(total);
      // The lists come back in the order of orderSqls, which is the clause order, so i also names
      // the clause of each run.
      for (size_t i = 0; i < lists->size(); ++i) {
        OrderedSongs& list = (*lists)[i];
        for (const KeyRun& run : list.runs) {
          // One title per run instead of one per song; the run's count then goes to the section in
          // a single step.
          const std::string title = sectionTitleForRow(clauses, i, run.text);
          if (!current || current->key != title) {
            auto section = std::make_shared<SectionItemData>(title, 0);
            current = section.get();
            sectionRows.push_back(std::move(section));
          }
          current->count += static_cast<int64_t>(run.count);
        }
        std::move(list.rows.begin(), list.rows.end(),
                  std::back_inserter(result.audioManagerData));
      }
    } else {
      // One joined statement per clause on the kept connection.
      for (size_t i = 0; i < clauses.items.size(); ++i) {
        std::string clause = clauses.items[i];
        OVUtility::replaceAll(clause, "initial_key", "tblSong.title_initial_key");
        // The sections are counted by fileRow while the rows arrive. Its state outlives each
        // statement, so a section may continue from one clause into the next.
        DatabaseRows rows = selectSongs(
            "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + " WHERE " + clause +
                order,
            {}, {}, [&](sqlite3_stmt*, const SongItemData& song) { fileRow(int64_t(i), song); });
        for (auto& row : rows) result.audioManagerData.push_back(std::move(row));
      }
    }
  } else {
    // A filtered list: one statement, so that the filter's own index picks the rows and only
    // those are sorted.
    const std::string sql =
        "SELECT " + songColumns() + ", " +
        sectionClauseExpression(clauses.items, "tblSong.title_initial_key") +
        " AS section_clause FROM tblSong" + songNameJoins() + condition.where() +
        " AND section_clause IS NOT NULL ORDER BY section_clause," + order.substr(9);
    // The statement cuts 9 characters off order, the length of " ORDER BY", to put its keys after
    // section_clause. It can start its own condition with AND because a non-empty condition text
    // makes where() begin with WHERE.
    int clauseColumn = -1;
    result.audioManagerData = selectSongs(
        sql, condition.types, condition.values,
        [&](sqlite3_stmt* stmt, const SongItemData& song) {
          // Looked up at the first row, when there is a statement to ask, and kept for the rest.
          if (clauseColumn < 0)
            clauseColumn = DatabaseObjectRoot::columnIndexWithStmt(stmt, "section_clause");
          fileRow(sqlite3_column_int64(stmt, clauseColumn), song);
        });
  }
  // If the sections cannot be converted, the songs are still returned, with an empty section list.
  result.audioManagerDataSection = exchangeSectionArrayToSectionData(sectionRows).value_or(
      std::vector<std::shared_ptr<MediaQuerySection>>{});
  return result;
}

// Lists the songs that match a section clause, newest first, with one section per day text. The
// filter argument is not used.
AudioManagerResult SongItemDataManager::selectRecentDataWithFilter(const QueryItemArray&) {
  const AudioSectionClauses clauses = sectionClauses();
  AudioManagerResult result;
  if (clauses.items.empty()) return result;
  std::string any;
  for (std::string clause : clauses.items) {
    OVUtility::replaceAll(clause, "initial_key", "tblSong.title_initial_key");
    // Two clauses a and b become "(a) OR (b)". Joined in one condition, a song that matches both
    // is still listed once.
    any += (any.empty() ? "(" : " OR (") + clause + ")";
  }
  const std::string newestFirst = " ORDER BY tblSong.date_added DESC, tblSong.id DESC";
  // When each song was added, in list order.
  std::vector<int64_t> added;
  if (auto lists = selectSongsInOrders(
          {"SELECT tblSong.id, tblSong.date_added FROM tblSong WHERE " + any + newestFirst},
          true)) {
    result.audioManagerData = std::move(lists->front().rows);
    // One time per listed song in the same order, so the day counts below add up to the number of
    // rows.
    added = std::move(lists->front().integers);
  } else {
    result.audioManagerData = selectSongs(
        "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() + " WHERE " + any +
            newestFirst,
        {}, {});
    added.reserve(result.audioManagerData.size());
    // The cast holds because selectSongs puts nothing but SongItemData into its rows.
    for (const auto& row : result.audioManagerData)
      added.push_back(static_cast<SongItemData&>(*row).date_added);
  }
  // One section per run of songs that share the day text.
  DatabaseRows sectionRows;
  DayTextFormatter days;
  std::string previous;
  int64_t count = 0;
  // Counts neighbours with the same text: days X, X, Y give X with 2 and Y with 1. Equal texts
  // that are not next to each other would form separate sections, which is why the rows must be
  // sorted by time.
  for (const int64_t seconds : added) {
    const std::string& text = days.textOf(seconds);
    // The count, not an empty previous, tells whether a run is open, since a day text can itself
    // be empty.
    if (count > 0 && text != previous) {
      sectionRows.push_back(std::make_shared<SectionItemData>(previous, count));
      count = 0;
    }
    // A copy is needed here, as text refers to the formatter's buffer, which the next day
    // overwrites.
    if (count == 0) previous = text;
    ++count;
  }
  // The last run has no successor to close it. An empty library has no open run and gets no
  // section.
  if (count > 0) sectionRows.push_back(std::make_shared<SectionItemData>(previous, count));
  result.audioManagerDataSection = exchangeSectionArrayToSectionData(sectionRows).value_or(
      std::vector<std::shared_ptr<MediaQuerySection>>{});
  return result;
}

// ---- lookups ----

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataFromPath(std::string_view path) {
  // Accepts an absolute path and cuts the documents folder out of it before the lookup. The row
  // supplies the id alone, so the returned object tells which song it is, not its title or names.
  std::string relative(path);
  OVUtility::replaceAll(relative, documentsPath(), "");
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT id from tblSong WHERE path = ?", {kText}, {relative});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataFromPathForImport(
    std::string_view path) {
  // Same lookup as selectSongDataFromPath, but the song also carries title, path and duration.
  std::string relative(path);
  OVUtility::replaceAll(relative, documentsPath(), "");
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT id, title, path, duration from tblSong WHERE path = ?", {kText}, {relative});
  return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<SongItemData> SongItemDataManager::selectSongDataForPlayFromPath(
    std::string_view relativePath) {
  // The path is compared as given and must already have its stored, relative form. The joins
  // supply the album, artist and genre names along with the song's own columns.
  const auto rows = database().executeSelectRows<SongItemData>(
      "SELECT " + songColumns() + " FROM tblSong" + songNameJoins() +
          " WHERE tblSong.path = ? ORDER BY tblSong.title_initial_key ASC",
      {kText}, {std::string(relativePath)});
  return rows.empty() ? nullptr : rows.front();
}

int64_t SongItemDataManager::getSelectSongcount() {
  return database().executeSelectCount("SELECT count(id) FROM " + dbTableName());
}

// ---- build writes ----

int64_t SongItemDataManager::addDataFromDocumentData(const SongRecord& record) {
  // Inserts a song unless its path is already stored, which one statement decides, so no separate
  // check is needed. Album, artist, composer and genre ids come from sub-selects by name; a name
  // without a row gives NULL, so those rows have to be written first.
  const SongRecordMedia& media = record.media;
  // Used for both date_added and date_last_scanned, so the two are equal for a new song.
  const int64_t now = nowSeconds();
  const std::string sql =
      "INSERT INTO tblSong (storage_type,path,format_type,filesize,file_modified,date_added,"
      "date_modified,date_last_scanned,title,title_initial_key,album_id,track_no,artist_id,"
      "composer_id,compilation_id,genre_id,duration,year,bit,samplingrate,samplingrate_group,"
      "lyrics,favorite) SELECT ?,?,?,?,?,?,?,?,?,?,(" +
      albumIDSelect_ + std::to_string(media.samplingrate_group) + "),?,(" + artistIDSelect_ +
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

// Rewrites the row that has the record's path. The path itself and date_added are left alone, so a
// rescanned song keeps its place in the recently-added list.
int64_t SongItemDataManager::updateDataFromDocumentData(const SongRecord& record) {
  const SongRecordMedia& media = record.media;
  const int64_t now = nowSeconds();
  const std::string sql =
      "UPDATE tblSong SET storage_type = ?, format_type=?, filesize=?, file_modified=?, "
      "date_modified=?, date_last_scanned=?, title=?, title_initial_key=?, album_id=(" +
      albumIDSelect_ + std::to_string(media.samplingrate_group) + "), track_no=?, artist_id=(" +
      artistIDSelect_ + "), composer_id=(" + composerIDSelect_ +
      "), compilation_id=?, genre_id=(" + genreIDSelect_ +
      "), duration=?, year=?, bit=?, samplingrate=?, samplingrate_group=?, lyrics=?, "
      "favorite=? WHERE path=?";
  // Values bind by position: the album sub-select takes two marks, title and album artist, and the
  // path comes last for the WHERE. A new column needs its mark, type and value at the same place
  // in all three lists. Durations are cut to whole seconds, so 215900 ms is stored as 215.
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
  // An update creates no new identity, so any result other than the failure value -1 is turned
  // into 0.
  return result == -1 ? -1 : 0;
}
