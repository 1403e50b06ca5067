/*
 * Implements the fixtures and helpers that library tests share. One fixture opens a database with
 * its name-table managers and writes songs through them and through direct SQL; the other works on
 * a database file in a temporary folder, which a test can fill and then corrupt before opening it.
 * The free functions at the end turn a list result into strings or check its section ranges. Most
 * helpers report trouble as non-fatal gtest failures, so a test keeps running after one.
 */
#include "LibraryTestSupport.h"

#include <fstream>

#include "library/db/BaseDBItem.h"
#include "platform/DamagedFiles.h"
#include "platform/LocalizedString.h"
#include "support/TestSupport.h"

namespace librarytest {

void LibraryDatabaseTest::SetUp() {
  platform::setPreferredLanguage("en");
  // The managers are constructed on *db, so it has to exist first. It is also the first member
  // declared, which means it is destroyed after them.
  db = std::make_unique<DatabaseManager>();
  artists = std::make_unique<ArtistItemDataManager>(*db);
  albumArtists = std::make_unique<AlbumArtistItemDataManager>(*db);
  genres = std::make_unique<GenreItemDataManager>(*db);
  composers = std::make_unique<ComposerItemDataManager>(*db);
}

void LibraryDatabaseTest::TearDown() { platform::setPreferredLanguage(""); }

// The name rows must be written first: the album and song inserts find their ids by name in
// subselects, and a missing name would give a NULL id instead of an error.
int64_t LibraryDatabaseTest::addSong(const SongSpec& song) {
  // The build's order: genre, artist, album artist, album, composer, song.
  EXPECT_NE(genres->addDataIfNotInDBFromDocumentData(song.genre), -1);
  EXPECT_NE(artists->addDataIfNotInDBFromDocumentData(song.artist), -1);
  EXPECT_NE(albumArtists->addDataIfNotInDBFromDocumentData(song.albumArtist), -1);
  const std::string T(SQLBINDTYPE_TEXT), L(SQLBINDTYPE_LONG);
  // An album is identified by name, album artist and sampling-rate group together, so a second
  // song of the same album adds no row. The last three bound values repeat that key for the NOT
  // EXISTS test.
  EXPECT_NE(db->executeUpdateGetIdentity(
                "INSERT INTO tblAlbum (name, initial_key, album_artist_id, samplingrate_group) "
                "SELECT ?,?,(SELECT id FROM tblAlbumArtist WHERE name = ?),? WHERE NOT EXISTS "
                "(SELECT 1 FROM tblAlbum WHERE name = ? AND album_artist_id = (SELECT id FROM "
                "tblAlbumArtist WHERE name = ?) AND samplingrate_group = ?)",
                {T, T, T, L, T, T, L},
                {song.album, AudioManagerRoot::sectionInitialOf(song.album), song.albumArtist,
                 song.samplingrateGroup, song.album, song.albumArtist, song.samplingrateGroup}),
            -1);
  EXPECT_NE(composers->addDataIfNotInDBFromDocumentData(song.composer), -1);
  // The album is looked up by the same three-part key as above, with the full group value. The
  // song itself stores only the low 32 bits: (24 << 56) + 96000 becomes 96000. A path already in
  // the table inserts nothing.
  const int64_t id = db->executeUpdateGetIdentity(
      "INSERT INTO tblSong (storage_type, path, title, title_initial_key, album_id, artist_id, "
      "composer_id, genre_id, duration, compilation_id, samplingrate_group, lyrics, favorite) "
      "SELECT 1, ?, ?, ?, (SELECT id FROM tblAlbum WHERE name = ? AND album_artist_id = "
      "(SELECT id FROM tblAlbumArtist WHERE name = ?) AND samplingrate_group = ?), "
      "(SELECT id FROM tblArtist WHERE name = ?), (SELECT id FROM tblComposer WHERE name = ?), "
      "(SELECT id FROM tblGenre WHERE name = ?), ?, 1, ?, '', 0 "
      "WHERE NOT EXISTS (SELECT 1 FROM tblSong WHERE path = ?)",
      {T, T, T, T, T, L, T, T, T, L, L, T},
      {song.path, song.title, AudioManagerRoot::sectionInitialOf(song.title), song.album,
       song.albumArtist, song.samplingrateGroup, song.artist, song.composer, song.genre,
       song.duration, song.samplingrateGroup & 0xFFFFFFFF, song.path});
  EXPECT_GT(id, 0) << song.path;
  return id;
}

std::vector<std::vector<std::string>> LibraryDatabaseTest::query(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  EXPECT_TRUE(db->executeSelect(sql, [&](sqlite3_stmt* stmt) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      // SQLite returns a null pointer for a NULL column and may reuse the text buffer at the next
      // step, so the value is copied into a string at once.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      row.push_back(text ? text : "NULL");
    }
    rows.push_back(std::move(row));
  })) << sql;
  return rows;
}

void DamagedLibraryTest::SetUp() {
  documents = testsupport::makeTempDir("Documents");
  platform::DamagedFiles::take();
}

void DamagedLibraryTest::TearDown() { platform::DamagedFiles::take(); }

std::filesystem::path DamagedLibraryTest::live() const { return documents / DatabaseManager::kUserDatabaseName; }

void DamagedLibraryTest::emptyFolder() {
  std::filesystem::remove_all(documents);
  std::filesystem::create_directories(documents);
}

std::vector<SqlUpdate> DamagedLibraryTest::fillerRows() {
  std::vector<SqlUpdate> rows = {{"CREATE TABLE tblFiller (id INTEGER PRIMARY KEY, text TEXT)", {}, {}}};
  // 2000 rows of 400 characters make about 800,000 bytes, roughly 200 pages of 4096. The CREATE
  // TABLE has to stay first, as these inserts depend on it.
  for (int i = 0; i < 2000; ++i)
    rows.push_back({"INSERT INTO tblFiller (text) VALUES (?)", {sqlbind::kText}, {std::string(400, char('a' + i % 26))}});
  return rows;
}

void DamagedLibraryTest::damageTheMiddle() const {
  const auto size = std::filesystem::file_size(live());
  // Opening with in as well as out keeps the existing content; out alone would truncate the file.
  // The junk is 32768 bytes from the midpoint, so a file of at least 65536 bytes keeps its size.
  std::fstream file(live(), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(std::streamoff(size / 2));
  const std::string junk(8 * 4096, '\x5a');
  file.write(junk.data(), std::streamsize(junk.size()));
}

std::vector<std::string> describeSections(const AudioManagerResult& result) {
  std::vector<std::string> out;
  for (const auto& section : result.audioManagerDataSection)
    out.push_back(section->title() + " [" + std::to_string(section->range().location) + ", " +
                  std::to_string(section->range().length) + "]");
  return out;
}

std::vector<std::string> rowNames(const AudioManagerResult& result) {
  std::vector<std::string> out;
  for (const auto& row : result.audioManagerData) {
    auto item = std::dynamic_pointer_cast<BaseDBItem>(row);
    // A row of another type gets a placeholder, which keeps the names aligned with the row
    // positions.
    out.push_back(item ? item->name : "<not a named row>");
  }
  return out;
}

void expectSectionsTileRows(const AudioManagerResult& result) {
  // next is where the following section has to start. Sections of 2 and 3 rows must begin at 0 and
  // 2 and end at 5, the row count. A result with neither rows nor sections passes.
  uint64_t next = 0;
  for (const auto& section : result.audioManagerDataSection) {
    EXPECT_EQ(section->range().location, next) << section->title();
    EXPECT_GT(section->range().length, 0u) << section->title();
    next = section->range().location + section->range().length;
  }
  EXPECT_EQ(next, result.audioManagerData.size());
}

}  // namespace librarytest
