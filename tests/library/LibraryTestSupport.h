// A fresh library database per test, the four name-table managers over it, and a way to add
// songs (with their album, artist, album artist, genre and composer rows) the way the library
// build writes them; a library folder whose database file a test damages before opening it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/ArtistItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/DatabaseManager.h"
#include "library/db/GenreItemDataManager.h"

namespace librarytest {

struct SongSpec {
  std::string path;
  std::string title;
  std::string artist = "Artist";
  std::string albumArtist = "Album Artist";
  std::string album = "Album";
  std::string genre = "Rock";
  std::string composer = "Composer";
  int64_t samplingrateGroup = 0;
  int64_t duration = 180;
};

class LibraryDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the name rows, the album row and the song row; the song's row id.
  int64_t addSong(const SongSpec& song);
  // Result rows of an arbitrary statement, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> query(const std::string& sql);

  std::unique_ptr<DatabaseManager> db;
  std::unique_ptr<ArtistItemDataManager> artists;
  std::unique_ptr<AlbumArtistItemDataManager> albumArtists;
  std::unique_ptr<GenreItemDataManager> genres;
  std::unique_ptr<ComposerItemDataManager> composers;
};

// A library folder of the test's own, whose database file the test writes, fills or damages
// before it opens it; what DamagedFiles was told is dropped before and after.
class DamagedLibraryTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // The folder's library database file.
  std::filesystem::path live() const;
  // The folder again empty, for the next case of a test.
  void emptyFolder();
  // A table of its own whose rows, a few hundred pages, fill the file's middle, far from the
  // schema on the first page.
  static std::vector<SqlUpdate> fillerRows();
  // Overwrites eight pages in the middle of the file: the header and the schema read as before.
  void damageTheMiddle() const;

  std::filesystem::path documents;
};

// "Title [location, length]" of every section, for comparing a whole section index at once.
std::vector<std::string> describeSections(const AudioManagerResult& result);
// Names of the listed rows (BaseDBItem rows), in order.
std::vector<std::string> rowNames(const AudioManagerResult& result);
// Checks that every row lies in exactly one section and that the sections tile the rows.
void expectSectionsTileRows(const AudioManagerResult& result);

}  // namespace librarytest
