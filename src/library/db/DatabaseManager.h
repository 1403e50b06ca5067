// The one access path to the library database, the SQLite file Documents/".ovmedia.db" that
// holds the imported-file library. It creates the file from the "ovmedia.db" template on first
// start and runs every statement under one process-wide lock, binding every value by type tag.
// One connection is kept open with a cache of prepared statements; a database held by another
// process is waited for at most kBusyTimeout, then the operation fails, logs one line and tells
// the user once. Long whole-library reads may be spread over a few read-only connections that
// run side by side; they read the file through system calls, never through a mapping, so a
// file cut short under them ends the read in an error rather than a bus error.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/db/DatabaseObjectRoot.h"
#include "platform/Value.h"

// Bind-type tags: the i-th tag binds the i-th value to parameter i+1.
inline constexpr std::string_view SQLBINDTYPE_TEXT = "SQLBINDTYPE_TEXT";      // UTF-8; null → NULL
inline constexpr std::string_view SQLBINDTYPE_INT = "SQLBINDTYPE_INT";        // low 32 bits
inline constexpr std::string_view SQLBINDTYPE_LONG = "SQLBINDTYPE_LONG";      // 64 bits
inline constexpr std::string_view SQLBINDTYPE_DOUBLE = "SQLBINDTYPE_DOUBLE";  // real
inline constexpr std::string_view SQLBINDTYPE_BLOB = "SQLBINDTYPE_BLOB";      // bytes; null → NULL

// The tags as the strings a statement's type list holds.
namespace sqlbind {
inline const std::string kText(SQLBINDTYPE_TEXT), kInt(SQLBINDTYPE_INT), kLong(SQLBINDTYPE_LONG);
}  // namespace sqlbind

// Posted on the main queue when an operation failed because another program holds the
// database (SQLite's busy or locked answer), once until an operation succeeds again; the
// object is the manager's noticeSender(), userInfo "path" the database file.
inline constexpr const char* DatabaseManagerDatabaseLockedNotification = "DatabaseManagerDatabaseLockedNotification";

using SqlBindTypes = std::vector<std::string>;
using SqlBindValues = platform::Array;
// One statement of a transaction: its text and bound values.
struct SqlUpdate {
  std::string sql;
  SqlBindTypes types;
  SqlBindValues values;
};
using DatabaseRows = std::vector<std::shared_ptr<DatabaseObjectRoot>>;
// Makes the row object for one result row.
using DatabaseRowFactory = std::function<std::shared_ptr<DatabaseObjectRoot>()>;
// One statement of a parallel read: its block sees each row, on the thread that runs it;
// then `finished`, when given, is told on that thread whether the select ran to completion
// (false too when it did not run at all because another one failed).
struct ParallelSelect {
  std::string sql;
  SqlBindTypes types;
  SqlBindValues values;
  std::function<void(sqlite3_stmt*)> resultBlock;
  std::function<void(bool ran)> finished = {};
};

class DatabaseManager {
 public:
  static constexpr int64_t kDatabaseVersion = 100;
  static constexpr std::chrono::milliseconds kBusyTimeout{3000};
  static constexpr const char* kUserDatabaseName = ".ovmedia.db";
  static constexpr const char* kTemplateName = "ovmedia.db";

  // The process's instance, made on first use.
  static DatabaseManager& sharedManager();
  // Makes the next sharedManager() leave SQLite's quick check, which reads the whole file, out
  // of its check at open until runDeferredCheck(): the program's window comes up without
  // waiting for it. Only before sharedManager() is first used.
  static void deferQuickCheckOfSharedManager();

  // Creates the live database in Documents from the template when it is missing.
  DatabaseManager();
  // The same over a given Documents folder and template (an empty folder: none is known);
  // with `deferQuickCheck` the check at open leaves SQLite's quick check to runDeferredCheck().
  DatabaseManager(std::filesystem::path documentsFolder, std::filesystem::path templateFile,
                  bool deferQuickCheck = false);
  ~DatabaseManager();
  DatabaseManager(const DatabaseManager&) = delete;
  DatabaseManager& operator=(const DatabaseManager&) = delete;

  // How a carry-over from a damaged file ended: what could be read was written; the fresh file
  // could not take it (a full disk, a failed write: nothing was written, and the next start
  // tries again); or an earlier start had written it already (or it held nothing to carry).
  enum class CarryOutcome { Carried, Failed, AlreadyCarried };
  // What a rebuild after damage carried over from the files set aside (carryOverFromDamaged);
  // for a start that carried from several, their sum.
  struct CarriedOver {
    size_t playlists = 0;
    size_t members = 0;
    size_t favorites = 0;
    CarryOutcome outcome = CarryOutcome::Carried;
    // Failed because SQLite found the library written into malformed: it is damaged, not full.
    bool libraryDamaged = false;
  };
  // The record beside the library, "<database>.carry-over", naming the files set aside whose
  // playlists and favourites are still to be carried over: a property list whose "SetAside" names
  // the oldest of them (all that older versions write and read) and whose "Pending" lists them
  // all. Written (flushed) before a damaged file moves, a name leaves it once its carry-over
  // committed; each start carries while it names a file. Its "Found" lists those of them found
  // by looking through the folder, which an older version may have carried without noting it;
  // its "Version" (2) says "Found" is whole. A record of no version and no "Found" was written by
  // a version that noted no such thing: every file it names is taken as found by looking.
  // A record that is no regular file, is larger than kMaxCarryOverRecordBytes or does not read is
  // set aside (platform::DamagedFiles);
  // then, and when it names a file that is missing or no library, the files set aside beside the
  // library are looked through for those not carried yet.
  static constexpr const char* kCarryOverRecordSuffix = ".carry-over";
  static constexpr uint64_t kMaxCarryOverRecordBytes = 64 * 1024;
  // The userInfo of the damaged-file record (platform::DamagedFiles) a carry-over adds: whether
  // it was written (bool), whether it was left from an earlier start (bool), and the counts.
  static constexpr const char* kCarriedKey = "carried";
  static constexpr const char* kCarriedLaterKey = "later";
  static constexpr const char* kCarriedPlaylistsKey = "playlists";
  static constexpr const char* kCarriedMembersKey = "members";
  static constexpr const char* kCarriedFavoritesKey = "favorites";
  // Set (bool) when a file a pending carry-over named is there but does not read as a library:
  // what it holds cannot be carried, and the user is told which file keeps it.
  static constexpr const char* kCarryUnreadableKey = "unreadable";

  // True when Documents/".ovmedia.db" exists or was made from the template. A damaged file
  // (not a database, failing SQLite's quick check, or without the library's tables) is moved
  // aside under a dated name (platform::DamagedFiles) and a fresh one made from the template,
  // into which its playlists and favourites are carried; the damaged-file record is made once
  // the carry-over ended, its userInfo saying how. A carry-over that did not commit (the
  // process killed, a full disk) is done at the next start, and told then, even when that start
  // finds the library damaged again: every pending one is carried, the newest first. A library
  // that passed the check at its opening but is found malformed as a pending carry-over is
  // written into it is damaged as well, and handled so at once.
  bool createEmptyDatabaseIfNeeds();
  // True when this manager replaced a damaged file with a fresh, empty one: the library must
  // be built again from its folder.
  bool rebuiltAfterDamage() const { return rebuiltAfterDamage_.load(); }
  // What the last rebuild after damage carried over from the file set aside.
  CarriedOver carriedOver() const;
  enum class FileCheck { Missing, Sound, Damaged, Unreadable };
  // Whole: SQLite's quick check too; Opening: the file opens, its header reads and it holds the
  // table, which finds a file that is no database or not the library's but not damage deeper in.
  enum class CheckDepth { Whole, Opening };
  // What the file at `path` is as a database holding `requiredTable` (the library's song table
  // unless told); Unreadable when it could not be told (no permission, held by another
  // process), which is never taken for damage.
  static FileCheck checkDatabaseFile(const std::filesystem::path& path, const char* requiredTable = "tblSong",
                                     CheckDepth depth = CheckDepth::Whole);
  // The quick check the open left out, if it did (else nothing, false): a damaged file is then
  // handled as at open (set aside, a fresh one from the template, rebuiltAfterDamage()) and
  // every connection opens the new file at its next statement. It reads the whole file outside
  // the lock, so it belongs on a worker; once per manager. True when it replaced the file: the
  // library must be built again.
  bool runDeferredCheck();
  // Removes the template copies ("<databaseName>.partial-<pid>") in `folder` that processes
  // which died mid-copy left; a live process's copy is kept.
  static void removeInterruptedCopies(const std::filesystem::path& folder, const std::string& databaseName);
  // Copies the template to `path` (whole or not at all); stores the database version on success.
  bool createEmptyDatabase(const std::filesystem::path& path);
  // Carries what still reads in a damaged library file set aside as `damaged` into the fresh
  // one at `fresh`, in one transaction: the playlists and their members, and the favourites,
  // kept in tblCarriedFavorite until the rebuild inserts their songs again (a trigger marks each
  // as it comes). Each table is read in row order, past its damaged pages: only the rows on
  // them are lost; a favourite whose row is on a damaged page is still found through the song
  // table's indexes (the favourites' and the paths'), which hold its mark and its path. The
  // transaction notes the file's name (tblCarriedOverFrom), with the names the damaged file had
  // noted, so a file is carried once. Only what the library lacks is written: a playlist it holds
  // already (by name and date added) gets the members it lacks, after its own, and a favourite
  // it holds is not carried again; only that is counted. With `checkCarried` (a file an earlier
  // start may have carried without noting it, as older versions did) a file whose playlists the
  // library holds already, even one, or which has no playlist and no favourite the library
  // lacks, is only noted. Nothing here fails the rebuild.
  static CarriedOver carryOverFromDamaged(const std::filesystem::path& damaged, const std::filesystem::path& fresh,
                                          bool checkCarried = false);
  // Called when a fresh file has taken the name of a damaged one (or, at a start that finds a
  // carry-over pending, before it is carried), before anything is carried into it: tests stop
  // the process there. An empty function removes it.
  static void setFreshFileHook(std::function<void()> hook);
  // Copies `source` to `destination` whole or not at all (a copy beside it, flushed to disk,
  // then a rename, itself flushed) and makes it writable; `what` names the database in the
  // messages.
  static bool copyDatabaseFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const char* what);
  // A hook kept in the start-up sequence; does nothing.
  void createUserInfoDatabaseIfNeeds() {}
  // Attaches the live file as schema userData (the path is bound, never quoted into SQL).
  bool attachUserInfoDatabase(sqlite3* db);

  // The template the live database is copied from: the resources folder's "ovmedia.db", else
  // the one generated into the build folder.
  static std::filesystem::path templatePath();
  // Whether a file can serve as the template: a database that holds the library's tables (a
  // stray empty file or any other database would give every new library no tables).
  static bool isUsableTemplate(const std::filesystem::path& file);
  const std::filesystem::path& userDBPath() const { return mUserDBPath; }

  // Runs each statement in order, skipping those that fail; true when the database opened.
  bool executeMultipleUpdate(const std::filesystem::path& databasePath,
                             const std::vector<std::string>& sqls);
  bool executeUserMultipleUpdate(const std::vector<std::string>& sqls);

  // Runs `body` as one transaction: this thread keeps the database lock from BEGIN to COMMIT,
  // so every statement `body` runs on this thread (through any table manager over this
  // database) joins it and no other thread's statement comes in between. Commits when `body`
  // returns true; rolls back when it returns false or throws (the exception passes on). A call
  // made inside `body` joins the transaction it runs in; parallel reads inside it see the
  // database as it was before. True when it committed.
  bool executeInTransaction(const std::function<bool()>& body);

  // Rows changed, or -1.
  int64_t executeUpdate(const std::string& sql);
  int64_t executeUpdate(const std::string& sql, const SqlBindTypes& types,
                        const SqlBindValues& values);
  // Id of the row the statement inserted, 0 when it inserted none, or -1.
  int64_t executeUpdateGetIdentity(const std::string& sql, const SqlBindTypes& types,
                                   const SqlBindValues& values);

  // Runs the statements in order in one transaction: all of them, or none when one fails
  // (logged). True when the transaction committed.
  bool executeUpdatesInTransaction(const std::vector<SqlUpdate>& updates);

  // One new row object per result row, in order (every row counts, whatever its
  // updateFromDataRow answers); the rows read so far when a step fails.
  DatabaseRows executeSelect(const std::string& sql, const DatabaseRowFactory& resultClass);
  DatabaseRows executeSelect(const std::string& sql, const SqlBindTypes& types,
                             const SqlBindValues& values, const DatabaseRowFactory& resultClass);
  template <class Row>
  std::vector<std::shared_ptr<Row>> executeSelectRows(const std::string& sql,
                                                      const SqlBindTypes& types = {},
                                                      const SqlBindValues& values = {});

  // Calls `resultBlock` with the statement on each row, under the database lock: the block must
  // not call the database again. False when the statement could not run.
  bool executeSelect(const std::string& sql,
                     const std::function<void(sqlite3_stmt*)>& resultBlock);
  bool executeSelect(const std::string& sql, const SqlBindTypes& types,
                     const SqlBindValues& values,
                     const std::function<void(sqlite3_stmt*)>& resultBlock);
  // Runs each phase's selects side by side, each phase after the one before, on read-only
  // connections of their own, all under the database lock: no write of this process comes in
  // between. Up to parallelReaders() workers take the selects in the order given, each the
  // next one left, so list long selects first; a select's `finished` may wait for ones listed
  // before it, never for later ones. The blocks run on worker threads and must not call the
  // database. False (logged) when a select could not run to completion.
  bool executeSelectsInParallel(const std::vector<std::vector<ParallelSelect>>& phases);
  // How many connections a parallel read spreads over.
  static size_t parallelReaders();

  // How long an operation waits for a database another program holds (kBusyTimeout unless
  // told).
  void setBusyTimeout(std::chrono::milliseconds timeout);
  // The object of the notices this manager posts. Not the manager's address: a notice still
  // queued when its manager goes would be taken for one of a manager made later at that address.
  // This block lives as long as the manager and each of its notices still queued.
  const void* noticeSender() const { return noticeSender_.get(); }

  // Sees the expanded text of every statement that starts on any connection (for measuring
  // against the sqlite3 tool); called on the thread that runs it. An empty function removes it.
  void setStatementTrace(std::function<void(const std::string& sql)> trace);

  // Column 0 of the first row as an integer; -1 on failure or when there is no row.
  int64_t executeSelectCount(const std::string& sql);

  // While one lives on a thread, that thread's selects (the row and block forms of
  // executeSelect, executeSelectCount, and executeSelectsInParallel's, one after another, on
  // any manager) run on read-only connections kept for them, outside the lock the other
  // operations take, so a long search neither waits for nor holds up the main thread's reads. `stop` is asked before each select and every few
  // thousand steps of one; once it answers true the select ends as a failed one (no more rows,
  // nothing logged) and the connection serves the next select as before. Several threads may
  // hold scopes at once: each select takes a connection no other select is using.
  class SideReadScope {
   public:
    explicit SideReadScope(std::function<bool()> stop);
    ~SideReadScope();
    SideReadScope(const SideReadScope&) = delete;
    SideReadScope& operator=(const SideReadScope&) = delete;
    // Whether `stop` answers true now.
    bool stopped() const;

   private:
    std::function<bool()> stop_;
    SideReadScope* outer_;
  };
  // True when the statement ran to completion.
  bool executeDeleteData(const std::string& sql);

 private:
  class Guard;
  struct StatementReset;
  // Whether the calling thread runs a transaction of executeInTransaction.
  bool inTransaction() const;
  struct Reader;
  bool openIfNeeded();
  // Adds the list-order indexes an older database lacks; true when all of them exist.
  static bool addListOrderIndexesIfNeeds(sqlite3* db);
  bool openReaders(size_t count);
  void installTrace(sqlite3* db);
  static int traceStatement(unsigned type, void* context, void* statement, void*) noexcept;
  bool runSelect(sqlite3* db, sqlite3_stmt* stmt, const ParallelSelect& select);
  void closeConnection();
  sqlite3_stmt* prepareCached(const std::string& sql);
  bool _bindParams(sqlite3_stmt* stmt, const SqlBindTypes& types, const SqlBindValues& values);
  int64_t _executeUpdateCommon(const std::string& sql, const SqlBindTypes& types,
                               const SqlBindValues& values, bool getRowID);
  DatabaseRows selectLocked(const std::string& sql, const SqlBindTypes& types,
                            const SqlBindValues& values, const DatabaseRowFactory& resultClass);
  void logError(const char* operation);
  // What an operation's SQLite result code tells: a database held by another program is told
  // once (DatabaseManagerDatabaseLockedNotification) until an operation succeeds again.
  void noteFailure(int code);
  void noteSuccess() { lockedTold_.store(false, std::memory_order_relaxed); }
  static void storeDatabaseVersion(int64_t version);
  // Moves the damaged live file aside and makes a fresh one, carrying over what reads in it and
  // in every file whose carry-over is pending.
  bool replaceDamagedFile();
  std::filesystem::path carryOverRecordPath() const;
  // Reads the record into pendingCarryOvers_: the files it names that are libraries, and, when it
  // could not be read (it is then set aside) or names a file that is missing or no library, the
  // libraries set aside beside the live file; writes it again when that changed what it names.
  void readCarryOverRecord();
  // Writes pendingCarryOvers_ to the record, or removes the record when none is left.
  bool writeCarryOverRecord() const;
  // Carries every pending file into the live one, the newest first, each name leaving the
  // record once its carry-over committed, and records each for the notice (`setAsideNow`, the
  // file this start set aside, as damaged now; the others as left from an earlier start, when
  // they brought anything). False, with nothing told, when the live library was found damaged
  // as it was written (without `setAsideNow`): the caller sets it aside.
  bool carryOverPending(const std::optional<std::filesystem::path>& setAsideNow);
  static platform::Dictionary carriedUserInfo(const CarriedOver& carried, bool later);

  std::filesystem::path documentsFolder_;
  std::filesystem::path templateFile_;
  std::filesystem::path mUserDBPath;
  std::mutex lock;
  // The thread that runs executeInTransaction's transaction, holding `lock` throughout.
  std::atomic<std::thread::id> transactionThread_{};
  sqlite3* db_ = nullptr;
  uint64_t openedDevice_ = 0;  // identity of the file db_ has open
  uint64_t openedInode_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::vector<std::unique_ptr<Reader>> readers_;  // read-only, for parallel reads
  // Side reads: the thread's scope, a connection for one select, and the select's run on it.
  static SideReadScope* sideScope();
  std::unique_ptr<Reader> takeSideReader();
  void giveBackSideReader(std::unique_ptr<Reader> reader);
  DatabaseRows sideSelect(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
                          const DatabaseRowFactory& resultClass);
  bool sideSelect(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
                  const std::function<void(sqlite3_stmt*)>& resultBlock);
  std::mutex sideLock_;
  std::vector<std::unique_ptr<Reader>> sideReaders_;  // idle side-read connections
  std::function<void(const std::string&)> trace_;
  std::atomic<bool> lockedTold_{false};
  struct NoticeSender {};
  std::shared_ptr<const NoticeSender> noticeSender_ = std::make_shared<const NoticeSender>();
  std::atomic<int64_t> busyTimeoutMs_{kBusyTimeout.count()};
  std::atomic<bool> rebuiltAfterDamage_{false};
  mutable std::mutex carriedLock_;
  CarriedOver carried_;
  // The names of the files set aside whose carry-over is pending, oldest first, as the record
  // holds them.
  std::vector<std::string> pendingCarryOvers_;
  // Those of them found by looking through the folder, not noted before they moved.
  std::unordered_set<std::string> foundByLooking_;
  bool checked_ = false;
  std::atomic<bool> quickCheckDue_{false};
};

template <class Row>
std::vector<std::shared_ptr<Row>> DatabaseManager::executeSelectRows(const std::string& sql,
                                                                     const SqlBindTypes& types,
                                                                     const SqlBindValues& values) {
  DatabaseRows rows = executeSelect(sql, types, values,
                                    [] { return std::make_shared<Row>(); });
  std::vector<std::shared_ptr<Row>> typed;
  typed.reserve(rows.size());
  for (auto& row : rows) typed.push_back(std::static_pointer_cast<Row>(row));
  return typed;
}
