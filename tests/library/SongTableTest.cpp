/*
 * Exercises the song table from insert to listing: filters, sections, lookups by path, updates,
 * the recently added list, archiving and the adding of missing columns. Most tests share a fixture
 * of nine songs whose ids equal their place in the list, and expected results are written as those
 * ids. A song row stores ids of its album, artists, genre and composer, so names seen on a loaded
 * song come from joins. The last test builds an older database by hand and brings it up to the
 * current columns.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "TablesTestSupport.h"
#include "platform/LocalizedString.h"
#include "support/TestSupport.h"

using namespace librarytest;

namespace {

// Nine songs over seven albums: two qualities of "Alpha" and of "Delta", folders whose names
// hold "_", "%" and a quote, Latin, digit, accented and kana titles.
class SongTableTest : public TablesTest {
 protected:
  // Names and paths are chosen so that a wrong match shows: "a_b" beside "axb", a folder and an
  // album with "%", and a folder with a quote. The same album name at two qualities gives two
  // album rows.
  void SetUp() override {
    TablesTest::SetUp();
    const std::vector<TrackSpec> tracks = {
        {.path = "/Music/a_b/Apple.flac", .title = "Apple", .album = "Alpha", .albumArtist = "AA",
         .artist = "Ann", .genre = "Rock", .composer = "Bach", .bit = 24, .rate = 96000,
         .favorite = 1, .track = 2},
        {.path = "/Music/a_b/banana.flac", .title = "banana", .album = "Alpha", .albumArtist = "AA",
         .artist = "Ann", .genre = "Rock", .composer = "Bach", .bit = 24, .rate = 96000, .track = 1},
        {.path = "/Music/axb/Cherry.wav", .title = "Cherry", .album = "Beta", .albumArtist = "BB",
         .artist = "Bob", .genre = "Jazz", .composer = "Chopin", .format = 1},
        {.path = "/Music/axb/Live/Date.wav", .title = "Date", .album = "Beta", .albumArtist = "BB",
         .artist = "Bob", .genre = "Jazz", .composer = "Chopin", .format = 1, .rate = 48000,
         .favorite = 1, .track = 2},
        {.path = "/Music/100%/1999.dsf", .title = "1999", .album = "Gamma", .albumArtist = "Various",
         .artist = "Cid", .genre = "Pop", .composer = "Bach", .format = 6, .bit = 1,
         .rate = 2822400, .compilation = 2},
        {.path = "/Music/Éclair.mp3", .title = "Éclair", .album = "Alpha", .albumArtist = "AA",
         .artist = "Ann", .genre = "Rock", .composer = "Bach", .format = 4, .track = 3},
        {.path = "/Music/O'Brien/あさ.flac", .title = "あさ", .album = "Delta", .albumArtist = "DD",
         .artist = "Dee", .genre = "Pop", .composer = "Chopin"},
        {.path = "/Music/O'Brien/カラス.flac", .title = "カラス", .album = "Delta",
         .albumArtist = "DD", .artist = "Dee", .genre = "Pop", .composer = "Chopin", .bit = 24,
         .rate = 192000, .track = 2},
        {.path = "/Music/Zebra.flac", .title = "Zebra", .album = "Omega 50%", .albumArtist = "AA",
         .artist = "Ann", .genre = "Rock", .composer = "Bach", .bit = 32, .rate = 96000},
    };
    // The expected lists below name songs by id, so the ids must run from 1 in this order. A fatal
    // failure here keeps the test body from running.
    for (size_t i = 0; i < tracks.size(); ++i) ASSERT_EQ(addTrack(tracks[i]), int64_t(i + 1));
  }
};

// Each case gives a filter, the ids in list order, and the sections as title, start and length.
TEST_F(SongTableTest, EveryFilterTypeListsItsSongsAndSections) {
  // Two albums are called "Alpha". The group condition picks the one with songs 1 and 2, and
  // leaves out the one that holds only song 6.
  const int64_t alphaHiRes = idOf(
      "SELECT id FROM tblAlbum WHERE name = 'Alpha' AND samplingrate_group != 0");
  const int64_t bob = idOf("SELECT id FROM tblArtist WHERE name = 'Bob'");
  const int64_t aa = idOf("SELECT id FROM tblAlbumArtist WHERE name = 'AA'");
  const int64_t rock = idOf("SELECT id FROM tblGenre WHERE name = 'Rock'");
  const int64_t pop = idOf("SELECT id FROM tblGenre WHERE name = 'Pop'");
  const int64_t chopin = idOf("SELECT id FROM tblComposer WHERE name = 'Chopin'");
  struct Case {
    const char* name;
    QueryItemArray filter;
    std::vector<int64_t> ids;
    std::vector<std::string> sections;
  };
  // Several cases pass only if a value is taken literally: "l_h" would match "Alpha" if "_" were a
  // wildcard, and "/Music/a_b/" would also bring in song 3 from "axb". Song 9 has 32 bits, so the
  // last case would be empty if the bit-count item were applied. Songs 1, 2 and 9 share group
  // 96000 despite their 24 and 32 bits, because a song's group holds the rate alone. Track order
  // gives rows but no sections, as its order does not follow the initials.
  const std::vector<Case> cases = {
      {"whole library", {}, {1, 2, 3, 4, 9, 5, 6, 7, 8},
       {"A [0, 1]", "B [1, 1]", "C [2, 1]", "D [3, 1]", "Z [4, 1]", "1 [5, 1]", "# [6, 3]"}},
      {"song id", filterOf({{QueryItemTypeSongID, 3}}), {3}, {"C [0, 1]"}},
      {"album id", filterOf({{QueryItemTypeAlbumID, alphaHiRes}}), {1, 2}, {"A [0, 1]", "B [1, 1]"}},
      {"artist id", filterOf({{QueryItemTypeArtistID, bob}}), {3, 4}, {"C [0, 1]", "D [1, 1]"}},
      {"album artist id", filterOf({{QueryItemTypeAlbumArtistID, aa}}), {1, 2, 9, 6},
       {"A [0, 1]", "B [1, 1]", "Z [2, 1]", "# [3, 1]"}},
      {"genre id", filterOf({{QueryItemTypeGenreID, pop}}), {5, 7, 8}, {"1 [0, 1]", "# [1, 2]"}},
      {"format", filterOf({{QueryItemTypeFormat, 5}}), {1, 2, 9, 7, 8},
       {"A [0, 1]", "B [1, 1]", "Z [2, 1]", "# [3, 2]"}},
      {"stored sampling-rate group", filterOf({{QueryItemTypeSamplingrateGroup, 96000}}), {1, 2, 9},
       {"A [0, 1]", "B [1, 1]", "Z [2, 1]"}},
      {"composer id", filterOf({{QueryItemTypeComposerID, chopin}}), {3, 4, 7, 8},
       {"C [0, 1]", "D [1, 1]", "# [2, 2]"}},
      {"favorite", filterOf({{QueryItemTypeFavorite, true}}), {1, 4}, {"A [0, 1]", "D [1, 1]"}},
      {"track order", filterOf({{QueryItemTypeAlbumID, alphaHiRes}, {QueryItemTypeGroupingTrackOrder, 0}}),
       {2, 1}, {}},
      {"album name", filterOf({{QueryItemTypeAlbumLike, "50%"}}), {9}, {"Z [0, 1]"}},
      {"album name: _ is no wildcard", filterOf({{QueryItemTypeAlbumLike, "l_h"}}), {}, {}},
      {"album artist name", filterOf({{QueryItemTypeArtistLike, "dd"}}), {7, 8}, {"# [0, 2]"}},
      {"title", filterOf({{QueryItemTypeTitleLike, "AN"}}), {2}, {"B [0, 1]"}},
      {"title: % is no wildcard", filterOf({{QueryItemTypeTitleLike, "%"}}), {}, {}},
      {"folder", filterOf({{QueryItemTypeDirectory, "/Music/a_b/"}}), {1, 2}, {"A [0, 1]", "B [1, 1]"}},
      {"folder: not its sub-folders", filterOf({{QueryItemTypeDirectory, "/Music/axb/"}}), {3},
       {"C [0, 1]"}},
      {"folder without its slash", filterOf({{QueryItemTypeDirectory, "/Music/a_b"}}), {1, 2},
       {"A [0, 1]", "B [1, 1]"}},
      {"folder: whole components only", filterOf({{QueryItemTypeDirectory, "/Music/a"}}), {}, {}},
      {"folder with %", filterOf({{QueryItemTypeDirectory, "/Music/100%/"}}), {5}, {"1 [0, 1]"}},
      {"folder with a quote", filterOf({{QueryItemTypeDirectory, "/Music/O'Brien/"}}), {7, 8},
       {"# [0, 2]"}},
      {"folder of the songs at the top", filterOf({{QueryItemTypeDirectory, "/Music/"}}), {9, 6},
       {"Z [0, 1]", "# [1, 1]"}},
      {"compilations", filterOf({{QueryItemTypeCompilation, true}}), {5}, {"1 [0, 1]"}},
      {"not compilations", filterOf({{QueryItemTypeCompilation, false}}), {1, 2, 3, 4, 9, 6, 7, 8},
       {"A [0, 1]", "B [1, 1]", "C [2, 1]", "D [3, 1]", "Z [4, 1]", "# [5, 3]"}},
      {"conditions add up", filterOf({{QueryItemTypeGenreID, rock}, {QueryItemTypeFavorite, true}}),
       {1}, {"A [0, 1]"}},
      {"group after album artist", filterOf({{QueryItemTypeAlbumArtistID, aa}, {QueryItemTypeSamplingrateGroup, 0}}),
       {6}, {"# [0, 1]"}},
      {"an id given as text is refused", filterOf({{QueryItemTypeArtistID, "2 OR 1=1"}}), {}, {}},
      {"items of other lists are ignored", filterOf({{QueryItemTypeBitCount, 24}, {QueryItemTypeSongID, 9}}),
       {9}, {"Z [0, 1]"}},
  };
  for (const Case& c : cases) {
    // Only one stderr capture can be active at a time, so it has to be ended within the same
    // round, before the next case starts.
    testing::internal::CaptureStderr();
    const AudioManagerResult result = songs->selectSongDataWithFilter(c.filter);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rowIDs(result), c.ids) << c.name;
    EXPECT_EQ(describeSections(result), c.sections) << c.name;
    // The track-order case has rows without sections, so there is nothing to compare with their
    // initials.
    if (!c.sections.empty()) expectSectionsFollowInitials(result);
    // A statement that fails also yields an empty list, which would pass the cases that expect no
    // rows. The log tells a refused or unmatched filter from broken SQL.
    EXPECT_EQ(log.find("Database returned error"), std::string::npos) << c.name << ": " << log;
  }
}

// The same nine songs as in the whole-library case, but the two kana titles move from "#" at the
// end to rows of their own at the front. Only "Éclair" stays under "#".
TEST_F(SongTableTest, JapaneseTableFilesKanaRowsFirst) {
  platform::setPreferredLanguage("ja");
  const AudioManagerResult result = songs->selectSongDataWithFilter({});
  EXPECT_EQ(rowIDs(result), (std::vector<int64_t>{7, 8, 1, 2, 3, 4, 9, 5, 6}));
  EXPECT_EQ(describeSections(result),
            (std::vector<std::string>{"あ [0, 1]", "か [1, 1]", "A [2, 1]", "B [3, 1]", "C [4, 1]",
                                      "D [5, 1]", "Z [6, 1]", "1 [7, 1]", "# [8, 1]"}));
  expectSectionsFollowInitials(result);
}

// Loads song 1 and compares columns of its own row with names that come from the album, artist and
// genre tables.
TEST_F(SongTableTest, SongRowCarriesItsColumnsAndJoinedNames) {
  const auto song = songs->selectSongDataForPlayFromPath("/Music/a_b/Apple.flac");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->itemID, 1);
  EXPECT_EQ(song->storage_type, 1);
  EXPECT_EQ(song->title_initial_key, "A");
  EXPECT_EQ(song->albumTitle, "Alpha");
  EXPECT_EQ(song->albumAritst, "AA");
  EXPECT_EQ(song->artist, "Ann");
  EXPECT_EQ(song->genre, "Rock");
  EXPECT_EQ(song->duration, 180);
  EXPECT_EQ(song->track_no, 2);
  EXPECT_EQ(song->favorite, 1);
  EXPECT_EQ(song->year, "");
  EXPECT_EQ(song->lyrics, "");
  // A hi-res song keeps the rate as its group; its album keeps the whole group.
  EXPECT_EQ(song->samplingrate_group, 96000);
  // The album packs the bit depth into the top byte above the rate: 24 shifted by 56 bits plus
  // 96000 is 1729382256910366464. Albums at 24 and 32 bits with the same rate therefore stay
  // apart, while their songs carry the same plain rate.
  EXPECT_EQ(query("SELECT samplingrate_group FROM tblAlbum WHERE id = " +
                  std::to_string(song->album_id))[0][0],
            std::to_string((int64_t{24} << 56) + 96000));
  // The year is NULL in the table yet reads as an empty string on the song above; the lyrics are
  // stored as empty text. The item does not tell the two apart.
  EXPECT_EQ(query("SELECT year, lyrics FROM tblSong WHERE id = 1")[0],
            (std::vector<std::string>{"NULL", ""}));
  // An unknown path gives a null pointer, so callers have to test the result before using it.
  EXPECT_EQ(songs->selectSongDataForPlayFromPath("/Music/none.flac"), nullptr);
}

// Three lookups by path that differ in the path they are given here and in how much of the row
// they fill.
TEST_F(SongTableTest, LookupsByPathAndCount) {
  // Paths are stored relative to the documents folder, which is the parent of the database file.
  // The full path below must still find the row stored as "/Music/Zebra.flac".
  const std::string documents = db->userDBPath().parent_path().string();
  auto byPath = songs->selectSongDataFromPath(documents + "/Music/Zebra.flac");
  ASSERT_TRUE(byPath);
  EXPECT_EQ(byPath->itemID, 9);
  EXPECT_EQ(byPath->title, "");  // only the id is read
  auto forImport = songs->selectSongDataFromPathForImport("/Music/Zebra.flac");
  ASSERT_TRUE(forImport);
  EXPECT_EQ(forImport->title, "Zebra");
  EXPECT_EQ(forImport->path, "/Music/Zebra.flac");
  EXPECT_EQ(forImport->duration, 180);
  // The path must match to its end: leaving out the extension finds nothing.
  EXPECT_EQ(songs->selectSongDataFromPath("/Music/Zebra"), nullptr);
  EXPECT_EQ(songs->getSelectSongcount(), 9);
  EXPECT_TRUE(songs->songExists());
  // The row left is the one with the highest id, so songExists cannot depend on the first song
  // being there.
  ASSERT_EQ(db->executeUpdate("DELETE FROM tblSong WHERE id <> 9"), 8);
  EXPECT_TRUE(songs->songExists());
  ASSERT_EQ(db->executeUpdate("DELETE FROM tblSong"), 1);
  EXPECT_FALSE(songs->songExists());
}

// A path may occur once. The inserts return a positive id for a new row and 0 when the row is
// already there, so 0 is not a failure.
TEST_F(SongTableTest, InsertKeepsOnePathAndWholeSizesAndTimes) {
  TrackSpec big{.path = "/Music/long.dsf", .title = "Long", .format = 6, .bit = 1, .rate = 5644800};
  SongRecord record = recordOf(big);
  // 3 GiB is 3221225472, more than a signed 32-bit number can hold, and so is the time on the next
  // line. Either would come back changed if it passed through an int.
  record.size = int64_t{3} << 30;  // 3 GiB
  record.modDate = 4102444800;      // 2100-01-01
  record.media.year = "1999";
  record.media.lyrics = "la la";
  // The album artist goes in first, then the album, then the song, because each row refers to the
  // one before it by id. The last check of the test sees that the song found its album.
  albumArtists->addDataIfNotInDBFromDocumentData(record.media.visibleAlbumArtist);
  EXPECT_GT(albums->addDataInfotInDBFromDocumentData(record), 0);
  EXPECT_EQ(albums->addDataInfotInDBFromDocumentData(record), 0);
  const int64_t id = songs->addDataFromDocumentData(record);
  EXPECT_GT(id, 0);
  EXPECT_EQ(songs->addDataFromDocumentData(record), 0);
  EXPECT_EQ(songs->getSelectSongcount(), 10);
  auto song = songs->selectSongDataForPlayFromPath("/Music/long.dsf");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->filesize, int64_t{3} << 30);
  EXPECT_EQ(song->file_modified, 4102444800);
  // One time in the record fills both the file's modified time and the row's modified date.
  EXPECT_EQ(song->date_modified, 4102444800);
  EXPECT_EQ(song->year, "1999");
  EXPECT_EQ(song->lyrics, "la la");
  EXPECT_EQ(song->samplingrate, 5644800);
  // A 1-bit song also has its rate as its group, so the group is not decided by bit depth above 16
  // alone.
  EXPECT_EQ(song->samplingrate_group, 5644800);
  EXPECT_GT(song->album_id, 0);
}

// An update finds its row by path and rewrites it in place: the id and the date added stay, while
// the names move to the rows of another album, artist and genre.
TEST_F(SongTableTest, UpdateRewritesTheRowAndKeepsDateAdded) {
  // 1234 is a time that no current clock would give, so a date written anew by the update would be
  // noticed.
  ASSERT_EQ(db->executeUpdate("UPDATE tblSong SET date_added = 1234 WHERE id = 9"), 1);
  TrackSpec zebra{.path = "/Music/Zebra.flac", .title = "Zebra Live", .album = "Beta",
                  .albumArtist = "BB", .artist = "Bob", .genre = "Jazz", .composer = "Chopin",
                  .bit = 16, .rate = 44100, .track = 7};
  SongRecord record = recordOf(zebra);
  // The record and the media data each have a favorite mark. The one on the record is stored, so a
  // rescan of the file does not clear the user's choice.
  record.favorite = 1;         // the kept mark
  record.media.favorite = 0;   // the file's own says nothing
  record.size = int64_t{5} << 30;
  // Success is 0 here, unlike the inserts, where 0 means that nothing was added.
  EXPECT_EQ(songs->updateDataFromDocumentData(record), 0);
  auto song = songs->selectSongDataForPlayFromPath("/Music/Zebra.flac");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->itemID, 9);
  EXPECT_EQ(song->title, "Zebra Live");
  EXPECT_EQ(song->albumTitle, "Beta");
  EXPECT_EQ(song->artist, "Bob");
  EXPECT_EQ(song->track_no, 7);
  EXPECT_EQ(song->favorite, 1);
  EXPECT_EQ(song->filesize, int64_t{5} << 30);
  EXPECT_EQ(song->date_added, 1234);
  // The song went from 24 bits or more at 96000 to 16 bits at 44100, so its group has to fall from
  // 96000 to 0. A group left from before would keep it in the hi-res lists.
  EXPECT_EQ(song->samplingrate_group, 0);
  // Still nine songs: the new data replaced the row and did not add a second one for the path.
  EXPECT_EQ(songs->getSelectSongcount(), 9);
}

// Songs are ordered by the time they were added, newest first, and a section covers one calendar
// day in local time.
TEST_F(SongTableTest, RecentlyAddedGroupsByDayNewestFirst) {
  // Around noon UTC, so that the local day is the same in every usual time zone.
  const int64_t day1 = 1699963200;  // 2023-11-14 12:00 UTC
  const int64_t day2 = day1 + 86400;
  // The times are out of id order, so neither ids nor titles can produce the expected list by
  // chance. Songs 3, 4 and 9 fall on the second day, between ten minutes before noon and one
  // minute after; the other six lie within two hours of the first noon.
  const std::pair<int, int64_t> added[] = {{1, day1 - 3600}, {2, day1 + 3600}, {3, day2},
                                           {4, day2 - 600}, {5, day1},        {6, day1 - 7200},
                                           {7, day1 - 7000}, {8, day1 - 6000}, {9, day2 + 60}};
  for (const auto& [id, when] : added)
    db->executeUpdate("UPDATE tblSong SET date_added = " + std::to_string(when) +
                      " WHERE id = " + std::to_string(id));
  const AudioManagerResult result = songs->selectRecentDataWithFilter({});
  // Within the first day the offsets run +3600, 0, -3600, -6000, -7000, -7200, which are songs 2,
  // 5, 1, 8, 7, 6.
  EXPECT_EQ(rowIDs(result), (std::vector<int64_t>{9, 3, 4, 2, 5, 1, 8, 7, 6}));
  EXPECT_EQ(describeSections(result),
            (std::vector<std::string>{"NOV 15, 2023 [0, 3]", "NOV 14, 2023 [3, 6]"}));
}

// Checks that a copy is a separate object with the same content, including the names that came
// from other tables.
TEST_F(SongTableTest, ArchivedRowComesBackWhole) {
  auto song = songs->selectSongDataForPlayFromPath("/Music/O'Brien/カラス.flac");
  ASSERT_TRUE(song);
  // These values are set in memory and not written to the database, so a copy read again from the
  // table would lack them. The size is again beyond 32 bits.
  song->year = "2001";
  song->lyrics = "words";
  song->filesize = int64_t{6} << 30;
  const auto copy = song->copy();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), song.get());
  // Comparing the encoded forms covers the fields that take part in archiving at once; the checks
  // below name a few for a clearer failure.
  EXPECT_EQ(copy->encodeWithCoder(), song->encodeWithCoder());
  EXPECT_EQ(copy->title, "カラス");
  EXPECT_EQ(copy->title_initial_key, "か");
  EXPECT_EQ(copy->albumAritst, "DD");
  EXPECT_EQ(copy->filesize, int64_t{6} << 30);
  // Bytes that are no archive give a null pointer, not a half-filled song.
  EXPECT_EQ(SongItemData::unarchivedData(platform::Data{1, 2, 3}), nullptr);
}

// A database of the time before the lyrics and favorite columns.
TEST(SongTableMigrationTest, AddsLyricsAndFavoriteOnceAndTwiceIsHarmless) {
  const auto folder = testsupport::makeTempDir("old-library");
  // The old schema is written to a template file, and the manager below starts from it with an
  // empty documents folder.
  const auto oldTemplate = folder / "old.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(oldTemplate.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE tblSong (id INTEGER PRIMARY KEY, storage_type INTEGER, "
                           "path TEXT, format_type INTEGER, filesize INTEGER, file_modified INTEGER, "
                           "date_added INTEGER, date_modified INTEGER, date_last_scanned INTEGER, "
                           "title TEXT, title_initial_key TEXT, album_id INTEGER, track_no INTEGER, "
                           "artist_id INTEGER, composer_id INTEGER, compilation_id INTEGER, "
                           "genre_id INTEGER, duration INTEGER, year TEXT, bit INTEGER, "
                           "samplingrate INTEGER, samplingrate_group INTEGER);"
                           "CREATE TABLE tblAlbum (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT, "
                           "album_artist_id INTEGER, samplingrate_group INTEGER);"
                           "CREATE TABLE tblAlbumArtist (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);"
                           "CREATE TABLE tblArtist (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);"
                           "CREATE TABLE tblGenre (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);"
                           "INSERT INTO tblSong (path, title, title_initial_key) VALUES ('/old.flac', 'Old', 'O');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The raw connection is closed before the manager uses the file, so it is no longer held open
    // by the test.
    sqlite3_close(raw);
  }
  const auto documents = folder / "Documents";
  std::filesystem::create_directories(documents);
  DatabaseManager oldDb(documents, oldTemplate);
  SongItemDataManager songs(oldDb);
  // Both columns have to be missing at the start, or the calls below would prove nothing.
  EXPECT_FALSE(songs.existLyricsColumn());
  EXPECT_FALSE(songs.existFavoriteColumn());
  // The failed insert writes to stderr; the capture keeps that expected message out of the test
  // output.
  testing::internal::CaptureStderr();
  // A failed statement gives -1, which differs from the 0 for a path already present.
  EXPECT_EQ(songs.addDataFromDocumentData(librarytest::recordOf({.path = "/new.flac", .title = "New"})), -1)
      << "the insert names the missing columns";
  testing::internal::GetCapturedStderr();

  // The first round adds the columns; the second finds them there, must still report success, and
  // must not add them again.
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(songs.addLyricsColumnIfNeeds()) << run;
    EXPECT_TRUE(songs.addFavoriteColumnIfNeeds()) << run;
    EXPECT_TRUE(songs.existLyricsColumn()) << run;
    EXPECT_TRUE(songs.existFavoriteColumn()) << run;
    int columns = 0;
    oldDb.executeSelect("PRAGMA TABLE_INFO(tblSong)", [&](sqlite3_stmt*) { ++columns; });
    // The old table has 22 columns and two are added, so 24 in both rounds.
    EXPECT_EQ(columns, 24) << run;
  }
  // The same insert that failed above now succeeds, which shows that the two columns were all it
  // lacked.
  EXPECT_GT(songs.addDataFromDocumentData(librarytest::recordOf({.path = "/new.flac", .title = "New"})), 0);
  const AudioManagerResult result = songs.selectSongDataWithFilter({});
  // Two rows: the song of the old database survived the change, and the failed insert left nothing
  // behind. "New" comes before "Old" by title.
  ASSERT_EQ(result.audioManagerData.size(), 2u);
  EXPECT_EQ(std::static_pointer_cast<SongItemData>(result.audioManagerData[0])->title, "New");
  EXPECT_EQ(std::static_pointer_cast<SongItemData>(result.audioManagerData[1])->title, "Old");
}

}  // namespace
