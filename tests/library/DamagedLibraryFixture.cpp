/*
 * Builds one SQLite library in a temporary folder, fills it, spoils a page of its song table and
 * keeps the resulting bytes in memory for tests to write out again. DatabaseManager makes and
 * closes the file first; separate sqlite3 connections then insert the rows, choose the page and
 * read back what survives. These steps depend on their order: the page is chosen after the rows
 * are committed, and the bytes are taken once the expected favourites are recorded.
 */
#include "library/DamagedLibraryFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "library/db/DatabaseManager.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace librarytest {

// A step that fails ends the loop just as the end of the rows does, so a read that meets the
// damaged page returns the rows gathered so far and records no test failure. A failed preparation
// does record one; stmt is then null, which skips the loop and which sqlite3_finalize accepts.
std::vector<std::vector<std::string>> sqliteRows(sqlite3* db, const std::string& sql) {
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

OpenedDatabase::OpenedDatabase(const fs::path& path, bool readOnly) {
  // With immutable=1 SQLite takes no locks and looks for no journal, so writing connections must
  // be closed before such an open. The parameter is understood because SQLITE_OPEN_URI is passed
  // below.
  const std::string uri = "file:" + path.string() + (readOnly ? "?immutable=1" : "");
  sqlite3_open_v2(uri.c_str(), &db, (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI, nullptr);
}

OpenedDatabase::~OpenedDatabase() { sqlite3_close_v2(db); }

int64_t OpenedDatabase::count(const std::string& sql) {
  const auto rows = sqliteRows(db, sql);
  return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

std::string DamagedLibraryFixture::songPath(int i) {
  return "/Artist " + std::to_string(i % 17) + "/Album " + std::to_string(i % 31) + "/" + std::to_string(i) +
         " A song with a long enough name.flac";
}

void DamagedLibraryFixture::writeTo(const fs::path& file) const { std::ofstream(file, std::ios::binary) << bytes; }

namespace {

DamagedLibraryFixture make() {
  DamagedLibraryFixture f;
  const fs::path folder = testsupport::makeTempDir("DamagedFixture");
  const fs::path file = folder / DatabaseManager::kUserDatabaseName;
  {
    // Made and opened as the program makes and opens the library: the open adds the list indexes.
    DatabaseManager db(folder, DatabaseManager::templatePath());
    EXPECT_EQ(db.executeSelectCount("SELECT count(*) FROM sqlite_master WHERE name = 'ixSongFavoriteTitle'"), 1);
  }
  {
    OpenedDatabase o(file);
    auto run = [&](const std::string& sql, const std::function<void(sqlite3_stmt*, int)>& bind, int times) {
      sqlite3_stmt* stmt = nullptr;
      // ASSERT_EQ leaves just this lambda, so make() goes on after a failed insert and the later
      // counts report it too.
      ASSERT_EQ(sqlite3_prepare_v2(o.db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(o.db);
      for (int i = 0; i < times; ++i) {
        bind(stmt, i);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(o.db);
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
    };
    using F = DamagedLibraryFixture;
    sqlite3_exec(o.db, "BEGIN", nullptr, nullptr, nullptr);
    // Every fourth song a favourite; rows of a few hundred bytes, so the table spans dozens of
    // leaf pages.
    run("INSERT INTO tblSong (id, path, title, title_initial_key, favorite) VALUES (?, ?, ?, ?, ?)",
        [](sqlite3_stmt* s, int i) {
          sqlite3_bind_int(s, 1, i + 1);
          // The string is a temporary that dies at the end of this statement, before the step
          // runs; SQLITE_TRANSIENT makes SQLite take its own copy.
          sqlite3_bind_text(s, 2, F::songPath(i).c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(s, 3, (std::string(200, char('a' + i % 26)) + std::to_string(i)).c_str(), -1,
                            SQLITE_TRANSIENT);
          sqlite3_bind_text(s, 4, std::string(1, char('A' + i % 26)).c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(s, 5, i % 4 == 3 ? 1 : 0);
        },
        F::kSongs);
    run("INSERT INTO tblPlaylist (id, name, storage_device, date_added, date_modified) VALUES (?, ?, 0, ?, ?)",
        [](sqlite3_stmt* s, int i) {
          sqlite3_bind_int(s, 1, i + 1);
          sqlite3_bind_text(s, 2, ("List " + std::to_string(i + 1)).c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(s, 3, 1000 + i);
          sqlite3_bind_int(s, 4, 2000 + i);
        },
        F::kPlaylists);
    // Forty lists of 400 songs and a last one of five.
    run("INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) VALUES (?, ?, ?, 1, 180)",
        [](sqlite3_stmt* s, int i) {
          // Member 16004 gives list 16004 / 400 + 1 = 41 at order 4, the fifth and last song of
          // the short list.
          sqlite3_bind_int(s, 1, i / F::kSongs + 1);
          sqlite3_bind_int(s, 2, i % F::kSongs);
          // 7 and 400 share no factor, so a full list holds each song once but out of id order:
          // positions 0, 1 and 58 give songs 0, 7 and 6.
          sqlite3_bind_text(s, 3, F::songPath((i * 7) % F::kSongs).c_str(), -1, SQLITE_TRANSIENT);
        },
        F::kMembers);
    EXPECT_EQ(sqlite3_exec(o.db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(o.count("SELECT count(*) FROM tblSong WHERE favorite = 1"), F::kFavorites);
  }
  // A leaf page of the song table from the middle of its pages, overwritten.
  int64_t page = 0;
  {
    OpenedDatabase o(file, true);
    const auto leaves = sqliteRows(o.db, "SELECT pageno FROM dbstat WHERE name = 'tblSong' AND pagetype = 'leaf' ORDER BY path");
    // An ASSERT cannot be used in a function that returns a value, so the empty case returns by
    // itself below, before leaves is indexed.
    EXPECT_GT(leaves.size(), 10u) << "fixture: the song table spans too few pages";
    if (leaves.empty()) return f;
    page = std::stoll(leaves[leaves.size() / 2][0]);
  }
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, so page 10 starts at byte 9 * 4096 = 36864. The library's page
    // size must be 4096 for this to hit exactly one page.
    out.seekp(std::streamoff((page - 1) * 4096));
    const std::string junk(4096, '\x5a');
    out.write(junk.data(), std::streamsize(junk.size()));
  }
  {
    OpenedDatabase o(file, true);
    // What sqlite3 reads of the favourites, row by row.
    for (int id = 1; id <= DamagedLibraryFixture::kSongs; ++id) {
      // Asking for one id at a time confines a read error to that id, which is then left out; a
      // single scan would end at the first bad page and lose the ids after it.
      const auto rows = sqliteRows(o.db, "SELECT path FROM tblSong WHERE id = " + std::to_string(id) + " AND favorite = 1");
      if (!rows.empty()) f.rowFavorites.insert(rows[0][0]);
    }
    // And through the indexes alone: the favourites' row ids, and the paths under them.
    std::unordered_set<std::string> favoriteIds;
    // INDEXED BY makes the preparation fail rather than fall back to another plan. Both queries
    // need just columns their index holds, so the spoilt table page is not read.
    for (const auto& row : sqliteRows(o.db, "SELECT rowid FROM tblSong INDEXED BY ixSongFavoriteTitle WHERE favorite = 1"))
      favoriteIds.insert(row[0]);
    for (const auto& row : sqliteRows(o.db, "SELECT rowid, path FROM tblSong INDEXED BY ixSongPath"))
      if (favoriteIds.count(row[0])) f.indexFavorites.insert(row[1]);
  }
  f.bytes = testsupport::readFile(file);
  return f;
}

}  // namespace

const DamagedLibraryFixture& DamagedLibraryFixture::get() {
  static const DamagedLibraryFixture fixture = make();
  return fixture;
}

// The child process dies in the hook, leaving on disk what it had done so far. If the hook never
// ran, the child would reach _exit(0) and the expected signal would be missing, failing the test.
void startKilledAsTheFreshFileTakesTheName(const std::filesystem::path& documents) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        DatabaseManager::setFreshFileHook([] { ::raise(SIGKILL); });
        DatabaseManager db(documents, DatabaseManager::templatePath());
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

}  // namespace librarytest
