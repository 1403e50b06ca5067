// The one access path to the quick-function database, the SQLite file Documents/".ovquick.db".
// It creates the file from the "ovquick.db" template on first start and runs every statement on
// one connection under one lock, binding values by the same type tags as the library database.
// A database held by another process is waited for at most kBusyTimeout. Several statements
// that must land together run in one transaction, so a crash leaves either all or none of them.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <cctype>
#include <string>
#include <vector>

#include "library/db/DatabaseManager.h"

class QFDatabaseManager {
 public:
  static constexpr int64_t kDatabaseVersion = 100;
  static constexpr std::chrono::milliseconds kBusyTimeout{3000};
  static constexpr const char* kUserDatabaseName = ".ovquick.db";
  static constexpr const char* kTemplateName = "ovquick.db";
  static constexpr const char* kVersionKey = "qfdbver";
  static constexpr const char* kQuickFunctionTable = "tblQuickFunction";

  // Over the Documents folder and the installed template; made on first use.
  static QFDatabaseManager& sharedManager();

  // Over a given Documents folder and template (an empty folder: none is known).
  QFDatabaseManager(std::filesystem::path documentsFolder, std::filesystem::path templateFile);
  ~QFDatabaseManager();
  QFDatabaseManager(const QFDatabaseManager&) = delete;
  QFDatabaseManager& operator=(const QFDatabaseManager&) = delete;

  // Sets userDBPath and copies the template there when the file is missing (the copy's
  // result); true when the file was already there; false without a Documents folder. The first
  // call checks the file: a damaged one (not a database, failing SQLite's quick check, without
  // the quick-function table, a folder in its place) is moved aside under a dated name
  // (platform::DamagedFiles) and a fresh one made from the template; template copies that a
  // process dying mid-copy left are removed.
  bool createEmptyDatabaseIfNeeds();
  // True when this manager replaced a damaged file with a fresh, empty one.
  bool startedAfterDamage() const { return startedAfterDamage_; }
  // Copies the template to `path`, whole or not at all; stores version 100 on success.
  bool createEmptyDatabase(const std::filesystem::path& path);
  // Attaches the live file as schema userData on `db` (the path is bound, never quoted into SQL).
  bool attachUserInfoDatabase(sqlite3* db);
  // The installed template, else the one generated into the build folder.
  static std::filesystem::path templatePath();
  const std::filesystem::path& userDBPath() const { return mUserDBPath; }

  // Runs each statement in order on the database at `databasePath`, going on past failures;
  // true when the database opened.
  bool executeMultipleUpdate(const std::filesystem::path& databasePath, const std::vector<std::string>& sqls);
  bool executeUserMultipleUpdate(const std::vector<std::string>& sqls);

  // Runs `body` as one transaction (BEGIN IMMEDIATE ... COMMIT): this thread keeps the lock
  // throughout, so every statement `body` runs joins it. Commits when `body` returns true; rolls
  // back when it returns false or throws (the exception passes on). A call inside `body` joins
  // the running transaction. True when it committed.
  bool executeInTransaction(const std::function<bool()>& body);

  // Rows changed, or -1.
  int64_t executeUpdate(const std::string& sql);
  int64_t executeUpdate(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values);
  // Id of the row the statement inserted, 0 when it inserted none, or -1.
  int64_t executeUpdateGetIdentity(const std::string& sql);
  int64_t executeUpdateGetIdentity(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values);
  // One statement stepped once per value list, in one transaction; rows changed by the last run,
  // or -1 (and nothing written) when one fails.
  int64_t executeUpdateWithMultipleValues(const std::string& sql, const SqlBindTypes& types,
                                          const std::vector<SqlBindValues>& valueLists);

  // One new row object per result row, in order; the rows read so far when a step fails.
  DatabaseRows executeSelect(const std::string& sql, const DatabaseRowFactory& resultClass);
  DatabaseRows executeSelect(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
                             const DatabaseRowFactory& resultClass);
  template <class Row>
  std::vector<std::shared_ptr<Row>> executeSelectRows(const std::string& sql, const SqlBindTypes& types = {},
                                                      const SqlBindValues& values = {}) {
    DatabaseRows rows = executeSelect(sql, types, values, [] { return std::make_shared<Row>(); });
    std::vector<std::shared_ptr<Row>> typed;
    typed.reserve(rows.size());
    for (auto& row : rows) typed.push_back(std::static_pointer_cast<Row>(row));
    return typed;
  }
  // Calls `resultBlock` on each row under the lock (it must not use another thread's database
  // calls); false when the statement could not run.
  bool executeSelect(const std::string& sql, const std::function<void(sqlite3_stmt*)>& resultBlock);
  // Column 0 of the first row; -1 on failure or when there is no row.
  int64_t executeSelectCount(const std::string& sql);
  // True when the statement ran to completion.
  bool executeDeleteData(const std::string& sql);

  // Sees the text of every statement as it starts, on the thread that runs it (for measuring,
  // and for tests that must act in the middle of a save). An empty function removes it.
  void setStatementTrace(std::function<void(const std::string& sql)> trace);
  // The statement stepped once per row with the row's delete tags and values, in one transaction.
  bool executeDeleteDatas(const std::string& sql, const DatabaseRows& rows);
  // Empties `table` and restarts its row-id counter.
  void executeDeleteAllData(const std::string& table);
  // Empties `table`, then inserts each row with its insert tags and values, all in one
  // transaction: on failure the table is left as it was.
  bool executeReplaceTableData(const std::string& table, const std::string& sql, const DatabaseRows& rows);

 private:
  bool openIfNeeded();
  void closeConnection();
  bool bindParams(sqlite3_stmt* stmt, const SqlBindTypes& types, const SqlBindValues& values);
  int64_t executeUpdateCommon(const std::string& sql, const SqlBindTypes& types, const SqlBindValues& values,
                              bool getRowID);
  bool stepEach(const std::string& sql, const std::vector<std::pair<SqlBindTypes, SqlBindValues>>& runs,
                int64_t* lastChanges);
  bool runPlain(const char* sql);
  void logPrepareError();
  static bool isSafeTableName(const std::string& table);
  static int traceStatement(unsigned type, void* context, void* statement, void*) noexcept;
  void installTrace();

  std::filesystem::path documentsFolder_;
  std::filesystem::path templateFile_;
  std::filesystem::path mUserDBPath;
  std::recursive_mutex lock;
  sqlite3* db_ = nullptr;
  int transactionDepth_ = 0;
  std::function<void(const std::string&)> trace_;
  bool checked_ = false;
  bool startedAfterDamage_ = false;
};
