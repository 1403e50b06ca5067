// A quick-function database found damaged when it is opened (random bytes, cut short, empty, a
// folder in its place, another database without its tables) is set aside under a dated name
// with its bytes, told once, and a fresh database made from the template takes its place; a
// sound one keeps its rows, and a template copy left by a dead process is removed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "extras/quick/QuickFunctionTestSupport.h"
#include "extras/quick/db/QFDatabaseManager.h"
#include "platform/DamagedFiles.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;

fs::path quickFile() { return platform::Paths::documents() / QFDatabaseManager::kUserDatabaseName; }

// A sound database with rows in every table, as a user's would be.
void writeFilledDatabase() {
  auto database = quicktest::openQuickDatabase();
  ASSERT_TRUE(database->executeInTransaction([&] {
    for (int i = 0; i < 200; ++i) {
      const int64_t id = database->executeUpdateGetIdentity("INSERT INTO tblQuickFunction (name) VALUES (?)",
                                                            {sqlbind::kText}, {"quick " + std::to_string(i)});
      if (id <= 0) return false;
    }
    return true;
  }));
}

TEST(DamagedQuickDatabase, ADamagedFileIsSetAsideToldOnceAndAFreshOneMade) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool setAside;
  };
  const Case cases[] = {
      {"random bytes",
       [] {
         std::mt19937 random(11);
         std::string bytes(8192, '\0');
         for (char& byte : bytes) byte = static_cast<char>(random());
         testsupport::writeFile(quickFile(), bytes);
       },
       true},
      {"cut short",
       [] {
         writeFilledDatabase();
         fs::resize_file(quickFile(), fs::file_size(quickFile()) / 2);
       },
       true},
      {"empty", [] { testsupport::writeFile(quickFile(), ""); }, true},
      {"a folder in its place",
       [] { testsupport::writeFile(quickFile() / "inside", "kept"); },
       true},
      {"a database without the quick-function tables",
       [] {
         // Another program's SQLite file under the name: a database, but not this one.
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(quickFile().c_str(), &db), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(db);
       },
       true},
      {"sound", [] { writeFilledDatabase(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(platform::Paths::documents());
    fs::create_directories(platform::Paths::documents());
    c.damage();
    const bool wasFolder = fs::is_directory(quickFile());
    const std::string before = wasFolder ? std::string() : testsupport::readFile(quickFile());
    platform::DamagedFiles::take();

    testing::internal::CaptureStderr();
    auto reopened = quicktest::openQuickDatabase();
    const auto told = platform::DamagedFiles::take();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(reopened->startedAfterDamage(), c.setAside);
    if (c.setAside) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].original, quickFile());
      EXPECT_EQ(told[0].setAside.parent_path(), platform::Paths::documents());
      EXPECT_EQ(told[0].setAside.filename().string().rfind(".ovquick.db.damaged-", 0), 0u) << told[0].setAside;
      if (wasFolder) {
        EXPECT_EQ(testsupport::readFile(told[0].setAside / "inside"), "kept");
      } else {
        EXPECT_EQ(testsupport::readFile(told[0].setAside), before) << "kept as it was";
      }
      // A fresh database from the template: every table there and empty, and it takes rows.
      for (const char* table : {"tblQuickFunction", "tblQFLocation", "tblQFSong"})
        EXPECT_EQ(reopened->executeSelectCount(std::string("SELECT count(*) FROM ") + table), 0) << table;
      EXPECT_GT(reopened->executeUpdateGetIdentity("INSERT INTO tblQuickFunction (name) VALUES ('new')"), 0);
    } else {
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(reopened->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 200) << "rows kept";
    }
    EXPECT_EQ(DatabaseManager::checkDatabaseFile(quickFile(), QFDatabaseManager::kQuickFunctionTable),
              DatabaseManager::FileCheck::Sound);
    // Opened again, the file is sound and nothing more is told.
    reopened.reset();
    reopened = quicktest::openQuickDatabase();
    EXPECT_FALSE(reopened->startedAfterDamage());
    EXPECT_TRUE(platform::DamagedFiles::take().empty());
  }
}

TEST(DamagedQuickDatabase, ATemplateCopyLeftByADeadProcessIsRemovedAtOpen) {
  fs::create_directories(platform::Paths::documents());
  // A pid no process has (above the kernel's limit), and a live one (this test's parent).
  const fs::path dead = platform::Paths::documents() / ".ovquick.db.partial-99999999";
  const fs::path live = platform::Paths::documents() / (".ovquick.db.partial-" + std::to_string(::getppid()));
  testsupport::writeFile(dead, "half");
  testsupport::writeFile(live, "copying");
  auto opened = quicktest::openQuickDatabase();
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
}

TEST(DamagedQuickDatabase, ADatabaseThatCannotBeReadIsKeptAsItIs) {
  writeFilledDatabase();
  const std::string before = testsupport::readFile(quickFile());
  testsupport::AsUnprivilegedUser user;
  if (!user.active()) GTEST_SKIP() << user.why();
  fs::permissions(quickFile(), fs::perms::none);
  platform::DamagedFiles::take();
  testing::internal::CaptureStderr();
  auto reopened = quicktest::openQuickDatabase();
  EXPECT_EQ(reopened->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reopened->startedAfterDamage());
  EXPECT_TRUE(platform::DamagedFiles::take().empty());
  reopened.reset();
  fs::permissions(quickFile(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testsupport::readFile(quickFile()), before);
  EXPECT_EQ(quicktest::openQuickDatabase()->executeSelectCount("SELECT count(*) FROM tblQuickFunction"), 200);
}

}  // namespace
