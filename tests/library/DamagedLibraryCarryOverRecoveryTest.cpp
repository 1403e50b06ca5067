// A library of 400 songs, 41 playlists with 16,005 members and 100 favourites whose song table
// has a damaged leaf page in its middle. Every playlist and every favourite whose row still reads,
// or whose mark and path the song table's indexes still hold, reaches the rebuilt library, however the first start ends: a start killed once the fresh file
// took the name, or one whose writes fail (a full disk), leaves the carry-over to the next start,
// which does it; the record told to the user says only what was carried.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "library/DamagedLibraryFixture.h"
#include "library/db/DatabaseManager.h"
#include "platform/DamagedFiles.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using librarytest::DamagedLibraryFixture;
constexpr int kSongs = DamagedLibraryFixture::kSongs;
constexpr int kPlaylists = DamagedLibraryFixture::kPlaylists;
constexpr int kMembers = DamagedLibraryFixture::kMembers;
constexpr int kFavorites = DamagedLibraryFixture::kFavorites;
using Opened = librarytest::OpenedDatabase;
const auto rowsOf = librarytest::sqliteRows;

class DamagedLibraryCarryOverRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixture().indexFavorites.empty());
    documents = testsupport::makeTempDir("Documents");
    writeFixture();
    platform::DamagedFiles::take();
  }
  void TearDown() override {
    DatabaseManager::setFreshFileHook({});
    platform::DamagedFiles::take();
  }

  static const DamagedLibraryFixture& fixture() { return DamagedLibraryFixture::get(); }
  void writeFixture() const { fixture().writeTo(live()); }
  fs::path live() const { return documents / DatabaseManager::kUserDatabaseName; }
  fs::path record() const { return documents / (std::string(DatabaseManager::kUserDatabaseName) + DatabaseManager::kCarryOverRecordSuffix); }
  // The library started over `documents`, as the program starts.
  void start() {
    testing::internal::CaptureStderr();
    { DatabaseManager db(documents, DatabaseManager::templatePath()); }
    testing::internal::GetCapturedStderr();
  }
  std::vector<fs::path> setAsideFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(documents))
      if (entry.path().filename().string().find(".damaged-") != std::string::npos &&
          entry.path().filename().string().find("-journal") == std::string::npos)
        files.push_back(entry.path());
    return files;
  }
  // Everything the user made that still reads is in the live library: every playlist with
  // every member in its order, and the favourite mark of every song whose path an index holds.
  void expectEverythingCarried() {
    Opened o(live());
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), kPlaylists);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist WHERE name = 'List 41' AND date_added = 1040"), 1);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember"), kMembers);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember m JOIN tblPlaylist p ON p.id = m.playlist_id "
                      "WHERE p.name = 'List 41'"),
              kMembers - 40 * kSongs);
    // Each list's members in their order.
    EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylistMember a JOIN tblPlaylistMember b "
                      "ON a.playlist_id = b.playlist_id AND b.id = a.id + 1 WHERE b.play_order <> a.play_order + 1"),
              0);
    std::set<std::string> waiting;
    for (const auto& row : rowsOf(o.db, "SELECT path FROM tblCarriedFavorite")) waiting.insert(row[0]);
    EXPECT_EQ(waiting, fixture().indexFavorites);
  }

  fs::path documents;
};

// The favourites whose rows sit on the damaged page are carried too: the song table's indexes
// still hold their marks and paths.
TEST_F(DamagedLibraryCarryOverRecoveryTest, EveryPlaylistAndEveryFavouriteThatReadsIsCarriedPastTheDamagedPage) {
  // The fixture: some favourites sit on the damaged page, most do not; the indexes hold them all.
  EXPECT_LT(fixture().rowFavorites.size(), size_t(kFavorites));
  EXPECT_GT(fixture().rowFavorites.size(), size_t(kFavorites) / 2);
  EXPECT_EQ(fixture().indexFavorites.size(), size_t(kFavorites));
  ASSERT_EQ(DatabaseManager::checkDatabaseFile(live()), DatabaseManager::FileCheck::Damaged);

  testing::internal::CaptureStderr();
  DatabaseManager db(documents, DatabaseManager::templatePath());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db.rebuiltAfterDamage());
  const auto carried = db.carriedOver();
  EXPECT_EQ(carried.outcome, DatabaseManager::CarryOutcome::Carried);
  EXPECT_EQ(carried.playlists, size_t(kPlaylists));
  EXPECT_EQ(carried.members, size_t(kMembers));
  EXPECT_EQ(carried.favorites, fixture().indexFavorites.size());
  expectEverythingCarried();
  // The record the user is told from says what was carried.
  const auto told = platform::DamagedFiles::take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedKey).toBool(), true);
  EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedLaterKey).toBool(), false);
  EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedFavoritesKey).toInt(), int64_t(fixture().indexFavorites.size()));
  EXPECT_FALSE(fs::exists(record()));

  // As the rebuild inserts the songs again, the carried ones are marked.
  for (const std::string& path : fixture().indexFavorites)
    db.executeUpdateGetIdentity("INSERT INTO tblSong (path, title, favorite) VALUES (?, 'x', 0)", {sqlbind::kText}, {path});
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1"),
            int64_t(fixture().indexFavorites.size()));
}

// The first start stops before the carry-over commits: killed (SIGKILL) once the fresh file took
// the library's name, or with every write past the fresh file's size failing, as on a full disk.
// The next start carries everything; later ones carry nothing again.
TEST_F(DamagedLibraryCarryOverRecoveryTest, ACarryOverThatDidNotCommitIsDoneAtTheNextStart) {
  enum class Stop { Killed, WritesFail };
  for (const Stop stop : {Stop::Killed, Stop::WritesFail}) {
    SCOPED_TRACE(stop == Stop::Killed ? "killed when the fresh file took the name" : "writes failing");
    fs::remove_all(documents);
    fs::create_directories(documents);
    writeFixture();
    platform::DamagedFiles::take();

    if (stop == Stop::Killed) {
      librarytest::startKilledAsTheFreshFileTakesTheName(documents);
    } else {
      // A file may grow no larger than the template: the fresh file is made, the carry-over's
      // writes into it fail.
      struct rlimit old {};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
      struct rlimit small = old;
      small.rlim_cur = fs::file_size(DatabaseManager::templatePath()) + 16 * 1024;
      void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      testing::internal::CaptureStderr();
      DatabaseManager::CarriedOver carried;
      {
        DatabaseManager db(documents, DatabaseManager::templatePath());
        carried = db.carriedOver();
      }
      const std::string log = testing::internal::GetCapturedStderr();
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, previous);
      EXPECT_EQ(carried.outcome, DatabaseManager::CarryOutcome::Failed);
      EXPECT_EQ(carried.playlists + carried.members + carried.favorites, 0u);
      EXPECT_EQ(log.find("Carried over"), std::string::npos) << log;
      // Told, and told that nothing was carried.
      const auto told = platform::DamagedFiles::take();
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedKey).toBool(), false);
    }

    // Between the starts: a fresh library without the user's lists, the damaged file kept, and
    // the record naming it.
    ASSERT_EQ(setAsideFiles().size(), 1u);
    EXPECT_TRUE(fs::exists(record()));
    {
      Opened o(live());
      EXPECT_EQ(o.count("SELECT count(*) FROM tblPlaylist"), 0);
    }

    // The next start.
    testing::internal::CaptureStderr();
    DatabaseManager::CarriedOver carried;
    {
      DatabaseManager db(documents, DatabaseManager::templatePath());
      EXPECT_FALSE(db.rebuiltAfterDamage());
      carried = db.carriedOver();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(carried.outcome, DatabaseManager::CarryOutcome::Carried);
    EXPECT_EQ(carried.playlists, size_t(kPlaylists));
    expectEverythingCarried();
    EXPECT_FALSE(fs::exists(record()));
    const auto told = platform::DamagedFiles::take();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].setAside, setAsideFiles().at(0));
    EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedKey).toBool(), true);
    EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedLaterKey).toBool(), true);
    EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedMembersKey).toInt(), kMembers);

    // Once is enough.
    start();
    EXPECT_TRUE(platform::DamagedFiles::take().empty());
    expectEverythingCarried();
  }
}

// A start killed after the carry-over committed, before the record went, finds the record: the
// library notes what it carried, so nothing comes twice.
TEST_F(DamagedLibraryCarryOverRecoveryTest, ARecordLeftAfterTheCarryOverCommittedCarriesNothingTwice) {
  start();
  ASSERT_EQ(platform::DamagedFiles::take().size(), 1u);
  ASSERT_FALSE(fs::exists(record()));
  const fs::path aside = setAsideFiles().at(0);
  platform::PropertyList::writeFile(platform::Dictionary{{"SetAside", aside.filename().string()}}, record(),
                                    platform::PropertyList::Format::Xml);
  start();
  EXPECT_TRUE(platform::DamagedFiles::take().empty());
  EXPECT_FALSE(fs::exists(record()));
  expectEverythingCarried();
}

}  // namespace
