#include "library/db/DatabaseManager.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>
#include <system_error>
#include <thread>

#include "library/prefs/PreferenceManager.h"
#include "platform/DamagedFiles.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

// The template this build made (a generated source of the library's).
extern const char kOrvaloDatabaseTemplate[];

namespace {

// Statements are cached by their text; texts that embed values would grow the cache without
// bound, so it is emptied when it reaches this size.
constexpr size_t kStatementCacheLimit = 64;

// Identity of a file, so that a live database replaced on disk is opened again.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

bool fileIdentity(const fs::path& path, FileIdentity* identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *identity = {st.st_dev, st.st_ino};
  return true;
}

// Page cache of each parallel reader: a reader goes over its share of the library. The file
// is not mapped: a mapped file that another program cuts short kills the process with SIGBUS
// on the next page read past its new end.
constexpr int kReaderCacheKiB = 8192;
constexpr size_t kMaxParallelReaders = 8;

// Prepares `sql` on `db` once and keeps it in `cache`; nothing (logged) when it fails.
sqlite3_stmt* prepareKept(sqlite3* db, std::unordered_map<std::string, sqlite3_stmt*>& cache,
                          const std::string& sql) {
  if (auto it = cache.find(sql); it != cache.end()) return it->second;
  if (cache.size() >= kStatementCacheLimit) {
    for (auto& [text, stmt] : cache) sqlite3_finalize(stmt);
    cache.clear();
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "Database returned error %d: %s\n", sqlite3_errcode(db),
                 sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return nullptr;
  }
  if (stmt) cache.emplace(sql, stmt);
  return stmt;
}

}  // namespace

// A read-only connection of the parallel reads, with its own statements.
struct DatabaseManager::Reader {
  sqlite3* db = nullptr;
  FileIdentity identity;  // of the file it has open
  std::unordered_map<std::string, sqlite3_stmt*> statements;
  ~Reader() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
  }
};

// Holds the database lock, unless this thread runs a transaction and so holds it already.
// Only the owning thread ever finds its own id in transactionThread_, so a relaxed read is
// enough.
class DatabaseManager::Guard {
 public:
  explicit Guard(DatabaseManager& manager) {
    if (manager.transactionThread_.load(std::memory_order_relaxed) != std::this_thread::get_id())
      lock_ = std::unique_lock<std::mutex>(manager.lock);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Leaves a cached statement reset and unbound when an operation ends, which also releases the
// read lock a select holds on the file.
struct DatabaseManager::StatementReset {
  sqlite3_stmt* stmt;
  ~StatementReset() {
    if (stmt) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  }
};

namespace {

std::atomic<bool>& sharedDefersQuickCheck() {
  static std::atomic<bool> defers{false};
  return defers;
}

fs::path documentsOrNothing();

}  // namespace

DatabaseManager& DatabaseManager::sharedManager() {
  static DatabaseManager instance(documentsOrNothing(), templatePath(), sharedDefersQuickCheck().load());
  return instance;
}

void DatabaseManager::deferQuickCheckOfSharedManager() { sharedDefersQuickCheck() = true; }

namespace {
// SQLite keeps allocation statistics behind one process-wide mutex by default, which makes
// the parallel readers queue for every allocation (a side-by-side read then runs no faster
// than one reader). Nothing here reads the statistics, so they are turned off before SQLite
// starts; should it have started already, it keeps them and only the speed differs.
void configureSqliteOnce() {
  static const bool configured = [] {
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK &&
           sqlite3_initialize() == SQLITE_OK;
  }();
  (void)configured;
}

fs::path documentsOrNothing() {
  try {
    return platform::Paths::documents();
  } catch (const std::exception&) {
    return {};
  }
}
}  // namespace

DatabaseManager::DatabaseManager() : DatabaseManager(documentsOrNothing(), templatePath()) {}

DatabaseManager::DatabaseManager(fs::path documentsFolder, fs::path templateFile, bool deferQuickCheck)
    : documentsFolder_(std::move(documentsFolder)), templateFile_(std::move(templateFile)) {
  configureSqliteOnce();
  quickCheckDue_ = deferQuickCheck;
  createEmptyDatabaseIfNeeds();
  createUserInfoDatabaseIfNeeds();
}

DatabaseManager::~DatabaseManager() {
  std::lock_guard<std::mutex> guard(lock);
  closeConnection();
}

fs::path DatabaseManager::templatePath() {
  std::error_code ec;
  fs::path inResources = platform::Paths::resources() / kTemplateName;
  if (fs::is_regular_file(inResources, ec)) {
    if (isUsableTemplate(inResources)) return inResources;
    std::fprintf(stderr, "Database template %s is not a library database; using the build's template\n",
                 inResources.c_str());
  }
  return fs::path(kOrvaloDatabaseTemplate);
}

bool DatabaseManager::isUsableTemplate(const fs::path& file) {
  sqlite3* db = nullptr;
  // Read-only and without creating: a missing file must stay missing.
  const int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  bool usable = false;
  if (opened == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tblSong'", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      usable = sqlite3_column_int(stmt, 0) == 1;
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return usable;
}

namespace {

bool damagedCode(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

DatabaseManager::FileCheck DatabaseManager::checkDatabaseFile(const fs::path& path, const char* requiredTable,
                                                             CheckDepth depth) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  // A missing file also sets the error.
  if (status.type() == fs::file_type::not_found) return FileCheck::Missing;
  if (ec) return FileCheck::Unreadable;
  // Something else in its place (a folder) can never be opened as the database.
  if (!fs::is_regular_file(fs::status(path, ec))) return FileCheck::Damaged;
  sqlite3* db = nullptr;
  // Read-write without create, so a hot journal a crash left is played back, as at any open.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    return damagedCode(code) ? FileCheck::Damaged : FileCheck::Unreadable;
  }
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  FileCheck result = FileCheck::Sound;
  // The first column of the first row, or "" when there is none; `parameter`, when given, is bound
  // to the statement's one placeholder, so a table's name never enters the statement's text.
  auto firstText = [&](const char* sql, const char* parameter, std::string* text) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK && parameter) rc = sqlite3_bind_text(stmt, 1, parameter, -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(stmt, 0);
      *text = value ? reinterpret_cast<const char*>(value) : "";
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      text->clear();
      rc = SQLITE_OK;
    } else {
      rc = sqlite3_extended_errcode(db);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
  };
  std::string text;
  const bool quick = depth == CheckDepth::Whole;
  if (quick && !firstText("PRAGMA quick_check", nullptr, &text)) {
    result = damagedCode(rc) ? FileCheck::Damaged : FileCheck::Unreadable;
  } else if (quick && text != "ok") {
    result = FileCheck::Damaged;
  } else if (!firstText("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", requiredTable, &text)) {
    result = damagedCode(rc) ? FileCheck::Damaged : FileCheck::Unreadable;
  } else if (text.empty()) {
    // An empty or foreign file SQLite reads as a database without the library's tables.
    result = FileCheck::Damaged;
  }
  sqlite3_close_v2(db);
  return result;
}

bool DatabaseManager::createEmptyDatabaseIfNeeds() {
  if (documentsFolder_.empty()) return false;
  mUserDBPath = documentsFolder_ / kUserDatabaseName;
  std::error_code ec;
  // The whole file is checked once, when first opened; later calls (each build asks) only
  // make it again when it went missing.
  if (checked_ && fs::exists(mUserDBPath, ec)) return true;
  if (!checked_) {
    removeInterruptedCopies(documentsFolder_, kUserDatabaseName);
    platform::DamagedFiles::removeInterruptedSaves(carryOverRecordPath());
    readCarryOverRecord();
  }
  checked_ = true;
  const CheckDepth depth = quickCheckDue_ ? CheckDepth::Opening : CheckDepth::Whole;
  switch (checkDatabaseFile(mUserDBPath, "tblSong", depth)) {
    case FileCheck::Sound:
      return carryOverPending(std::nullopt) || replaceDamagedFile();
    case FileCheck::Unreadable:
      // Not known to be damaged (no permission, held by another process): it is kept as it is
      // and every operation fails until it can be read.
      std::fprintf(stderr, "Database %s could not be checked\n", mUserDBPath.c_str());
      return true;
    case FileCheck::Damaged:
      return replaceDamagedFile();
    case FileCheck::Missing:
      break;
  }
  if (!createEmptyDatabase(mUserDBPath)) return false;
  return carryOverPending(std::nullopt) || replaceDamagedFile();
}

DatabaseManager::CarriedOver DatabaseManager::carriedOver() const {
  std::lock_guard<std::mutex> hold(carriedLock_);
  return carried_;
}

bool DatabaseManager::runDeferredCheck() {
  if (!quickCheckDue_.exchange(false) || mUserDBPath.empty()) return false;
  // On a connection of its own and outside the lock: the screens keep reading meanwhile.
  if (checkDatabaseFile(mUserDBPath) != FileCheck::Damaged) return false;
  Guard guard(*this);
  // No statement runs while the file is swapped; every connection sees the new file's identity
  // at its next statement and opens it.
  closeConnection();
  return replaceDamagedFile();
}

void DatabaseManager::removeInterruptedCopies(const fs::path& folder, const std::string& databaseName) {
  // createEmptyDatabase's copies of processes that died mid-copy; a live process's is kept.
  const std::string prefix = databaseName + ".partial-";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string pidText = name.substr(prefix.size());
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(pidText.c_str(), nullptr, 10);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
  }
}

bool DatabaseManager::createEmptyDatabase(const fs::path& path) {
  const fs::path& source = templateFile_;
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(source, ec)) {
    std::fprintf(stderr, "Database template %s not found\n", source.c_str());
    return false;
  }
  if (!isUsableTemplate(source)) {
    std::fprintf(stderr, "Database template %s is not a library database\n", source.c_str());
    return false;
  }
  if (!copyDatabaseFile(source, path, "Database")) return false;
  storeDatabaseVersion(kDatabaseVersion);
  return true;
}

bool DatabaseManager::copyDatabaseFile(const fs::path& source, const fs::path& destination, const char* what) {
  std::error_code ec;
  // Copy beside the destination and rename, so a crash never leaves half a database.
  fs::path partial = destination;
  partial += ".partial-" + std::to_string(::getpid());
  fs::remove(partial, ec);
  if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec)) {
    std::fprintf(stderr, "%s could not be created at %s: %s\n", what, destination.c_str(), ec.message().c_str());
    fs::remove(partial, ec);
    return false;
  }
  // An installed template may be read-only; the live database must be writable.
  fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  // On disk before it takes the name: a power cut after a rename of unflushed data leaves an
  // empty or partly written file under the database's name.
  const int file = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
  const bool flushed = file >= 0 && ::fsync(file) == 0;
  const int flushError = errno;
  if (file >= 0) ::close(file);
  if (!flushed) {
    std::fprintf(stderr, "%s could not be created at %s: %s\n", what, destination.c_str(), std::strerror(flushError));
    fs::remove(partial, ec);
    return false;
  }
  fs::rename(partial, destination, ec);
  if (ec) {
    std::fprintf(stderr, "%s could not be created at %s: %s\n", what, destination.c_str(), ec.message().c_str());
    fs::remove(partial, ec);
    return false;
  }
  // The rename itself durable.
  fs::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return true;
}

void DatabaseManager::storeDatabaseVersion(int64_t version) {
  PreferenceManager::sharedManager().setDBVersion(version);
}

bool DatabaseManager::attachUserInfoDatabase(sqlite3* db) {
  std::error_code ec;
  if (mUserDBPath.empty() || !fs::exists(mUserDBPath, ec)) return false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS userData", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  sqlite3_bind_text(stmt, 1, mUserDBPath.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return true;
}

namespace {

// The indexes the lists' ordered first pages walk (see ovmedia.sql), which databases made by an
// older template lack. A library that cannot take them (read-only, busy) still lists, by sorting.
constexpr const char* kListOrderIndexes[] = {
    "CREATE INDEX IF NOT EXISTS ixSongTitle ON tblSong(title_initial_key, title)",
    "CREATE INDEX IF NOT EXISTS ixAlbumOrder ON tblAlbum(initial_key, name)",
    "CREATE INDEX IF NOT EXISTS ixSongTrackOrder ON tblSong(album_id, track_no, title_initial_key, title)",
    // The favourites are a few of the songs: walking the title index for them reads most rows.
    "CREATE INDEX IF NOT EXISTS ixSongFavoriteTitle ON tblSong(title_initial_key, title) WHERE favorite = 1",
};

}  // namespace

bool DatabaseManager::addListOrderIndexesIfNeeds(sqlite3* db) {
  bool all = true;
  for (const char* sql : kListOrderIndexes) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "Database list index not added: %s\n", message ? message : "");
      all = false;
    }
    sqlite3_free(message);
  }
  return all;
}

bool DatabaseManager::openIfNeeded() {
  // The open transaction lives on this connection: it is kept even if the file was replaced.
  if (db_ && inTransaction()) return true;
  FileIdentity identity;
  if (mUserDBPath.empty() || !fileIdentity(mUserDBPath, &identity)) {
    closeConnection();
    return false;
  }
  if (db_ && identity.device == openedDevice_ && identity.inode == openedInode_) return true;
  closeConnection();
  sqlite3* db = nullptr;
  // Every use of the connection is under `lock`, so SQLite's own mutex is not needed.
  if (sqlite3_open_v2(mUserDBPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "Database could not be opened: %s\n", db ? sqlite3_errmsg(db) : "");
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_busy_timeout(db, static_cast<int>(busyTimeoutMs_.load()));
  // The connection is kept, so its page cache stays warm between lists: room for the indexes
  // and the rows a list reads of a large library. Kept with its prepared statements, and a build's
  // writes batched in transactions, where every statement could run on a connection of its own
  // and commit alone: at 100,000 songs (bench/DatabaseAccessBench.cpp) a first build's 100,000
  // writes took 2,201 s that way against 19.6 s kept and batched (112 times), and reading every
  // song by its id 112.9 s against 8.8 s (13 times), on eight cores under a load of about 40.
  sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  if (!attachUserInfoDatabase(db)) {
    sqlite3_close_v2(db);
    return false;
  }
  addListOrderIndexesIfNeeds(db);
  db_ = db;
  installTrace(db_);
  openedDevice_ = identity.device;
  openedInode_ = identity.inode;
  return true;
}

void DatabaseManager::closeConnection() {
  readers_.clear();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void DatabaseManager::logError(const char*) {
  std::fprintf(stderr, "Database returned error %d: %s\n", sqlite3_errcode(db_),
               sqlite3_errmsg(db_));
  noteFailure(sqlite3_errcode(db_));
}

void DatabaseManager::noteFailure(int code) {
  const int primary = code & 0xff;
  if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) return;
  // A burst of failures while the other program holds on is told once.
  if (lockedTold_.exchange(true)) return;
  platform::Dictionary info;
  info["path"] = mUserDBPath.string();
  // The queued notice keeps its sender alive: no manager made later can have that address
  // before the notice is told.
  platform::MainQueue::async([sender = noticeSender_, info = std::move(info)]() mutable {
    platform::NotificationCenter::defaultCenter().post(DatabaseManagerDatabaseLockedNotification, sender.get(),
                                                       std::move(info));
  });
}

void DatabaseManager::setBusyTimeout(std::chrono::milliseconds timeout) {
  Guard guard(*this);
  busyTimeoutMs_.store(timeout.count());
  const int ms = static_cast<int>(timeout.count());
  if (db_) sqlite3_busy_timeout(db_, ms);
  for (auto& reader : readers_) sqlite3_busy_timeout(reader->db, ms);
}

sqlite3_stmt* DatabaseManager::prepareCached(const std::string& sql) {
  // Nothing for an empty text or only a comment, as for one that fails (logged).
  sqlite3_stmt* stmt = prepareKept(db_, statements_, sql);
  // A statement's first preparation reads the schema, which a held database refuses too.
  if (!stmt) noteFailure(sqlite3_errcode(db_));
  return stmt;
}

bool DatabaseManager::_bindParams(sqlite3_stmt* stmt, const SqlBindTypes& types,
                                  const SqlBindValues& values) {
  if (types.empty()) return true;
  if (sqlite3_reset(stmt) != SQLITE_OK) return false;
  if (values.size() < types.size()) {
    std::fprintf(stderr, "Database bind: %zu values for %zu types\n", values.size(),
                 types.size());
    return false;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const platform::Value& value = values[i];
    const std::string& tag = types[i];
    if (tag == SQLBINDTYPE_TEXT) {
      if (value.isNull()) {
        sqlite3_bind_null(stmt, index);
      } else {
        const std::string text = value.isString() ? value.stringValue() : value.toString();
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
    } else if (tag == SQLBINDTYPE_INT) {
      // The value's 32-bit integer: a wider number keeps only its low 32 bits.
      const auto low = static_cast<uint32_t>(static_cast<uint64_t>(value.toInt()));
      sqlite3_bind_int(stmt, index, static_cast<int32_t>(low));
    } else if (tag == SQLBINDTYPE_LONG) {
      sqlite3_bind_int64(stmt, index, value.toInt());
    } else if (tag == SQLBINDTYPE_DOUBLE) {
      sqlite3_bind_double(stmt, index, value.toDouble());
    } else if (tag == SQLBINDTYPE_BLOB) {
      if (value.isData()) {
        const platform::Data& bytes = value.dataValue();
        sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
      } else if (value.isString()) {
        const std::string& bytes = value.stringValue();
        sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(stmt, index);
      }
    }
    // Any other tag binds nothing; its parameter number is used up all the same.
  }
  return true;
}

int64_t DatabaseManager::_executeUpdateCommon(const std::string& sql, const SqlBindTypes& types,
                                              const SqlBindValues& values, bool getRowID) {
  Guard guard(*this);
  if (!openIfNeeded()) return -1;
  sqlite3_stmt* stmt = prepareCached(sql);
  if (!stmt) return -1;
  StatementReset reset{stmt};
  if (!_bindParams(stmt, types, values)) return -1;
  // The connection outlives the call, so the last row id is cleared first: a statement that
  // inserts nothing then answers 0, as on a fresh connection.
  sqlite3_set_last_insert_rowid(db_, 0);
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    logError("step");
    return -1;
  }
  noteSuccess();
  return getRowID ? sqlite3_last_insert_rowid(db_) : sqlite3_changes64(db_);
}

int64_t DatabaseManager::executeUpdate(const std::string& sql) {
  return _executeUpdateCommon(sql, {}, {}, false);
}

int64_t DatabaseManager::executeUpdate(const std::string& sql, const SqlBindTypes& types,
                                       const SqlBindValues& values) {
  return _executeUpdateCommon(sql, types, values, false);
}

int64_t DatabaseManager::executeUpdateGetIdentity(const std::string& sql,
                                                  const SqlBindTypes& types,
                                                  const SqlBindValues& values) {
  return _executeUpdateCommon(sql, types, values, true);
}

bool DatabaseManager::inTransaction() const {
  return transactionThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool DatabaseManager::executeUpdatesInTransaction(const std::vector<SqlUpdate>& updates) {
  Guard guard(*this);
  if (!openIfNeeded()) return false;
  // Inside a transaction of executeInTransaction the updates are a savepoint of it.
  const bool nested = inTransaction();
  // A deferred BEGIN: the live file is also attached as userData, and an immediate one would
  // ask the write lock of both names of the one file, which always conflict.
  if (sqlite3_exec(db_, nested ? "SAVEPOINT updates" : "BEGIN", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    logError("begin");
    return false;
  }
  bool ok = true;
  for (const SqlUpdate& update : updates) {
    sqlite3_stmt* stmt = prepareCached(update.sql);
    if (!stmt) {
      ok = false;
      break;
    }
    StatementReset reset{stmt};
    if (!_bindParams(stmt, update.types, update.values) || sqlite3_step(stmt) != SQLITE_DONE) {
      logError("step");
      ok = false;
      break;
    }
  }
  if (ok && sqlite3_exec(db_, nested ? "RELEASE updates" : "COMMIT", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
    logError("commit");
    ok = false;
  }
  if (!ok)
    sqlite3_exec(db_, nested ? "ROLLBACK TO updates; RELEASE updates" : "ROLLBACK", nullptr,
                 nullptr, nullptr);
  return ok;
}

bool DatabaseManager::executeInTransaction(const std::function<bool()>& body) {
  if (inTransaction()) return body();
  std::unique_lock<std::mutex> guard(lock);
  if (!openIfNeeded()) return false;
  // Deferred, as in executeUpdatesInTransaction.
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    logError("begin");
    return false;
  }
  transactionThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  bool committed = false;
  // Leaves the transaction however `body` ends; an exception rolls it back and passes on.
  struct Leave {
    DatabaseManager& self;
    bool& committed;
    ~Leave() {
      if (!committed) sqlite3_exec(self.db_, "ROLLBACK", nullptr, nullptr, nullptr);
      self.transactionThread_.store(std::thread::id(), std::memory_order_relaxed);
    }
  } leave{*this, committed};
  if (!body()) return false;
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    logError("commit");
    return false;
  }
  committed = true;
  return true;
}

DatabaseRows DatabaseManager::selectLocked(const std::string& sql, const SqlBindTypes& types,
                                           const SqlBindValues& values,
                                           const DatabaseRowFactory& resultClass) {
  DatabaseRows rows;
  if (!openIfNeeded()) return rows;
  sqlite3_stmt* stmt = prepareCached(sql);
  if (!stmt) return rows;
  StatementReset reset{stmt};
  if (!_bindParams(stmt, types, values)) return rows;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      std::shared_ptr<DatabaseObjectRoot> row = resultClass();
      if (!row) continue;
      row->updateFromDataRow(stmt);
      rows.push_back(std::move(row));
    } else {
      if (rc != SQLITE_DONE) logError("step");
      else noteSuccess();
      break;
    }
  }
  return rows;
}

DatabaseRows DatabaseManager::executeSelect(const std::string& sql,
                                            const DatabaseRowFactory& resultClass) {
  if (sideScope()) return sideSelect(sql, {}, {}, resultClass);
  Guard guard(*this);
  return selectLocked(sql, {}, {}, resultClass);
}

DatabaseRows DatabaseManager::executeSelect(const std::string& sql, const SqlBindTypes& types,
                                            const SqlBindValues& values,
                                            const DatabaseRowFactory& resultClass) {
  if (sideScope()) return sideSelect(sql, types, values, resultClass);
  Guard guard(*this);
  return selectLocked(sql, types, values, resultClass);
}

bool DatabaseManager::executeSelect(const std::string& sql,
                                    const std::function<void(sqlite3_stmt*)>& resultBlock) {
  return executeSelect(sql, {}, {}, resultBlock);
}

bool DatabaseManager::executeSelect(const std::string& sql, const SqlBindTypes& types,
                                    const SqlBindValues& values,
                                    const std::function<void(sqlite3_stmt*)>& resultBlock) {
  if (sideScope()) return sideSelect(sql, types, values, resultBlock);
  Guard guard(*this);
  if (!openIfNeeded()) return false;
  sqlite3_stmt* stmt = prepareCached(sql);
  if (!stmt) return false;
  StatementReset reset{stmt};
  if (!_bindParams(stmt, types, values)) return false;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      resultBlock(stmt);
    } else if (rc == SQLITE_DONE) {
      noteSuccess();
      return true;
    } else {
      logError("step");
      return false;
    }
  }
}

size_t DatabaseManager::parallelReaders() {
  // The cores this process may run on: a process held to a few cores (taskset, a cgroup's
  // cpuset) that started a reader per core of the machine would have them take turns.
  size_t cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    cores = static_cast<size_t>(CPU_COUNT(&allowed));
  return std::clamp<size_t>(cores, 1, kMaxParallelReaders);
}

bool DatabaseManager::openReaders(size_t count) {
  while (readers_.size() < count) {
    auto reader = std::make_unique<Reader>();
    if (sqlite3_open_v2(mUserDBPath.c_str(), &reader->db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "Database could not be opened for reading: %s\n",
                   reader->db ? sqlite3_errmsg(reader->db) : "");
      return false;
    }
    sqlite3_busy_timeout(reader->db, static_cast<int>(busyTimeoutMs_.load()));
    sqlite3_exec(reader->db, ("PRAGMA cache_size = -" + std::to_string(kReaderCacheKiB)).c_str(),
                 nullptr, nullptr, nullptr);
    installTrace(reader->db);
    readers_.push_back(std::move(reader));
  }
  return true;
}

bool DatabaseManager::runSelect(sqlite3* db, sqlite3_stmt* stmt, const ParallelSelect& select) {
  StatementReset reset{stmt};
  if (!_bindParams(stmt, select.types, select.values))
    return false;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      select.resultBlock(stmt);
    } else if (rc == SQLITE_DONE) {
      return true;
    } else {
      std::fprintf(stderr, "Database returned error %d: %s\n", sqlite3_errcode(db),
                   sqlite3_errmsg(db));
      noteFailure(sqlite3_errcode(db));
      return false;
    }
  }
}

bool DatabaseManager::executeSelectsInParallel(
    const std::vector<std::vector<ParallelSelect>>& phases) {
  if (sideScope()) {
    // One after another on the scope's thread: each ends before a later one starts, which is
    // all a select's `finished` may wait for.
    bool ok = true;
    for (const auto& phase : phases)
      for (const ParallelSelect& select : phase) {
        const bool ran = ok && sideSelect(select.sql, select.types, select.values, select.resultBlock);
        if (select.finished) select.finished(ran);
        ok = ran;
      }
    return ok;
  }
  Guard guard(*this);
  if (!openIfNeeded()) return false;
  size_t widest = 0;
  for (const auto& phase : phases) widest = std::max(widest, phase.size());
  const size_t workers = std::min(widest, parallelReaders());
  if (workers == 0) return true;
  if (!openReaders(workers)) return false;
  for (const auto& phase : phases) {
    std::atomic<bool> ok{true};
    // Each worker takes the next select not yet taken and runs it on its own reader, so that
    // a worker held up (by the scheduler, or by a long select) leaves the rest to the others.
    std::atomic<size_t> next{0};
    const auto work = [&](size_t w) {
      Reader& reader = *readers_[w];
      // Every select taken is finished by the worker that took it, run or not, so that one
      // waiting in `finished` for an earlier select is never left waiting.
      for (size_t i = next++; i < phase.size(); i = next++) {
        bool ran = false;
        if (ok) {
          try {
            sqlite3_stmt* stmt = prepareKept(reader.db, reader.statements, phase[i].sql);
            if (!stmt) noteFailure(sqlite3_errcode(reader.db));
            ran = stmt && runSelect(reader.db, stmt, phase[i]);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "Database parallel read failed: %s\n", e.what());
          }
          if (!ran) ok = false;
        }
        if (phase[i].finished) {
          try {
            phase[i].finished(ran);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "Database parallel read failed: %s\n", e.what());
            ok = false;
          }
        }
      }
    };
    std::vector<std::thread> threads;
    const size_t used = std::min(workers, phase.size());
    try {
      for (size_t w = 1; w < used; ++w) threads.emplace_back(work, w);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "Database parallel read: no thread: %s\n", e.what());
      ok = false;
    }
    work(0);
    for (auto& thread : threads) thread.join();
    if (!ok) return false;
  }
  noteSuccess();
  return true;
}

void DatabaseManager::setStatementTrace(std::function<void(const std::string&)> trace) {
  Guard guard(*this);
  trace_ = std::move(trace);
  if (db_) installTrace(db_);
  for (auto& reader : readers_) installTrace(reader->db);
  std::lock_guard<std::mutex> side(sideLock_);
  for (auto& reader : sideReaders_) installTrace(reader->db);
}

void DatabaseManager::installTrace(sqlite3* db) {
  if (trace_) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, this);
  else sqlite3_trace_v2(db, 0, nullptr, nullptr);
}

int DatabaseManager::traceStatement(unsigned, void* context, void* statement, void*) noexcept {
  auto* self = static_cast<DatabaseManager*>(context);
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql && self->trace_) {
    try {
      self->trace_(sql);
    } catch (...) {
    }
  }
  sqlite3_free(sql);
  return 0;
}

int64_t DatabaseManager::executeSelectCount(const std::string& sql) {
  if (sideScope()) {
    int64_t count = -1;
    if (!sideSelect(sql, {}, {}, [&](sqlite3_stmt* stmt) {
          if (count < 0) count = sqlite3_column_int64(stmt, 0);
        }))
      return -1;
    return count;
  }
  Guard guard(*this);
  if (!openIfNeeded()) return -1;
  sqlite3_stmt* stmt = prepareCached(sql);
  if (!stmt) return -1;
  StatementReset reset{stmt};
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    noteSuccess();
    return sqlite3_column_int64(stmt, 0);
  }
  if (rc != SQLITE_DONE) logError("step");
  return -1;
}

bool DatabaseManager::executeDeleteData(const std::string& sql) {
  Guard guard(*this);
  if (!openIfNeeded()) return false;
  sqlite3_stmt* stmt = prepareCached(sql);
  if (!stmt) return false;
  StatementReset reset{stmt};
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) logError("step");
  return rc == SQLITE_DONE;
}

bool DatabaseManager::executeMultipleUpdate(const fs::path& databasePath,
                                            const std::vector<std::string>& sqls) {
  Guard guard(*this);
  // The live database runs on the kept connection; any other file on one of its own.
  sqlite3* db = nullptr;
  bool own = false;
  if (databasePath == mUserDBPath) {
    if (!openIfNeeded()) return false;
    db = db_;
  } else {
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db);
      return false;
    }
    sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
    own = true;
  }
  for (const std::string& sql : sqls) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK ||
        !stmt) {
      sqlite3_finalize(stmt);
      continue;
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
      std::fprintf(stderr, "Database returned error %d: %s\n", sqlite3_errcode(db),
                   sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
  }
  if (own) sqlite3_close_v2(db);
  return true;
}

bool DatabaseManager::executeUserMultipleUpdate(const std::vector<std::string>& sqls) {
  return executeMultipleUpdate(mUserDBPath, sqls);
}

// ---- side reads ----------------------------------------------------------------------------------

namespace {

thread_local DatabaseManager::SideReadScope* tSideScope = nullptr;

// SQLite steps a statement this many virtual-machine instructions between two looks at `stop`:
// a few microseconds of work.
constexpr int kSideStopCheckSteps = 1000;

int sideProgress(void*) noexcept {
  const auto* scope = tSideScope;
  try {
    return scope && scope->stopped() ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace

DatabaseManager::SideReadScope::SideReadScope(std::function<bool()> stop)
    : stop_(std::move(stop)), outer_(tSideScope) {
  tSideScope = this;
}

DatabaseManager::SideReadScope::~SideReadScope() { tSideScope = outer_; }

bool DatabaseManager::SideReadScope::stopped() const { return stop_ && stop_(); }

DatabaseManager::SideReadScope* DatabaseManager::sideScope() { return tSideScope; }

std::unique_ptr<DatabaseManager::Reader> DatabaseManager::takeSideReader() {
  FileIdentity identity;
  if (mUserDBPath.empty() || !fileIdentity(mUserDBPath, &identity)) return nullptr;
  {
    std::lock_guard<std::mutex> guard(sideLock_);
    while (!sideReaders_.empty()) {
      std::unique_ptr<Reader> reader = std::move(sideReaders_.back());
      sideReaders_.pop_back();
      // A connection to a file since replaced is closed.
      if (reader->identity.device == identity.device && reader->identity.inode == identity.inode) return reader;
    }
  }
  auto reader = std::make_unique<Reader>();
  if (sqlite3_open_v2(mUserDBPath.c_str(), &reader->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "Database could not be opened for reading: %s\n", reader->db ? sqlite3_errmsg(reader->db) : "");
    return nullptr;
  }
  reader->identity = identity;
  sqlite3_busy_timeout(reader->db, static_cast<int>(busyTimeoutMs_.load()));
  // Kept between searches, so the pages a search reads stay warm for the next key's.
  sqlite3_exec(reader->db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  sqlite3_progress_handler(reader->db, kSideStopCheckSteps, sideProgress, nullptr);
  installTrace(reader->db);
  return reader;
}

void DatabaseManager::giveBackSideReader(std::unique_ptr<Reader> reader) {
  if (!reader) return;
  std::lock_guard<std::mutex> guard(sideLock_);
  sideReaders_.push_back(std::move(reader));
}

bool DatabaseManager::sideSelect(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
                                 const std::function<void(sqlite3_stmt*)>& resultBlock) {
  if (tSideScope->stopped()) return false;
  std::unique_ptr<Reader> reader = takeSideReader();
  if (!reader) return false;
  bool ran = false;
  if (sqlite3_stmt* stmt = prepareKept(reader->db, reader->statements, sql)) {
    StatementReset reset{stmt};
    if (_bindParams(stmt, types, values)) {
      for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
          resultBlock(stmt);
          continue;
        }
        ran = rc == SQLITE_DONE;
        // An interrupted select was asked to stop: no fault to tell.
        if (!ran && rc != SQLITE_INTERRUPT) {
          std::fprintf(stderr, "Database returned error %d: %s\n", sqlite3_errcode(reader->db),
                       sqlite3_errmsg(reader->db));
          noteFailure(sqlite3_errcode(reader->db));
        }
        break;
      }
    }
  }
  giveBackSideReader(std::move(reader));
  return ran;
}

DatabaseRows DatabaseManager::sideSelect(const std::string& sql, const SqlBindTypes& types,
                                         const SqlBindValues& values, const DatabaseRowFactory& resultClass) {
  DatabaseRows rows;
  sideSelect(sql, types, values, [&](sqlite3_stmt* stmt) {
    std::shared_ptr<DatabaseObjectRoot> row = resultClass();
    if (!row) return;
    row->updateFromDataRow(stmt);
    rows.push_back(std::move(row));
  });
  return rows;
}
