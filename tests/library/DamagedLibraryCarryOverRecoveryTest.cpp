// A library of 400 songs, 41 playlists with 16,005 members and 100 favourites whose song table
// has a damaged leaf page in its middle. Every playlist and every favourite whose row still reads
// reaches the rebuilt library, however the first start ends: a start killed once the fresh file
// took the name, or one whose writes fail (a full disk), leaves the carry-over to the next start,
// which does it; the record told to the user says only what was carried.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "library/db/DatabaseManager.h"
#include "platform/DamagedFiles.h"
#include "platform/PropertyList.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSongs = 400;
constexpr int kPlaylists = 41;
constexpr int kMembers = 16005;
constexpr int kFavorites = 100;

// Runs `sql` on `db`; the rows' columns as text.
std::vector<std::vector<std::string>> rowsOf(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

struct Opened {
  sqlite3* db = nullptr;
  explicit Opened(const fs::path& path, bool readOnly = false) {
    const std::string uri = "file:" + path.string() + (readOnly ? "?immutable=1" : "");
    sqlite3_open_v2(uri.c_str(), &db, (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI,
                    nullptr);
  }
  ~Opened() { sqlite3_close_v2(db); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int64_t count(const std::string& sql) {
    const auto rows = rowsOf(db, sql);
    return rows.empty() ? -1 : std::stoll(rows[0][0]);
  }
};

// The damaged library, made once (kept in memory: each test's folder goes with it), and what
// of it the sqlite3 library itself still reads.
struct DamagedFixture {
  std::string bytes;
  std::set<std::string> readableFavorites;  // paths of the favourites whose rows read

  static const DamagedFixture& get() {
    static const DamagedFixture fixture = make();
    return fixture;
  }

 private:
  static DamagedFixture make() {
    DamagedFixture f;
    const fs::path file = testsupport::makeTempDir("DamagedFixture") / "damaged.db";
    fs::copy_file(DatabaseManager::templatePath(), file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    {
      Opened o(file);
      auto run = [&](const std::string& sql, const std::function<void(sqlite3_stmt*, int)>& bind, int times) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(o.db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(o.db);
        for (int i = 0; i < times; ++i) {
          bind(stmt, i);
          ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(o.db);
          sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
      };
      sqlite3_exec(o.db, "BEGIN", nullptr, nullptr, nullptr);
      // Every fourth song a favourite; rows of a few hundred bytes, so the table spans dozens of
      // leaf pages.
      run("INSERT INTO tblSong (id, path, title, favorite) VALUES (?, ?, ?, ?)",
          [](sqlite3_stmt* s, int i) {
            sqlite3_bind_int(s, 1, i + 1);
            sqlite3_bind_text(s, 2, songPath(i).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, (std::string(200, char('a' + i % 26)) + std::to_string(i)).c_str(), -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 4, i % 4 == 3 ? 1 : 0);
          },
          kSongs);
      run("INSERT INTO tblPlaylist (id, name, storage_device, date_added, date_modified) VALUES (?, ?, 0, ?, ?)",
          [](sqlite3_stmt* s, int i) {
            sqlite3_bind_int(s, 1, i + 1);
            sqlite3_bind_text(s, 2, ("List " + std::to_string(i + 1)).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 3, 1000 + i);
            sqlite3_bind_int(s, 4, 2000 + i);
          },
          kPlaylists);
      // Forty lists of 400 songs and a last one of five.
      run("INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) VALUES (?, ?, ?, 1, 180)",
          [](sqlite3_stmt* s, int i) {
            sqlite3_bind_int(s, 1, i / kSongs + 1);
            sqlite3_bind_int(s, 2, i % kSongs);
            sqlite3_bind_text(s, 3, songPath((i * 7) % kSongs).c_str(), -1, SQLITE_TRANSIENT);
          },
          kMembers);
      EXPECT_EQ(sqlite3_exec(o.db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
      EXPECT_EQ(o.count("SELECT count(*) FROM tblSong WHERE favorite = 1"), kFavorites);
    }
    // A leaf page of the song table from the middle of its pages, overwritten.
    int64_t page = 0;
    {
      Opened o(file, true);
      const auto leaves = rowsOf(o.db, "SELECT pageno FROM dbstat WHERE name = 'tblSong' AND pagetype = 'leaf' ORDER BY path");
      EXPECT_GT(leaves.size(), 10u) << "fixture: the song table spans too few pages";
      if (leaves.empty()) return f;
      page = std::stoll(leaves[leaves.size() / 2][0]);
    }
    {
      std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(std::streamoff((page - 1) * 4096));
      const std::string junk(4096, '\x5a');
      out.write(junk.data(), std::streamsize(junk.size()));
    }
    // What sqlite3 reads of the favourites, row by row.
    {
      Opened o(file, true);
      for (int id = 1; id <= kSongs; ++id) {
        const auto rows = rowsOf(o.db, "SELECT path FROM tblSong WHERE id = " + std::to_string(id) + " AND favorite = 1");
        if (!rows.empty()) f.readableFavorites.insert(rows[0][0]);
      }
    }
    std::ifstream in(file, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return f;
  }

  static std::string songPath(int i) {
    return "/Artist " + std::to_string(i % 17) + "/Album " + std::to_string(i % 31) + "/" + std::to_string(i) +
           " A song with a long enough name.flac";
  }
};

class DamagedLibraryCarryOverRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixture().readableFavorites.empty());
    documents = testsupport::makeTempDir("Documents");
    writeFixture();
    platform::DamagedFiles::take();
  }
  void TearDown() override {
    DatabaseManager::setFreshFileHook({});
    platform::DamagedFiles::take();
  }

  static const DamagedFixture& fixture() { return DamagedFixture::get(); }
  void writeFixture() const { std::ofstream(live(), std::ios::binary) << fixture().bytes; }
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
  // every member in its order, and the favourite marks of exactly the songs whose rows read.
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
    EXPECT_EQ(waiting, fixture().readableFavorites);
  }

  fs::path documents;
};

TEST_F(DamagedLibraryCarryOverRecoveryTest, EveryPlaylistAndEveryFavouriteThatReadsIsCarriedPastTheDamagedPage) {
  // The fixture: some favourites sit on the damaged page, most do not.
  EXPECT_LT(fixture().readableFavorites.size(), size_t(kFavorites));
  EXPECT_GT(fixture().readableFavorites.size(), size_t(kFavorites) / 2);
  ASSERT_EQ(DatabaseManager::checkDatabaseFile(live()), DatabaseManager::FileCheck::Damaged);

  testing::internal::CaptureStderr();
  DatabaseManager db(documents, DatabaseManager::templatePath());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(db.rebuiltAfterDamage());
  const auto carried = db.carriedOver();
  EXPECT_EQ(carried.outcome, DatabaseManager::CarryOutcome::Carried);
  EXPECT_EQ(carried.playlists, size_t(kPlaylists));
  EXPECT_EQ(carried.members, size_t(kMembers));
  EXPECT_EQ(carried.favorites, fixture().readableFavorites.size());
  expectEverythingCarried();
  // The record the user is told from says what was carried.
  const auto told = platform::DamagedFiles::take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedKey).toBool(), true);
  EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedLaterKey).toBool(), false);
  EXPECT_EQ(told[0].userInfo.at(DatabaseManager::kCarriedFavoritesKey).toInt(), int64_t(fixture().readableFavorites.size()));
  EXPECT_FALSE(fs::exists(record()));

  // As the rebuild inserts the songs again, the carried ones are marked.
  for (const std::string& path : fixture().readableFavorites)
    db.executeUpdateGetIdentity("INSERT INTO tblSong (path, title, favorite) VALUES (?, 'x', 0)", {sqlbind::kText}, {path});
  EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM tblSong WHERE favorite = 1"),
            int64_t(fixture().readableFavorites.size()));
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
      GTEST_FLAG_SET(death_test_style, "fast");
      EXPECT_EXIT(
          {
            DatabaseManager::setFreshFileHook([] { ::raise(SIGKILL); });
            DatabaseManager db(documents, DatabaseManager::templatePath());
            ::_exit(0);
          },
          ::testing::KilledBySignal(SIGKILL), "");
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
