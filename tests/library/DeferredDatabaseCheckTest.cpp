// A library whose quick check waits until the window is up: the open still refuses what is no
// library database, and the later check finds damage deeper in the file and handles it as the
// open would have (set aside with its bytes, told once, a fresh library the connections move to).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "LibraryTestSupport.h"
#include "library/db/DatabaseManager.h"
#include "platform/DamagedFiles.h"

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DeferredDatabaseCheckTest : public librarytest::DamagedLibraryTest {
 public:
  // A sound library of a few hundred pages: the rows of a table of its own fill the file's
  // middle, far from the schema on the first page.
  void makeFilledLibrary() {
    DatabaseManager db(documents, DatabaseManager::templatePath());
    ASSERT_TRUE(db.executeUpdatesInTransaction(fillerRows()));
    db.executeUpdate("INSERT INTO tblArtist (name) VALUES ('Kept')");
  }
};

TEST_F(DeferredDatabaseCheckTest, DamageFoundOnlyByTheQuickCheckIsHandledAfterTheOpen) {
  makeFilledLibrary();
  damageTheMiddle();
  const std::string damaged = bytesOf(live());
  ASSERT_EQ(DatabaseManager::checkDatabaseFile(live(), "tblSong", DatabaseManager::CheckDepth::Opening),
            DatabaseManager::FileCheck::Sound)
      << "fixture: the open's check cannot see this damage";
  ASSERT_EQ(DatabaseManager::checkDatabaseFile(live()), DatabaseManager::FileCheck::Damaged) << "fixture";

  testing::internal::CaptureStderr();
  DatabaseManager db(documents, DatabaseManager::templatePath(), true);
  // The open leaves the file where it is, and the screens read it meanwhile.
  EXPECT_FALSE(db.rebuiltAfterDamage());
  EXPECT_TRUE(platform::DamagedFiles::take().empty());
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblArtist"), 1);

  EXPECT_TRUE(db.runDeferredCheck());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(db.rebuiltAfterDamage());
  const auto told = platform::DamagedFiles::take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].original, live());
  EXPECT_EQ(told[0].setAside.filename().string().rfind(".ovmedia.db.damaged-", 0), 0u) << told[0].setAside;
  EXPECT_EQ(bytesOf(told[0].setAside), damaged) << "kept as it was";
  EXPECT_EQ(DatabaseManager::checkDatabaseFile(live()), DatabaseManager::FileCheck::Sound);
  // The connection that read the damaged file now reads and writes the fresh one.
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblArtist"), 0);
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM sqlite_master WHERE name = 'tblFiller'"), 0);
  EXPECT_GT(db.executeUpdateGetIdentity("INSERT INTO tblArtist (name) VALUES (?)", {sqlbind::kText}, {"After"}), 0);

  // Once per manager.
  EXPECT_FALSE(db.runDeferredCheck());
  EXPECT_TRUE(platform::DamagedFiles::take().empty());
}

TEST_F(DeferredDatabaseCheckTest, TheOpenStillRefusesWhatIsNoLibraryAndASoundFileIsKept) {
  struct Case {
    const char* what;
    std::function<void(DeferredDatabaseCheckTest&)> make;
    bool setAsideAtOpen;
  };
  const Case cases[] = {
      {"not a database", [](DeferredDatabaseCheckTest& t) { std::ofstream(t.live(), std::ios::binary) << std::string(8192, 'x'); }, true},
      {"cut short",
       [](DeferredDatabaseCheckTest& t) {
         t.makeFilledLibrary();
         fs::resize_file(t.live(), fs::file_size(t.live()) / 2);
       },
       true},
      {"empty", [](DeferredDatabaseCheckTest& t) { std::ofstream(t.live(), std::ios::binary); }, true},
      {"sound", [](DeferredDatabaseCheckTest& t) { t.makeFilledLibrary(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emptyFolder();
    c.make(*this);
    platform::DamagedFiles::take();
    const std::string before = bytesOf(live());

    testing::internal::CaptureStderr();
    DatabaseManager db(documents, DatabaseManager::templatePath(), true);
    EXPECT_EQ(db.rebuiltAfterDamage(), c.setAsideAtOpen);
    EXPECT_EQ(platform::DamagedFiles::take().size(), c.setAsideAtOpen ? 1u : 0u);
    // What the open replaced is sound; the later check then has nothing to do.
    EXPECT_FALSE(db.runDeferredCheck());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(platform::DamagedFiles::take().empty());
    EXPECT_EQ(DatabaseManager::checkDatabaseFile(live()), DatabaseManager::FileCheck::Sound);
    if (!c.setAsideAtOpen) {
      EXPECT_EQ(bytesOf(live()), before);
    }
  }
}

TEST_F(DeferredDatabaseCheckTest, WithoutDeferringTheOpenChecksTheWholeFile) {
  makeFilledLibrary();
  damageTheMiddle();
  testing::internal::CaptureStderr();
  DatabaseManager db(documents, DatabaseManager::templatePath());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(db.rebuiltAfterDamage());
  EXPECT_EQ(platform::DamagedFiles::take().size(), 1u);
  EXPECT_FALSE(db.runDeferredCheck());
}

}  // namespace
