// The carry-over of a damaged library: what the user made by hand (playlists, their members and
// the favourite marks) is read from the file set aside and written into the fresh one, and the
// record beside the library keeps every carry-over that has not committed yet for the next start.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/db/DatabaseManager.h"
#include "platform/DamagedFiles.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/Url.h"

namespace fs = std::filesystem;

namespace {

std::function<void()>& freshFileHook() {
  static std::function<void()> hook;
  return hook;
}

// The record's keys: the oldest pending name (what older versions write and read), all of them,
// those of them found by looking through the folder rather than noted before they moved, and the
// record's form.
constexpr const char* kRecordSetAsideKey = "SetAside";
constexpr const char* kRecordPendingKey = "Pending";
constexpr const char* kRecordFoundKey = "Found";
constexpr const char* kRecordVersionKey = "Version";
// The form whose "Found" lists every file found by looking (none when it is missing). Records of
// no version were written by versions that may have named found files without saying so.
constexpr int64_t kRecordVersion = 2;

// SQLite's files beside a database, which are never a library of their own.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// The prefix of the names the library's damaged files are set aside under.
std::string setAsidePrefix() { return std::string(DatabaseManager::kUserDatabaseName) + ".damaged-"; }

// Whether `name` is one the library's files are set aside under (beside it, never a journal).
bool isSetAsideName(const std::string& name) {
  const std::string prefix = setAsidePrefix();
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || name.find('/') != std::string::npos)
    return false;
  for (const std::string suffix : kJournalSuffixes)
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return false;
  return true;
}

// Orders set-aside names newest first by the time in them ("YYYYMMDD-HHMMSS", then "-N" for a
// second file in the same second); names of another form come last.
bool newerName(const std::string& a, const std::string& b) {
  auto key = [](const std::string& name) {
    const std::string rest = name.substr(setAsidePrefix().size());
    constexpr size_t kStamp = 15;  // YYYYMMDD-HHMMSS
    const bool dated = rest.size() >= kStamp && rest[8] == '-' &&
                       rest.find_first_not_of("0123456789", 0) == 8 &&
                       rest.find_first_not_of("0123456789", 9) >= kStamp;
    long n = 1;
    if (dated && rest.size() > kStamp + 1 && rest[kStamp] == '-') n = std::strtol(rest.c_str() + kStamp + 1, nullptr, 10);
    return std::make_tuple(dated, dated ? rest.substr(0, kStamp) : rest, n);
  };
  return key(a) > key(b);
}

// The damaged file opened read-only and immutable: nothing of it is changed or played back.
// Escaped: '?', '#' and '%' in a folder's name stay part of the path.
sqlite3* openSetAside(const fs::path& file) {
  sqlite3* db = nullptr;
  const std::string source = "file:" + platform::percentEncode(fs::absolute(file).string()) + "?immutable=1";
  if (sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

// Whether the regular file at `file` reads as a library: a database that holds the song or the
// playlist table.
bool isLibraryFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  sqlite3* db = openSetAside(file);
  if (!db) return false;
  sqlite3_stmt* stmt = nullptr;
  bool library = false;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('tblSong', 'tblPlaylist')",
                         -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    library = sqlite3_column_int(stmt, 0) > 0;
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return library;
}

}  // namespace

void DatabaseManager::setFreshFileHook(std::function<void()> hook) { freshFileHook() = std::move(hook); }

fs::path DatabaseManager::carryOverRecordPath() const {
  fs::path record = mUserDBPath;
  record += kCarryOverRecordSuffix;
  return record;
}

void DatabaseManager::readCarryOverRecord() {
  pendingCarryOvers_.clear();
  foundByLooking_.clear();
  const fs::path record = carryOverRecordPath();
  const fs::path folder = mUserDBPath.parent_path();
  std::error_code ec;
  if (fs::symlink_status(record, ec).type() == fs::file_type::not_found) return;
  // As the preferences are read: a regular file of a bounded size, opened without waiting (a
  // FIFO at the name would hold every start).
  const platform::RegularFileRead read = platform::readRegularFile(record, kMaxCarryOverRecordBytes);
  if (!read && read.outcome == platform::RegularFileRead::Outcome::CannotOpen && read.errorNumber == ENOENT) return;
  std::vector<std::string> named;
  std::vector<std::string> found;
  std::string reason = read.reason();
  if (read) {
    platform::Error error;
    const std::optional<platform::Value> value = platform::PropertyList::parse(read.bytes, &error);
    if (value && value->isDictionary()) {
      auto add = [&](const platform::Value& name) {
        if (name.isString() && isSetAsideName(name.stringValue()) &&
            std::find(named.begin(), named.end(), name.stringValue()) == named.end())
          named.push_back(name.stringValue());
      };
      const platform::Value& pending = (*value)[kRecordPendingKey];
      if (pending.isArray())
        for (const platform::Value& name : pending.arrayValue()) add(name);
      add((*value)[kRecordSetAsideKey]);
      const platform::Value& looked = (*value)[kRecordFoundKey];
      const platform::Value& version = (*value)[kRecordVersionKey];
      if (looked.isArray() || (version.isInteger() && version.toInt() == kRecordVersion)) {
        if (looked.isArray())
          for (const platform::Value& name : looked.arrayValue())
            if (name.isString()) found.push_back(name.stringValue());
      } else {
        // Of an older form (or an unknown newer one) that does not say which files were found by
        // looking: a version that wrote it checked every file it named at a later start for a
        // carry-over an older version made without noting it, and so is every one read here. A
        // file truly pending meets a library that holds none of it and is carried all the same.
        found = named;
      }
    }
    if (named.empty()) reason = value ? "names no file set aside" : "is no property list: " + error.description;
  }
  bool lookThrough = false;
  const bool usable = !named.empty();
  if (!usable) {
    // Whatever stands at the name is kept for the user, and told; what it named is looked for.
    std::fprintf(stderr, "The carry-over record %s %s\n", record.c_str(), reason.c_str());
    // Should it not move, the record written below replaces it (or, with nothing pending, it goes).
    platform::DamagedFiles::setAside(record);
    lookThrough = true;
  }
  for (const std::string& name : named) {
    if (isLibraryFile(folder / name)) {
      pendingCarryOvers_.push_back(name);
      if (std::find(found.begin(), found.end(), name) != found.end()) foundByLooking_.insert(name);
      continue;
    }
    std::fprintf(stderr, "The carry-over record %s names %s, which is missing or no library\n", record.c_str(),
                 name.c_str());
    lookThrough = true;
    // Still there but unreadable (no access, damaged past opening): it keeps what was to be
    // carried, so the user hears which file that is, once, as it leaves the record.
    const fs::file_status status = fs::symlink_status(folder / name, ec);
    const bool emptyFile = fs::is_regular_file(status) && fs::file_size(folder / name, ec) == 0 && !ec;
    if (status.type() != fs::file_type::not_found && !emptyFile)
      platform::DamagedFiles::record({mUserDBPath, folder / name, {{kCarryUnreadableKey, true}}});
  }
  // The record cannot say which files are still to carry: every library set aside beside the live
  // one is, unless its carry-over shows in the library (carryOverFromDamaged checks each).
  if (lookThrough) {
    found.clear();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!isSetAsideName(name) || std::find(pendingCarryOvers_.begin(), pendingCarryOvers_.end(), name) !=
                                       pendingCarryOvers_.end())
        continue;
      if (isLibraryFile(it->path())) found.push_back(name);
    }
    // Oldest first, as the record keeps them.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) { return newerName(b, a); });
    pendingCarryOvers_.insert(pendingCarryOvers_.end(), found.begin(), found.end());
    foundByLooking_.insert(found.begin(), found.end());
  }
  if (!usable || pendingCarryOvers_ != named) writeCarryOverRecord();
}

bool DatabaseManager::writeCarryOverRecord() const {
  const fs::path record = carryOverRecordPath();
  if (pendingCarryOvers_.empty()) {
    std::error_code ec;
    fs::remove(record, ec);
    return !ec;
  }
  platform::Array pending, found;
  for (const std::string& name : pendingCarryOvers_) {
    pending.emplace_back(name);
    if (foundByLooking_.count(name)) found.emplace_back(name);
  }
  platform::Dictionary contents{{kRecordVersionKey, kRecordVersion},
                                {kRecordSetAsideKey, pendingCarryOvers_.front()},
                                {kRecordPendingKey, pending}};
  if (!found.empty()) contents[kRecordFoundKey] = found;
  platform::Error error;
  if (platform::PropertyList::writeFile(contents, record, platform::PropertyList::Format::Xml, &error))
    return true;
  std::fprintf(stderr, "The carry-over record %s could not be written: %s\n", record.c_str(), error.description.c_str());
  return false;
}

bool DatabaseManager::replaceDamagedFile() {
  const fs::path aside = platform::DamagedFiles::asideName(mUserDBPath);
  // Noted before the file moves, beside any carry-over still pending: whatever stops this start
  // from here on, the next one still carries from each file set aside until its carry-over has
  // committed.
  pendingCarryOvers_.push_back(aside.filename().string());
  if (!writeCarryOverRecord()) {
    pendingCarryOvers_.pop_back();
    std::fprintf(stderr, "Database %s is damaged; not moved aside, as %s could not be written\n", mUserDBPath.c_str(),
                 carryOverRecordPath().c_str());
    return false;
  }
  if (!platform::DamagedFiles::moveAside(mUserDBPath, aside)) {
    pendingCarryOvers_.pop_back();
    writeCarryOverRecord();
    return false;
  }
  rebuiltAfterDamage_ = true;
  if (!createEmptyDatabase(mUserDBPath)) {
    CarriedOver failed;
    failed.outcome = CarryOutcome::Failed;
    {
      std::lock_guard<std::mutex> hold(carriedLock_);
      carried_ = failed;
    }
    platform::DamagedFiles::record({mUserDBPath, aside, carriedUserInfo(failed, false)});
    return false;
  }
  carryOverPending(aside);
  return true;
}

bool DatabaseManager::carryOverPending(const std::optional<fs::path>& setAsideNow) {
  if (pendingCarryOvers_.empty()) return true;
  if (const auto& hook = freshFileHook()) hook();
  std::vector<std::string> names = pendingCarryOvers_;
  // The newest first: a later file may hold what an earlier one carried into it, and notes so.
  std::stable_sort(names.begin(), names.end(), newerName);
  const fs::path folder = mUserDBPath.parent_path();
  CarriedOver total;
  total.outcome = CarryOutcome::AlreadyCarried;
  for (const std::string& name : names) {
    const bool now = setAsideNow && setAsideNow->filename() == name;
    const fs::path aside = folder / name;
    // Only a file found by looking through the folder may be one an older version carried
    // without noting it; one noted before it moved gets what the library lacks of it.
    const CarriedOver carried = carryOverFromDamaged(aside, mUserDBPath, foundByLooking_.count(name) > 0);
    // The library is damaged past what the check at its opening sees: nothing was written, and
    // nothing is told here. The caller sets it aside as any damaged library, and this carry-over,
    // still pending, goes into the fresh one and is told there.
    if (carried.libraryDamaged && !setAsideNow) return false;
    if (carried.outcome != CarryOutcome::Failed) {
      pendingCarryOvers_.erase(std::find(pendingCarryOvers_.begin(), pendingCarryOvers_.end(), name));
      foundByLooking_.erase(name);
      writeCarryOverRecord();
    }
    total.playlists += carried.playlists;
    total.members += carried.members;
    total.favorites += carried.favorites;
    if (carried.outcome == CarryOutcome::Failed)
      total.outcome = CarryOutcome::Failed;
    else if (carried.outcome == CarryOutcome::Carried && total.outcome != CarryOutcome::Failed)
      total.outcome = CarryOutcome::Carried;
    // A carry-over a killed start had committed was told by nobody, but it is done; and one that
    // brought nothing the library lacked has nothing to tell.
    if (!now && carried.outcome != CarryOutcome::Failed && carried.playlists + carried.members + carried.favorites == 0)
      continue;
    platform::DamagedFiles::record({mUserDBPath, aside, carriedUserInfo(carried, !now)});
  }
  std::lock_guard<std::mutex> hold(carriedLock_);
  carried_ = total;
  return true;
}

platform::Dictionary DatabaseManager::carriedUserInfo(const CarriedOver& carried, bool later) {
  return {{kCarriedKey, carried.outcome != CarryOutcome::Failed},
          {kCarriedLaterKey, later},
          {kCarriedPlaylistsKey, static_cast<int64_t>(carried.playlists)},
          {kCarriedMembersKey, static_cast<int64_t>(carried.members)},
          {kCarriedFavoritesKey, static_cast<int64_t>(carried.favorites)}};
}

namespace {

// Why a carry-over stopped writing; empty while it goes on. `code` is SQLite's extended result
// code of the failure: a library it found malformed is damaged, not full.
struct WriteFailure {
  std::string message;
  int code = SQLITE_OK;
  explicit operator bool() const { return !message.empty(); }
  // Keeps the last failure of `db` (or `fallback` when it has none to say).
  void of(sqlite3* db, const char* fallback = nullptr) {
    code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    message = db ? sqlite3_errmsg(db) : "";
    if (message.empty() || code == SQLITE_OK) message = fallback ? fallback : "failed";
  }
  bool damagedLibrary() const {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
  }
};

// Runs `sql` on the fresh file; false, with the reason kept, on failure.
bool runStatement(sqlite3* db, const char* sql, WriteFailure* failure) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  failure->of(db);
  if (message) failure->message = message;
  sqlite3_free(message);
  return false;
}

// Steps an insert into the fresh file: true when it inserted a row. A row the fresh file
// refuses (a constraint) is left out; any other failure (a full disk, a failed write) stops
// the carry-over, as SQLite may have rolled the whole transaction back.
bool insertRow(sqlite3* db, sqlite3_stmt* insert, WriteFailure* failure) {
  const int rc = sqlite3_step(insert);
  const bool inserted = rc == SQLITE_DONE && sqlite3_changes(db) > 0;
  if (rc != SQLITE_DONE && (rc & 0xff) != SQLITE_CONSTRAINT) failure->of(db);
  sqlite3_reset(insert);
  sqlite3_clear_bindings(insert);
  return inserted;
}

// A prepared statement that finalizes itself.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

// A value as a text that tells it from any other value (its type, then its bytes as text); read
// from a copy, so the value itself keeps its type.
std::string valueKey(const sqlite3_value* value) {
  sqlite3_value* copy = sqlite3_value_dup(value);
  if (!copy) return {};
  std::string key(1, char('0' + sqlite3_value_type(copy)));
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(copy));
  key.append(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(copy)));
  sqlite3_value_free(copy);
  return key;
}

// A text column's bytes ("" for NULL).
std::string columnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Reads `columns` of every row of `table` of the damaged file in row-id order, column 0 being
// the row id, and hands each row to `row`, which answers false to stop. A damaged page ends a
// scan, and an index would end it at its own first damaged page: the read then starts again at
// the first row id whose page reads, found by seeking forward, so every row that can be read is.
void readInRowOrder(sqlite3* db, const std::string& table, const std::string& columns,
                    const std::function<bool(sqlite3_stmt*)>& row) {
  Statement scan(db, "SELECT rowid, " + columns + " FROM " + table + " NOT INDEXED WHERE rowid >= ?1 ORDER BY rowid");
  Statement probe(db, "SELECT rowid, " + columns + " FROM " + table +
                          " NOT INDEXED WHERE rowid >= ?1 ORDER BY rowid LIMIT 1");
  if (!scan.stmt || !probe.stmt) return;
  // Whether a read that starts at `start` gets its first row whole (or finds none left).
  auto reads = [&](int64_t start) {
    sqlite3_bind_int64(probe.stmt, 1, start);
    const int rc = sqlite3_step(probe.stmt);
    sqlite3_reset(probe.stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  };
  int64_t from = INT64_MIN;
  for (;;) {
    sqlite3_bind_int64(scan.stmt, 1, from);
    int rc;
    int64_t last = from;
    while ((rc = sqlite3_step(scan.stmt)) == SQLITE_ROW) {
      last = sqlite3_column_int64(scan.stmt, 0);
      if (!row(scan.stmt)) {
        sqlite3_reset(scan.stmt);
        return;
      }
    }
    sqlite3_reset(scan.stmt);
    if (rc == SQLITE_DONE || last == INT64_MAX) return;
    // The rows up to `last` are read and the page after them is not (or, when no row read, the
    // one at `from` is not). Seek forward in growing steps to a start that reads, then back to
    // the first such start: the seeks into the damaged pages fail, those past them read.
    int64_t failing = last;
    int64_t step = 1;
    int64_t reading = 0;
    for (;;) {
      if (failing > INT64_MAX - step) return;  // nothing past the damage reads
      const int64_t candidate = failing + step;
      if (reads(candidate)) {
        reading = candidate;
        break;
      }
      failing = candidate;
      if (step < INT64_MAX / 2) step *= 2;
    }
    // Unsigned: the gap may be wider than an int64_t holds.
    while (static_cast<uint64_t>(reading) - static_cast<uint64_t>(failing) > 1) {
      const int64_t middle =
          static_cast<int64_t>(static_cast<uint64_t>(failing) +
                               (static_cast<uint64_t>(reading) - static_cast<uint64_t>(failing)) / 2);
      (reads(middle) ? reading : failing) = middle;
    }
    from = reading;
  }
}

// Hands each entry of an index read to `row`: `ascending` walks the index from its start and,
// should a damaged page of the index end it, `descending` from its end, so only the entries on
// the damaged pages are missed (an entry may come twice). A statement that does not prepare (an
// older file without the index) reads nothing.
void readThroughIndex(sqlite3* db, const std::string& ascending, const std::string& descending,
                      const std::function<void(sqlite3_stmt*)>& row) {
  for (const std::string* sql : {&ascending, &descending}) {
    Statement read(db, *sql);
    if (!read.stmt) return;
    int rc;
    while ((rc = sqlite3_step(read.stmt)) == SQLITE_ROW) row(read.stmt);
    if (rc == SQLITE_DONE) return;
  }
}

// The paths of the damaged file's favourites, in the order read: those still waiting for their
// songs from a carry-over into it; those whose song rows read, in row order; then, for the rows on
// damaged pages, those the song table's indexes still hold.
// The favourites' partial index (ixSongFavoriteTitle, "WHERE favorite = 1") gives each
// favourite's row id, and the path index (ixSongPath) the path under that row id: both are read
// as covering indexes, without looking up a row of the table.
std::vector<std::string> readFavoritePaths(sqlite3* db) {
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  std::unordered_set<int64_t> rowsRead;
  auto add = [&](sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    std::string path(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
    if (seen.insert(path).second) paths.push_back(std::move(path));
  };
  readInRowOrder(db, "tblCarriedFavorite", "path", [&](sqlite3_stmt* row) {
    add(row, 1);
    return true;
  });
  readInRowOrder(db, "tblSong", "favorite, path", [&](sqlite3_stmt* row) {
    rowsRead.insert(sqlite3_column_int64(row, 0));
    if (sqlite3_column_int64(row, 1) == 1) add(row, 2);
    return true;
  });
  std::unordered_set<int64_t> unread;
  readThroughIndex(db,
                   "SELECT rowid FROM tblSong INDEXED BY ixSongFavoriteTitle WHERE favorite = 1 "
                   "ORDER BY title_initial_key, title",
                   "SELECT rowid FROM tblSong INDEXED BY ixSongFavoriteTitle WHERE favorite = 1 "
                   "ORDER BY title_initial_key DESC, title DESC",
                   [&](sqlite3_stmt* row) {
                     const int64_t id = sqlite3_column_int64(row, 0);
                     if (!rowsRead.count(id)) unread.insert(id);
                   });
  if (unread.empty()) return paths;
  readThroughIndex(db, "SELECT rowid, path FROM tblSong INDEXED BY ixSongPath ORDER BY path",
                   "SELECT rowid, path FROM tblSong INDEXED BY ixSongPath ORDER BY path DESC", [&](sqlite3_stmt* row) {
                     if (unread.count(sqlite3_column_int64(row, 0))) add(row, 1);
                   });
  return paths;
}

// One playlist row of the damaged file, its columns kept past the read.
struct PlaylistRow {
  int64_t id = 0;
  std::vector<sqlite3_value*> values;  // name, storage_device, date_added, date_modified
  PlaylistRow() = default;
  PlaylistRow(PlaylistRow&& other) noexcept : id(other.id), values(std::move(other.values)) { other.values.clear(); }
  PlaylistRow(const PlaylistRow&) = delete;
  PlaylistRow& operator=(const PlaylistRow&) = delete;
  PlaylistRow& operator=(PlaylistRow&&) = delete;
  ~PlaylistRow() {
    for (sqlite3_value* value : values) sqlite3_value_free(value);
  }
};

constexpr const char* kCarryOverTables[] = {
    "CREATE TABLE IF NOT EXISTS tblCarriedOverFrom (name TEXT PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS tblCarriedFavorite (path TEXT PRIMARY KEY)",
    // The songs come back with the rebuild, under new ids: their favourite mark waits by path.
    "CREATE TRIGGER IF NOT EXISTS trCarriedFavorite AFTER INSERT ON tblSong "
    "WHEN EXISTS (SELECT 1 FROM tblCarriedFavorite WHERE path = NEW.path) BEGIN "
    "UPDATE tblSong SET favorite = 1 WHERE id = NEW.id; "
    "DELETE FROM tblCarriedFavorite WHERE path = NEW.path; END",
};

}  // namespace

DatabaseManager::CarriedOver DatabaseManager::carryOverFromDamaged(const fs::path& damaged, const fs::path& fresh,
                                                                   bool checkCarried) {
  CarriedOver carried;
  WriteFailure failure;
  sqlite3* to = nullptr;
  // A damaged file that does not even open leaves nothing to carry; that is no failure.
  sqlite3* from = openSetAside(damaged);
  if (sqlite3_open_v2(fresh.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) failure.of(to, "cannot open");
  if (!failure) sqlite3_busy_timeout(to, static_cast<int>(kBusyTimeout.count()));
  const std::string name = damaged.filename().string();
  bool began = false;
  if (!failure && runStatement(to, "BEGIN IMMEDIATE", &failure)) {
    began = true;
    for (const char* sql : kCarryOverTables)
      if (!failure) runStatement(to, sql, &failure);
  }
  // One step of a query on the library: whether it gave a row; a failure stops the carry-over.
  auto answers = [&](sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) failure.of(to);
    return rc == SQLITE_ROW;
  };
  // Carried by an earlier start that was stopped before it could note so anywhere else.
  if (!failure) {
    Statement done(to, "SELECT 1 FROM tblCarriedOverFrom WHERE name = ?1");
    if (!done.stmt) {
      failure.of(to);
    } else {
      sqlite3_bind_text(done.stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (answers(done.stmt)) carried.outcome = CarryOutcome::AlreadyCarried;
    }
  }
  bool noteOnly = false;
  bool readSome = false;
  if (!failure && carried.outcome == CarryOutcome::Carried && from) {
    // Everything read first: the playlists in row order, and the favourites' paths.
    std::vector<PlaylistRow> playlists;
    readInRowOrder(from, "tblPlaylist", "id, name, storage_device, date_added, date_modified", [&](sqlite3_stmt* row) {
      PlaylistRow kept;
      kept.id = sqlite3_column_int64(row, 1);
      for (int i = 2; i <= 5; ++i) kept.values.push_back(sqlite3_value_dup(sqlite3_column_value(row, i)));
      playlists.push_back(std::move(kept));
      return true;
    });
    const std::vector<std::string> favorites = readFavoritePaths(from);
    readSome = !playlists.empty() || !favorites.empty();
    // The library's playlist of a name and a time added (the time tells it from any other of
    // that name; should several share both, the file's n-th is the library's n-th), and whether
    // a path is a favourite there already, or waits for its song.
    Statement held(to, "SELECT id FROM tblPlaylist WHERE name IS ?1 AND date_added IS ?2 "
                       "ORDER BY id LIMIT 1 OFFSET ?3");
    Statement marked(to, "SELECT 1 WHERE EXISTS (SELECT 1 FROM tblSong WHERE path = ?1 AND favorite = 1) "
                         "OR EXISTS (SELECT 1 FROM tblCarriedFavorite WHERE path = ?1)");
    if (!failure && (!held.stmt || !marked.stmt)) failure.of(to);
    // How many of the file's playlists of each name and time added were looked up so far.
    std::unordered_map<std::string, int64_t> sameKey;
    auto heldId = [&](const PlaylistRow& playlist) -> std::optional<int64_t> {
      sqlite3_bind_value(held.stmt, 1, playlist.values[0]);
      sqlite3_bind_value(held.stmt, 2, playlist.values[2]);
      std::string key = valueKey(playlist.values[0]);
      key += '\0';
      key += valueKey(playlist.values[2]);
      sqlite3_bind_int64(held.stmt, 3, sameKey[key]++);
      std::optional<int64_t> id;
      if (answers(held.stmt)) id = sqlite3_column_int64(held.stmt, 0);
      sqlite3_reset(held.stmt);
      sqlite3_clear_bindings(held.stmt);
      return id;
    };
    auto isMarked = [&](const std::string& path) {
      sqlite3_bind_text(marked.stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
      const bool yes = answers(marked.stmt);
      sqlite3_reset(marked.stmt);
      sqlite3_clear_bindings(marked.stmt);
      return yes;
    };
    if (!failure && checkCarried) {
      // Carried by an older version, which noted nothing: its playlists are in the library, or
      // it brings nothing the library lacks.
      if (!playlists.empty()) {
        for (const PlaylistRow& playlist : playlists) {
          if (heldId(playlist) || failure) {
            noteOnly = !failure;
            break;
          }
        }
      } else {
        noteOnly = std::all_of(favorites.begin(), favorites.end(), [&](const std::string& path) { return isMarked(path); });
        if (failure) noteOnly = false;
      }
    }
    if (!failure && noteOnly) carried.outcome = CarryOutcome::AlreadyCarried;
    // Where each playlist's members go. A playlist the library holds already (by name and time
    // added: a library put back from a copy, a carry-over from another file) takes only the
    // members it lacks, after its own; any other keeps its id unless the library holds one under
    // it already, and its members follow it under the id it got.
    struct Target {
      int64_t id = 0;
      bool held = false;
      std::unordered_map<std::string, size_t> members;  // the held playlist's paths, each as often as it holds it
      int64_t nextOrder = 0;
    };
    std::unordered_map<int64_t, Target> targets;       // by the library's id
    std::unordered_map<int64_t, Target*> playlistIds;  // by the file's
    if (!failure && !noteOnly) {
      Statement keepId(to, "INSERT INTO tblPlaylist(id, name, storage_device, date_added, date_modified) "
                           "VALUES (?, ?, ?, ?, ?)");
      Statement newId(to, "INSERT INTO tblPlaylist(name, storage_device, date_added, date_modified) VALUES (?, ?, ?, ?)");
      Statement heldMembers(to, "SELECT path, play_order FROM tblPlaylistMember WHERE playlist_id = ?1");
      if (!keepId.stmt || !newId.stmt || !heldMembers.stmt) failure.of(to);
      // Looked up before any is written: two playlists of the file never meet as one.
      std::vector<std::optional<int64_t>> heldIds;
      sameKey.clear();
      for (const PlaylistRow& playlist : playlists)
        if (!failure) heldIds.push_back(heldId(playlist));
      for (size_t i = 0; i < heldIds.size(); ++i) {
        if (failure) break;
        const PlaylistRow& playlist = playlists[i];
        if (const std::optional<int64_t>& id = heldIds[i]) {
          const auto [held, first] = targets.try_emplace(*id);
          Target& target = held->second;
          playlistIds[playlist.id] = &target;
          if (!first) continue;
          target.id = *id;
          target.held = true;
          sqlite3_bind_int64(heldMembers.stmt, 1, *id);
          while (answers(heldMembers.stmt)) {
            ++target.members[columnText(heldMembers.stmt, 0)];
            target.nextOrder = std::max<int64_t>(target.nextOrder, sqlite3_column_int64(heldMembers.stmt, 1) + 1);
          }
          sqlite3_reset(heldMembers.stmt);
          continue;
        }
        sqlite3_bind_int64(keepId.stmt, 1, playlist.id);
        for (int c = 0; c < 4; ++c) sqlite3_bind_value(keepId.stmt, c + 2, playlist.values[size_t(c)]);
        bool inserted = insertRow(to, keepId.stmt, &failure);
        if (!inserted && !failure) {
          for (int c = 0; c < 4; ++c) sqlite3_bind_value(newId.stmt, c + 1, playlist.values[size_t(c)]);
          inserted = insertRow(to, newId.stmt, &failure);
        }
        if (inserted) {
          const int64_t id = sqlite3_last_insert_rowid(to);
          targets[id].id = id;
          playlistIds[playlist.id] = &targets[id];
          ++carried.playlists;
        }
      }
    }
    // Members in row order, which is their order in the list; those whose playlist did not
    // read would belong to nobody.
    if (!failure && !noteOnly && !playlistIds.empty()) {
      Statement member(to, "INSERT INTO tblPlaylistMember(playlist_id, play_order, path, storage_type, duration) "
                           "VALUES (?, ?, ?, ?, ?)");
      if (!member.stmt) failure.of(to);
      if (!failure)
        readInRowOrder(from, "tblPlaylistMember", "playlist_id, play_order, path, storage_type, duration",
                       [&](sqlite3_stmt* row) {
                         const auto playlist = playlistIds.find(sqlite3_column_int64(row, 1));
                         if (playlist == playlistIds.end()) return true;
                         Target& target = *playlist->second;
                         sqlite3_bind_int64(member.stmt, 1, target.id);
                         for (int i = 2; i <= 5; ++i) sqlite3_bind_value(member.stmt, i, sqlite3_column_value(row, i));
                         if (target.held) {
                           const auto has = target.members.find(columnText(row, 3));
                           if (has != target.members.end() && has->second > 0) {
                             --has->second;
                             sqlite3_clear_bindings(member.stmt);
                             return true;
                           }
                           sqlite3_bind_int64(member.stmt, 2, target.nextOrder++);
                         }
                         if (insertRow(to, member.stmt, &failure)) ++carried.members;
                         return !failure;
                       });
    }
    // Only the favourites the library lacks: a mark it holds already is not told as carried.
    if (!failure && !noteOnly) {
      Statement favorite(to, "INSERT OR IGNORE INTO tblCarriedFavorite(path) VALUES (?)");
      if (!favorite.stmt) failure.of(to);
      for (const std::string& path : favorites) {
        if (failure) break;
        if (isMarked(path)) continue;
        if (failure) break;
        sqlite3_bind_text(favorite.stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        if (insertRow(to, favorite.stmt, &failure)) ++carried.favorites;
      }
    }
    // Songs the library holds already (a carry-over left to a later start, after a build) are
    // marked now; the others when the build inserts them.
    if (!failure && !noteOnly)
      runStatement(to, "UPDATE tblSong SET favorite = 1 WHERE path IN (SELECT path FROM tblCarriedFavorite)", &failure);
    if (!failure && !noteOnly)
      runStatement(to, "DELETE FROM tblCarriedFavorite WHERE path IN (SELECT path FROM tblSong)", &failure);
    // What the damaged file had carried already came with it: never again from those files.
    if (!failure && !noteOnly) {
      Statement noted(to, "INSERT OR IGNORE INTO tblCarriedOverFrom(name) VALUES (?1)");
      if (!noted.stmt) failure.of(to);
      if (!failure)
        readInRowOrder(from, "tblCarriedOverFrom", "name", [&](sqlite3_stmt* row) {
          sqlite3_bind_value(noted.stmt, 1, sqlite3_column_value(row, 1));
          insertRow(to, noted.stmt, &failure);
          return !failure;
        });
    }
  } else if (!failure && carried.outcome == CarryOutcome::Carried && checkCarried) {
    // Nothing opens in it: nothing to carry, nothing to tell of again.
    noteOnly = true;
    carried.outcome = CarryOutcome::AlreadyCarried;
  }
  if (!failure && (carried.outcome == CarryOutcome::Carried || noteOnly)) {
    Statement done(to, "INSERT INTO tblCarriedOverFrom(name) VALUES (?1)");
    if (done.stmt) sqlite3_bind_text(done.stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (!done.stmt || sqlite3_step(done.stmt) != SQLITE_DONE) failure.of(to);
  }
  if (!failure && began) runStatement(to, "COMMIT", &failure);
  if (failure) {
    if (began) sqlite3_exec(to, "ROLLBACK", nullptr, nullptr, nullptr);
    carried = {};
    carried.outcome = CarryOutcome::Failed;
    carried.libraryDamaged = failure.damagedLibrary();
  }
  sqlite3_close_v2(from);
  sqlite3_close_v2(to);
  if (carried.libraryDamaged)
    std::fprintf(stderr,
                 "The playlists and favourites of the damaged library %s could not be written into %s, which is "
                 "damaged (%s)\n",
                 name.c_str(), fresh.c_str(), failure.message.c_str());
  else if (carried.outcome == CarryOutcome::Failed)
    std::fprintf(stderr,
                 "The playlists and favourites of the damaged library %s could not be written into the fresh one (%s); "
                 "they are tried again at the next start\n",
                 name.c_str(), failure.message.c_str());
  else if (carried.outcome == CarryOutcome::Carried && readSome &&
           carried.playlists + carried.members + carried.favorites == 0)
    std::fprintf(stderr, "The damaged library %s holds nothing the library lacks\n", name.c_str());
  else if (carried.outcome == CarryOutcome::Carried)
    std::fprintf(stderr, "Carried over from the damaged library %s: %zu playlists, %zu members, %zu favourites\n",
                 name.c_str(), carried.playlists, carried.members, carried.favorites);
  else if (noteOnly)
    std::fprintf(stderr, "The damaged library %s was carried over before, or holds nothing to carry\n", name.c_str());
  return carried;
}
