/*
 * Runs QFDatabaseManager against real SQLite files and checks what it leaves on disk, in its
 * tables, in the stored version number and on stderr. Most tests take an open manager from
 * quicktest::openQuickDatabase(), change rows through it and read them back with
 * executeSelectCount or into TextRow objects. In the results, -1 means that a statement failed,
 * while 0 means that it ran and touched or counted nothing. The tests rely on starting without a
 * database file and with a stored version of 0.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "extras/quick/db/QFDatabaseManager.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Paths.h"
#include "extras/quick/QuickFunctionTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A row that keeps column "t" of every result row.
struct TextRow : DatabaseObjectRoot {
  // Both columns are looked up by name, so a query read into this type has to return them as t and
  // n, whatever their order.
  bool updateFromDataRow(sqlite3_stmt* stmt) override {
    text = columnStringWithStmt(stmt, "t");
    number = columnInt64WithStmt(stmt, "n");
    return true;
  }
  // Optional, so that an SQL NULL stays distinct from an empty string; the "null text is NULL"
  // case depends on it.
  std::optional<std::string> text;
  int64_t number = 0;
};

TEST(QFDatabase, FirstStartCopiesTheTemplateOnceAndStoresTheVersion) {
  auto database = quicktest::openQuickDatabase();
  const fs::path file = platform::Paths::documents() / ".ovquick.db";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(database->userDBPath(), file);
  EXPECT_EQ(PreferenceManager::sharedManager().qfDBVersion(), 100);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 0);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFLocation"), 0);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong"), 0);
  // This row is the marker for the second start: copying the template again would lose it.
  ASSERT_EQ(database->executeUpdate("INSERT INTO tblQuickFunction (name) VALUES ('kept')"), 1);

  // A second start keeps the file and its rows and does not store the version again.
  PreferenceManager::sharedManager().setQfDBVersion(7);
  // Closes the first manager before the next one opens. Assigning alone would build the new
  // manager while the old one still held the file.
  database.reset();
  database = quicktest::openQuickDatabase();
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction WHERE name = 'kept'"), 1);
  // 7 differs from the 100 stored at the first start, so storing the version again would show
  // here.
  EXPECT_EQ(PreferenceManager::sharedManager().qfDBVersion(), 7);
}

TEST(QFDatabase, AMissingTemplateStoresNoVersionAndEveryStatementFails) {
  // The folder is made by hand because this test builds the manager directly; what is missing is
  // then the template, not the place to copy it to.
  fs::create_directories(platform::Paths::documents());
  QFDatabaseManager database(platform::Paths::documents(), platform::Paths::temporary() / "no-such-template.db");
  EXPECT_FALSE(database.createEmptyDatabaseIfNeeds());
  EXPECT_EQ(PreferenceManager::sharedManager().qfDBVersion(), 0);
  EXPECT_EQ(database.executeUpdateGetIdentity("INSERT INTO tblQuickFunction (name) VALUES ('x')"), -1);
  // A select reports failure as an empty list, which looks the same as a query that matched no
  // rows.
  EXPECT_TRUE(database.executeSelect("SELECT * FROM tblQuickFunction", [] { return std::make_shared<TextRow>(); }).empty());
  // "SELECT 1" needs no table, so -1 here comes from having no usable database rather than from a
  // missing table.
  EXPECT_EQ(database.executeSelectCount("SELECT 1"), -1);
  // No empty database was made in its place.
  EXPECT_FALSE(fs::exists(platform::Paths::documents() / ".ovquick.db"));
}

TEST(QFDatabase, BindsByTagAndAnswersRowIdsChangesAndFailures) {
  auto database = quicktest::openQuickDatabase();
  // An INTEGER PRIMARY KEY is SQLite's row id, so the identity an insert answers can be used
  // directly in "WHERE id = ?".
  ASSERT_TRUE(database->executeUserMultipleUpdate({"CREATE TABLE t (id INTEGER PRIMARY KEY, t TEXT, n INTEGER, b BLOB)"}));
  struct Case {
    const char* what;
    SqlBindTypes types;
    SqlBindValues values;
    std::optional<std::string> text;
    int64_t number;
  };
  // The numbers tell the two integer tags apart. 1 << 40 needs more than 32 bits and must come
  // back whole through kLong, while (1 << 32) + 5 = 4294967301 bound through kInt keeps only its
  // low 32 bits, which are 5.
  const Case cases[] = {
      {"text and long", {sqlbind::kText, sqlbind::kLong}, {"a", int64_t(1) << 40}, "a", int64_t(1) << 40},
      {"null text is NULL", {sqlbind::kText, sqlbind::kLong}, {nullptr, 2}, std::nullopt, 2},
      // The unknown tag leaves its parameter NULL and the next tag binds the next position.
      {"unknown tag", {"SQLBINDTYPE_OTHER", sqlbind::kLong}, {"ignored", 3}, std::nullopt, 3},
      {"int keeps 32 bits", {sqlbind::kText, sqlbind::kInt}, {"c", (int64_t(1) << 32) + 5}, "c", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t id = database->executeUpdateGetIdentity("INSERT INTO t (t, n) VALUES (?, ?)", c.types, c.values);
    ASSERT_GT(id, 0);
    // Reading by the returned id also proves that the identity belongs to the row just inserted.
    auto rows = database->executeSelectRows<TextRow>("SELECT t, n FROM t WHERE id = ?", {sqlbind::kLong}, {id});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->text, c.text);
    EXPECT_EQ(rows[0]->number, c.number);
  }
  // An identity run on a statement that inserts nothing answers 0, even after an insert on the
  // same connection; a failing statement answers -1.
  EXPECT_EQ(database->executeUpdateGetIdentity("UPDATE t SET n = 9 WHERE id = 1"), 0);
  // A valid update that matches no row answers 0, which callers must not take for the -1 of a
  // failure.
  EXPECT_EQ(database->executeUpdate("UPDATE t SET n = 9 WHERE id > 100"), 0);
  EXPECT_EQ(database->executeUpdate("UPDATE no_table SET n = 1"), -1);
  // The count is read from a result row, and this query yields none, so the answer is -1. A
  // count(*) query always yields a row, even when the count is 0.
  EXPECT_EQ(database->executeSelectCount("SELECT n FROM t WHERE id > 100"), -1);
  // One row for each of the four cases; the updates above added none.
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM t"), 4);
}

TEST(QFDatabase, AMultiStatementRunGoesOnPastAFailingText) {
  auto database = quicktest::openQuickDatabase();
  // The answer is true although the first text fails, so it doesn't prove that every statement
  // ran. The next check looks for the table itself.
  EXPECT_TRUE(database->executeUserMultipleUpdate({"NOT SQL AT ALL", "CREATE TABLE after_failure (x)"}));
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM sqlite_master WHERE name = 'after_failure'"), 1);
}

TEST(QFDatabase, ATransactionCommitsWholeOrRollsBackWhole) {
  auto database = quicktest::openQuickDatabase();
  const char* insert = "INSERT INTO tblQuickFunction (name) VALUES (?)";
  // The callback's answer decides the outcome: the first insert succeeds, the second answers -1,
  // so the callback returns false and the first row is undone too.
  EXPECT_FALSE(database->executeInTransaction([&] {
    database->executeUpdate(insert, {sqlbind::kText}, {"first"});
    return database->executeUpdate("INSERT INTO no_table VALUES (1)") >= 0;
  }));
  // An exception must roll back and still reach the caller. The return type is spelled out because
  // a body that only throws would be deduced as void.
  EXPECT_THROW(database->executeInTransaction([&]() -> bool {
    database->executeUpdate(insert, {sqlbind::kText}, {"second"});
    throw std::runtime_error("interrupted");
  }),
               std::runtime_error);
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 0);
  // SQLite refuses a BEGIN inside an open transaction, so the inner call can't start its own.
  EXPECT_TRUE(database->executeInTransaction([&] {
    // A transaction inside joins the outer one.
    return database->executeUpdate(insert, {sqlbind::kText}, {"a"}) == 1 &&
           database->executeInTransaction([&] { return database->executeUpdate(insert, {sqlbind::kText}, {"b"}) == 1; });
  }));
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 2);
  // A list whose third value list fails writes none of them.
  EXPECT_EQ(database->executeUpdateWithMultipleValues("INSERT INTO tblQFSong (qf_id, path) VALUES (?, ?)",
                                                      {sqlbind::kLong, sqlbind::kText},
                                                      {{1, "/a"}, {1, "/b"}, {1, nullptr}}),
            -1);
  // 0 rather than 2: the lists for /a and /b are undone together with the failing one.
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong"), 0);
}

TEST(QFDatabase, OnlyAStatementThatDoesNotPrepareInAnUpdateOrSelectIsWrittenOut) {
  auto database = quicktest::openQuickDatabase();
  const auto rowOf = [] { return std::make_shared<TextRow>(); };
  // The text after the error number is SQLite's own message, and it is compared exactly, final
  // newline included.
  const std::string noTable = "Database returned error 1: no such table: no_table\n";
  struct Case {
    const char* what;
    // Kept as a callback so that the statement runs only once stderr is being captured.
    std::function<void()> run;
    std::string written;
  };
  const Case cases[] = {
      {"update that does not prepare", [&] { database->executeUpdate("UPDATE no_table SET n = 1"); }, noTable},
      {"identity update that does not prepare",
       [&] { database->executeUpdateGetIdentity("INSERT INTO no_table VALUES (?)", {sqlbind::kLong}, {1}); }, noTable},
      {"select that does not prepare", [&] { database->executeSelect("SELECT t FROM no_table", rowOf); }, noTable},
      // Failures past the prepare, and the other operations, answer through their result only.
      {"update whose step fails",
       [&] { database->executeUpdate("INSERT INTO tblQuickFunction (name) VALUES (NULL)"); }, ""},
      {"bind with too few values", [&] { database->executeUpdate("SELECT ?", {sqlbind::kLong}, {}); }, ""},
      {"count", [&] { database->executeSelectCount("SELECT count(*) FROM no_table"); }, ""},
      {"delete", [&] { database->executeDeleteData("DELETE FROM no_table"); }, ""},
      {"list of values",
       [&] { database->executeUpdateWithMultipleValues("INSERT INTO no_table VALUES (?)", {sqlbind::kLong}, {{1}}); }, ""},
      {"rolled back transaction", [&] { database->executeInTransaction([] { return false; }); }, ""},
      {"multi-statement run", [&] { database->executeUserMultipleUpdate({"NOT SQL AT ALL"}); }, ""},
  };
  for (const Case& c : cases) {
    // Each case has its own capture, so output from one can't be counted for another.
    testing::internal::CaptureStderr();
    c.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written) << c.what;
  }
}

TEST(QFDatabase, TableNamesThatAreNoIdentifiersAreRefused) {
  auto database = quicktest::openQuickDatabase();
  ASSERT_EQ(database->executeUpdate("INSERT INTO tblQuickFunction (name) VALUES ('x')"), 1);
  // SQLite can't bind a table name as a parameter, so a bad name has to be refused as a whole.
  database->executeDeleteAllData("tblQuickFunction; DROP TABLE tblQFSong");
  // The row survives, so not even the part before the semicolon was acted on.
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 1);
  // 0 and not -1: the table is empty but still exists.
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQFSong"), 0);
  database->executeDeleteAllData("tblQuickFunction");
  EXPECT_EQ(database->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 0);
  // The row-id counter starts again.
  EXPECT_EQ(database->executeUpdateGetIdentity("INSERT INTO tblQuickFunction (name) VALUES ('y')"), 1);
}

}  // namespace
