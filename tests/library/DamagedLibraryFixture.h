// A library of 400 songs, 41 playlists with 16,005 members and 100 favourites, made as the program
// leaves one (its list indexes added at the open, the favourites' partial index among them), whose
// song table has one leaf page from the middle of its pages overwritten: the rows on that page no
// longer read, while the song table's indexes still hold each song's path and favourite mark.
// Made once per process and kept in memory (each test's folder goes with it). Shared by the
// library's carry-over tests and the tests that start the program on a home holding it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace librarytest {

struct DamagedLibraryFixture {
  static constexpr int kSongs = 400;
  static constexpr int kPlaylists = 41;
  static constexpr int kMembers = 16005;
  static constexpr int kFavorites = 100;

  std::string bytes;                    // the damaged file
  std::set<std::string> rowFavorites;   // paths of the favourites whose rows read, as sqlite3 reads them row by row
  std::set<std::string> indexFavorites; // paths of the favourites the song table's indexes hold, as sqlite3 reads them

  static const DamagedLibraryFixture& get();
  static std::string songPath(int i);
  // The damaged file written at `file`.
  void writeTo(const std::filesystem::path& file) const;
};

// A start of the library on `documents` killed (SIGKILL, inside a death test) the moment its fresh
// file takes the library's name.
void startKilledAsTheFreshFileTakesTheName(const std::filesystem::path& documents);

// Runs `sql` on `db`; the rows' columns as text ("NULL" for NULL).
std::vector<std::vector<std::string>> sqliteRows(sqlite3* db, const std::string& sql);

// A database file opened with the sqlite3 library itself: read-write, or read-only and immutable.
struct OpenedDatabase {
  sqlite3* db = nullptr;
  explicit OpenedDatabase(const std::filesystem::path& path, bool readOnly = false);
  ~OpenedDatabase();
  OpenedDatabase(const OpenedDatabase&) = delete;
  OpenedDatabase& operator=(const OpenedDatabase&) = delete;
  // Column 0 of the first row as a number; -1 when there is none.
  int64_t count(const std::string& sql);
};

}  // namespace librarytest
