/*
 * Keeps one SQLite file in place and runs the quick functions' SQL on it. The constructor settles
 * the file first; the connection opens at the first statement that needs it and then stays open.
 * Calls that run statements on that connection take the recursive lock, open it if necessary,
 * prepare the text, bind values by their type tags and step. Writes that belong together go
 * through one transaction, whose depth counter lets calls made inside it join instead of beginning
 * a second one.
 */
#include "extras/quick/db/QFDatabaseManager.h"

#include <unistd.h>

#include <cstdio>

#include "library/prefs/PreferenceManager.h"
#include "platform/DamagedFiles.h"
#include "platform/Paths.h"

// The template this build made (a generated source of the extras').
extern const char kOrvaloQuickDatabaseTemplate[];

namespace fs = std::filesystem;

namespace {

// Finalizes a statement however the block that prepared it ends.
struct QFStatement {
  // Null until a prepare succeeds; sqlite3_finalize accepts null, so the early returns after a
  // failed prepare need no cleanup of their own. Copying is ruled out because two owners would
  // finalize the same statement twice.
  sqlite3_stmt* stmt = nullptr;
  QFStatement() = default;
  QFStatement(const QFStatement&) = delete;
  QFStatement& operator=(const QFStatement&) = delete;
  ~QFStatement() { sqlite3_finalize(stmt); }
};

// The error of creating the folder is not looked at; whether a folder is there afterwards decides.
// An empty result leaves mUserDBPath empty, and openIfNeeded then refuses every statement.
fs::path qfDocumentsOrNothing() {
  std::error_code ec;
  fs::path documents = platform::Paths::documents();
  fs::create_directories(documents, ec);
  return fs::is_directory(documents, ec) ? documents : fs::path();
}

}  // namespace

QFDatabaseManager& QFDatabaseManager::sharedManager() {
  static QFDatabaseManager manager(qfDocumentsOrNothing(), templatePath());
  return manager;
}

// The result of the file setup is dropped, so an object always comes into being. If no file could
// be made, its statements fail until one exists at mUserDBPath.
QFDatabaseManager::QFDatabaseManager(fs::path documentsFolder, fs::path templateFile)
    : documentsFolder_(std::move(documentsFolder)), templateFile_(std::move(templateFile)) {
  createEmptyDatabaseIfNeeds();
}

QFDatabaseManager::~QFDatabaseManager() { closeConnection(); }

fs::path QFDatabaseManager::templatePath() {
  std::error_code ec;
  fs::path inResources = platform::Paths::resources() / kTemplateName;
  if (fs::is_regular_file(inResources, ec)) return inResources;
  return fs::path(kOrvaloQuickDatabaseTemplate);
}

bool QFDatabaseManager::createEmptyDatabaseIfNeeds() {
  if (documentsFolder_.empty()) return false;
  mUserDBPath = documentsFolder_ / kUserDatabaseName;
  std::error_code ec;
  // The whole file is checked once, when first opened; later calls only make it again when it
  // went missing.
  if (checked_ && fs::exists(mUserDBPath, ec)) return true;
  if (!checked_) DatabaseManager::removeInterruptedCopies(documentsFolder_, kUserDatabaseName);
  // From here on, a later call gets past the test above only when the file is gone, so it ends in
  // the Missing case and copies the template again.
  checked_ = true;
  switch (DatabaseManager::checkDatabaseFile(mUserDBPath, kQuickFunctionTable)) {
    case DatabaseManager::FileCheck::Sound:
      return true;
    case DatabaseManager::FileCheck::Unreadable:
      // Not known to be damaged (no permission, held by another process): kept as it is, and
      // every statement fails until it can be read.
      std::fprintf(stderr, "Quick-function database %s could not be checked\n", mUserDBPath.c_str());
      return true;
    case DatabaseManager::FileCheck::Damaged:
      // Kept under a dated name; the quick functions start anew from the template.
      if (!platform::DamagedFiles::setAside(mUserDBPath)) return false;
      startedAfterDamage_ = true;
      break;
    case DatabaseManager::FileCheck::Missing:
      break;
  }
  return createEmptyDatabase(mUserDBPath);
}

bool QFDatabaseManager::createEmptyDatabase(const fs::path& path) {
  std::error_code ec;
  if (templateFile_.empty() || !fs::is_regular_file(templateFile_, ec)) {
    // Without it every quick function is missing and nothing else says why.
    std::fprintf(stderr, "Quick-function database template %s not found\n", templateFile_.c_str());
    return false;
  }
  if (!DatabaseManager::copyDatabaseFile(templateFile_, path, "Quick-function database")) return false;
  // Stored only after the copy succeeded; a failed copy leaves the recorded version as it was.
  PreferenceManager::sharedManager().setQfDBVersion(kDatabaseVersion);
  return true;
}

// Works on the caller's connection, not on db_. After success the caller can name a table as
// userData.tblQuickFunction. The file must exist beforehand, because ATTACH may otherwise create
// an empty database in its place.
bool QFDatabaseManager::attachUserInfoDatabase(sqlite3* db) {
  std::error_code ec;
  if (!db || mUserDBPath.empty() || !fs::exists(mUserDBPath, ec)) return false;
  QFStatement s;
  if (sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS userData", -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(s.stmt, 1, mUserDBPath.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(s.stmt) == SQLITE_DONE;
}

// Callers hold the lock, which keeps two threads from opening at once. A failure is not
// remembered: the next statement tries again, so a file that turns up later is used.
bool QFDatabaseManager::openIfNeeded() {
  if (db_) return true;
  std::error_code ec;
  // Without the file there are no tables: opening would only make an empty database.
  if (mUserDBPath.empty() || !fs::exists(mUserDBPath, ec)) return false;
  // Opened without the CREATE flag, so a file that vanishes after the test above gives an error
  // and not a new, empty database.
  if (sqlite3_open_v2(mUserDBPath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // As with a missing template: every statement fails, so the reason is written once here.
    std::fprintf(stderr, "Quick-function database could not be opened: %s\n", db_ ? sqlite3_errmsg(db_) : "");
    // SQLite usually hands out a handle even when opening fails. It has to be released and db_ set
    // to null, or the next call would take it for a working connection.
    closeConnection();
    return false;
  }
  // Another process holding the file is waited for, not spun on.
  sqlite3_busy_timeout(db_, int(kBusyTimeout.count()));
  // A commit is on disk before it returns, so a kill afterwards loses nothing.
  sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  // A trace set before the connection existed was only stored; it takes effect here.
  installTrace();
  return true;
}

void QFDatabaseManager::setStatementTrace(std::function<void(const std::string& sql)> trace) {
  std::lock_guard guard(lock);
  trace_ = std::move(trace);
  installTrace();
}

// Passes this object as the callback's context. With an empty function the mask 0 stops SQLite
// from calling back at all.
void QFDatabaseManager::installTrace() {
  if (!db_) return;
  if (trace_)
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &QFDatabaseManager::traceStatement, this);
  else
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
}

// Called from SQLite's C code, which an exception must not cross, so whatever the trace function
// throws is dropped. The text still has its ? placeholders; bound values are not shown in it.
int QFDatabaseManager::traceStatement(unsigned, void* context, void* statement, void*) noexcept {
  auto* self = static_cast<QFDatabaseManager*>(context);
  try {
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (self->trace_) self->trace_(text ? text : "");
  } catch (...) {
  }
  return 0;
}

void QFDatabaseManager::closeConnection() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Only a statement that does not prepare is written out; other failures answer through the result.
void QFDatabaseManager::logPrepareError() {
  std::fprintf(stderr, "Database returned error %d: %s\n", sqlite3_errcode(db_), sqlite3_errmsg(db_));
}

bool QFDatabaseManager::runPlain(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The tags decide how many parameters are bound. Tags {text, long} with values {"a", 7} bind "a"
// at position 1 and 7 at position 2, as SQLite counts from 1. With only {"a"} the call fails
// before binding anything; surplus values are ignored.
bool QFDatabaseManager::bindParams(sqlite3_stmt* stmt, const SqlBindTypes& types, const SqlBindValues& values) {
  if (types.empty()) return true;
  if (sqlite3_reset(stmt) != SQLITE_OK) return false;
  if (values.size() < types.size()) return false;
  // A reset keeps the old bindings. Clearing them makes a position skipped for an unknown tag read
  // as NULL and not as the value of the previous run.
  sqlite3_clear_bindings(stmt);
  for (size_t i = 0; i < types.size(); ++i) {
    const int index = int(i) + 1;
    const platform::Value& value = values[i];
    const std::string& tag = types[i];
    if (tag == SQLBINDTYPE_TEXT) {
      if (value.isNull()) {
        sqlite3_bind_null(stmt, index);
      } else {
        const std::string text = value.isString() ? value.stringValue() : value.toString();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the local text is gone
        // before the statement is stepped.
        sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
      }
    } else if (tag == SQLBINDTYPE_INT) {
      // Keeps the low 32 bits: 4294967297 is bound as 1, and 4294967295 as -1.
      sqlite3_bind_int(stmt, index, int32_t(uint32_t(uint64_t(value.toInt()))));
    } else if (tag == SQLBINDTYPE_LONG) {
      sqlite3_bind_int64(stmt, index, value.toInt());
    } else if (tag == SQLBINDTYPE_DOUBLE) {
      sqlite3_bind_double(stmt, index, value.toDouble());
    } else if (tag == SQLBINDTYPE_BLOB) {
      if (value.isData()) {
        const platform::Data& bytes = value.dataValue();
        sqlite3_bind_blob(stmt, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
      } else {
        // A value that holds no bytes is stored as NULL under the blob tag, not converted.
        sqlite3_bind_null(stmt, index);
      }
    }
    // Any other tag binds nothing; its position is used up all the same.
  }
  return true;
}

// The recursive lock lets this thread's nested calls in and keeps other threads out, so a depth
// above 0 always means a transaction of the calling thread. A nested body that returns false rolls
// nothing back by itself: the outermost body must pass the failure on by returning false too.
bool QFDatabaseManager::executeInTransaction(const std::function<bool()>& body) {
  std::lock_guard guard(lock);
  if (transactionDepth_ > 0) return body();  // joins the running transaction
  if (!openIfNeeded()) return false;
  // IMMEDIATE: the write lock is taken up front, so no other writer can make the commit fail.
  if (!runPlain("BEGIN IMMEDIATE")) return false;
  // Raised only once BEGIN has succeeded and lowered on both ways out. Left raised, it would make
  // later calls run their bodies without any transaction.
  ++transactionDepth_;
  bool ok = false;
  try {
    ok = body();
  } catch (...) {
    --transactionDepth_;
    runPlain("ROLLBACK");
    throw;
  }
  --transactionDepth_;
  if (ok && runPlain("COMMIT")) return true;
  // Also reached when COMMIT fails, which can leave the transaction open. The connection is used
  // again, and the next BEGIN would fail inside it.
  runPlain("ROLLBACK");
  return false;
}

// Uses a connection of its own, apart from db_, and creates the file when it is missing.
bool QFDatabaseManager::executeMultipleUpdate(const fs::path& databasePath, const std::vector<std::string>& sqls) {
  std::lock_guard guard(lock);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_busy_timeout(db, int(kBusyTimeout.count()));
  for (const std::string& sql : sqls) {
    QFStatement s;
    // Empty text or a mere comment prepares without error but yields no statement, hence the null
    // test. Prepare compiles just the first statement of a text, so each one needs its own entry
    // in the list.
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) continue;
    sqlite3_step(s.stmt);  // a failing text does not stop the ones after it
  }
  sqlite3_close_v2(db);
  return true;
}

// Runs on the live connection, so inside executeInTransaction these statements belong to the
// running transaction.
bool QFDatabaseManager::executeUserMultipleUpdate(const std::vector<std::string>& sqls) {
  std::lock_guard guard(lock);
  if (!openIfNeeded()) return false;
  for (const std::string& sql : sqls) {
    QFStatement s;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) continue;
    sqlite3_step(s.stmt);
  }
  return true;
}

// The single-statement updates all end here; getRowID chooses between the new row's id and the
// number of changed rows.
int64_t QFDatabaseManager::executeUpdateCommon(const std::string& sql, const SqlBindTypes& types,
                                               const SqlBindValues& values, bool getRowID) {
  std::lock_guard guard(lock);
  if (!openIfNeeded()) return -1;
  QFStatement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) {
    logPrepareError();
    return -1;
  }
  if (!bindParams(s.stmt, types, values)) return -1;
  // The connection is kept open, so an earlier insert's id must not pass for this one's.
  sqlite3_set_last_insert_rowid(db_, 0);
  // A statement that yields a row stops at SQLITE_ROW and is reported as -1, so queries belong in
  // the select calls.
  if (sqlite3_step(s.stmt) != SQLITE_DONE) return -1;
  // An UPDATE or DELETE whose WHERE matches nothing gives 0, which callers must tell apart from
  // the -1 of a failure.
  return getRowID ? sqlite3_last_insert_rowid(db_) : sqlite3_changes64(db_);
}

int64_t QFDatabaseManager::executeUpdate(const std::string& sql) { return executeUpdateCommon(sql, {}, {}, false); }

int64_t QFDatabaseManager::executeUpdate(const std::string& sql, const SqlBindTypes& types,
                                         const SqlBindValues& values) {
  return executeUpdateCommon(sql, types, values, false);
}

int64_t QFDatabaseManager::executeUpdateGetIdentity(const std::string& sql) {
  return executeUpdateCommon(sql, {}, {}, true);
}

int64_t QFDatabaseManager::executeUpdateGetIdentity(const std::string& sql, const SqlBindTypes& types,
                                                    const SqlBindValues& values) {
  return executeUpdateCommon(sql, types, values, true);
}

// Prepares once and steps the statement for each run. It takes no lock and begins no transaction:
// callers wrap it in executeInTransaction, so when the third of five runs fails, the first two can
// be rolled back.
bool QFDatabaseManager::stepEach(const std::string& sql,
                                 const std::vector<std::pair<SqlBindTypes, SqlBindValues>>& runs,
                                 int64_t* lastChanges) {
  QFStatement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) {
    return false;
  }
  for (const auto& [types, values] : runs) {
    // A stepped statement must be reset before it is bound again. bindParams does that too, but
    // not for a run without tags, where it returns at once.
    sqlite3_reset(s.stmt);
    if (!bindParams(s.stmt, types, values) || sqlite3_step(s.stmt) != SQLITE_DONE) return false;
    // Overwritten by each run: three runs changing 2, 0 and 1 rows leave 1.
    if (lastChanges) *lastChanges = sqlite3_changes64(db_);
  }
  return true;
}

// With an empty list the statement is still prepared, so bad SQL gives -1 and good SQL gives 0.
int64_t QFDatabaseManager::executeUpdateWithMultipleValues(const std::string& sql, const SqlBindTypes& types,
                                                          const std::vector<SqlBindValues>& valueLists) {
  std::vector<std::pair<SqlBindTypes, SqlBindValues>> runs;
  for (const SqlBindValues& values : valueLists) runs.emplace_back(types, values);
  int64_t changes = 0;
  const bool ok = executeInTransaction([&] { return stepEach(sql, runs, &changes); });
  return ok ? changes : -1;
}

DatabaseRows QFDatabaseManager::executeSelect(const std::string& sql, const DatabaseRowFactory& resultClass) {
  return executeSelect(sql, {}, {}, resultClass);
}

DatabaseRows QFDatabaseManager::executeSelect(const std::string& sql, const SqlBindTypes& types,
                                              const SqlBindValues& values, const DatabaseRowFactory& resultClass) {
  std::lock_guard guard(lock);
  DatabaseRows rows;
  // Without a factory or a database the result is empty, just as when no row matches.
  if (!resultClass || !openIfNeeded()) return rows;
  QFStatement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) {
    logPrepareError();
    return rows;
  }
  if (!bindParams(s.stmt, types, values)) return rows;
  while (sqlite3_step(s.stmt) == SQLITE_ROW) {
    auto row = resultClass();
    if (!row) continue;
    // The columns are valid only until the next step, so the row object must take over what it
    // needs during this call.
    row->updateFromDataRow(s.stmt);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool QFDatabaseManager::executeSelect(const std::string& sql, const std::function<void(sqlite3_stmt*)>& resultBlock) {
  std::lock_guard guard(lock);
  if (!openIfNeeded()) return false;
  QFStatement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) return false;
  int rc;
  // The last code is kept to tell the normal end from an error. The block may already have
  // received rows when the result is false.
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
    if (resultBlock) resultBlock(s.stmt);
  return rc == SQLITE_DONE;
}

// A COUNT query over no rows still yields one row holding 0, so 0 means none were found and -1
// means the query gave no answer.
int64_t QFDatabaseManager::executeSelectCount(const std::string& sql) {
  std::lock_guard guard(lock);
  if (!openIfNeeded()) return -1;
  QFStatement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) return -1;
  if (sqlite3_step(s.stmt) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(s.stmt, 0);
}

bool QFDatabaseManager::executeDeleteData(const std::string& sql) {
  std::lock_guard guard(lock);
  if (!openIfNeeded()) return false;
  QFStatement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) return false;
  // A delete that matches no row also completes and gives true.
  return sqlite3_step(s.stmt) == SQLITE_DONE;
}

// Null rows are left out. Tags and values are collected before the transaction begins; a row with
// more tags than values fails in bindParams, and the whole batch then counts as failed.
bool QFDatabaseManager::executeDeleteDatas(const std::string& sql, const DatabaseRows& rows) {
  std::vector<std::pair<SqlBindTypes, SqlBindValues>> runs;
  for (const auto& row : rows) {
    if (!row) continue;
    runs.emplace_back(row->getDeleteDataBindTypes().value_or(SqlBindTypes{}),
                      row->getDeleteDataBindValues().value_or(SqlBindValues{}));
  }
  return executeInTransaction([&] { return stepEach(sql, runs, nullptr); });
}

// Accepts letters, digits and underscores: tblQuickFunction passes, while an empty name, "a b" and
// "main.t" do not.
bool QFDatabaseManager::isSafeTableName(const std::string& table) {
  if (table.empty()) return false;
  for (char c : table)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

void QFDatabaseManager::executeDeleteAllData(const std::string& table) {
  // The name goes into the statement's text: only a plain identifier is taken.
  if (!isSafeTableName(table)) return;
  executeInTransaction([&] {
    executeUpdate("DELETE FROM " + table);
    // SQLite keeps the counters of AUTOINCREMENT tables in sqlite_sequence; with seq at 0 the next
    // row gets id 1 again.
    executeUpdate("UPDATE sqlite_sequence SET seq=0 WHERE name = ?", {sqlbind::kText}, {table});
    return true;
  });
}

bool QFDatabaseManager::executeReplaceTableData(const std::string& table, const std::string& sql,
                                                const DatabaseRows& rows) {
  if (!isSafeTableName(table)) return false;
  std::vector<std::pair<SqlBindTypes, SqlBindValues>> runs;
  for (const auto& row : rows) {
    if (!row) continue;
    runs.emplace_back(row->getInsertDataBindTypes().value_or(SqlBindTypes{}),
                      row->getInsertDataBindValues().value_or(SqlBindValues{}));
  }
  return executeInTransaction([&] {
    // Has to come before the inserts, which would otherwise be deleted with the old rows. Both
    // updates here join the transaction through its depth counter.
    if (executeUpdate("DELETE FROM " + table) < 0) return false;
    // The result is not looked at: sqlite_sequence exists only where a table has used
    // AUTOINCREMENT, and the replacement does not depend on it.
    executeUpdate("UPDATE sqlite_sequence SET seq=0 WHERE name = ?", {sqlbind::kText}, {table});
    return stepEach(sql, runs, nullptr);
  });
}
