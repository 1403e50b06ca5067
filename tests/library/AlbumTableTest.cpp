/*
 * Checks how songs are grouped into albums, and how albums are listed, filtered, totalled and
 * hidden, against a fixed set of nine songs that make seven albums. The songs are added afresh
 * before each test, and the tests then read them back through the album table's own queries or
 * through plain SQL. Expected ids are written as literals, so they hold only while the songs keep
 * their order. Listings are compared in display order together with their letter sections, so a
 * change of sorting fails here as well as a change of matching.
 */
#include <gtest/gtest.h>

#include "TablesTestSupport.h"

using namespace librarytest;

namespace {

// The songs are chosen so that near-equal albums differ in one respect: both Alphas share name and
// album artist and differ only in sample format, as do both Deltas.
class AlbumTableTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Album ids follow the first song of each: 1 Alpha 24/96, 2 Beta (44.1 and 48 kHz at
    // 16 bits: one album), 3 Gamma DSD, 4 Alpha 16/44.1, 5 Delta 16/44.1, 6 Delta 24/192,
    // 7 "Omega 50%" 32/96.
    const std::vector<TrackSpec> tracks = {
        {.path = "/1", .title = "a1", .album = "Alpha", .albumArtist = "AA", .artist = "Ann",
         .genre = "Rock", .bit = 24, .rate = 96000, .durationMs = 100500},
        {.path = "/2", .title = "a2", .album = "Alpha", .albumArtist = "AA", .artist = "Ann",
         .genre = "Jazz", .bit = 24, .rate = 96000, .durationMs = 200999},
        {.path = "/3", .title = "b1", .album = "Beta", .albumArtist = "BB", .artist = "Bob",
         .genre = "Jazz", .format = 1},
        {.path = "/4", .title = "b2", .album = "Beta", .albumArtist = "BB", .artist = "Bob",
         .genre = "Jazz", .format = 1, .rate = 48000},
        {.path = "/5", .title = "g1", .album = "Gamma", .albumArtist = "Various", .artist = "Cid",
         .genre = "Pop", .format = 6, .bit = 1, .rate = 2822400, .compilation = 2},
        {.path = "/6", .title = "a3", .album = "Alpha", .albumArtist = "AA", .artist = "Ann",
         .genre = "Rock", .format = 4},
        {.path = "/7", .title = "d1", .album = "Delta", .albumArtist = "DD", .artist = "Dee",
         .genre = "Pop"},
        {.path = "/8", .title = "d2", .album = "Delta", .albumArtist = "DD", .artist = "Dee",
         .genre = "Pop", .bit = 24, .rate = 192000},
        {.path = "/9", .title = "o1", .album = "Omega 50%", .albumArtist = "AA", .artist = "Ann",
         .genre = "Rock", .bit = 32, .rate = 96000},
    };
    // Order matters: a song inserted in the middle would shift the album ids expected below, and
    // the last test deletes Beta's songs by their ids 3 and 4.
    for (const TrackSpec& track : tracks) addTrack(track);
  }
};

TEST_F(AlbumTableTest, IdentityIsNameAlbumArtistAndWholeGroup) {
  // The group holds the bit depth from bit 56 up and the rate below it, so 24/96 gives (24 << 56)
  // + 96000. The 16-bit songs at 44.1 and 48 kHz give 0, which is why Beta's two rates do not
  // split it.
  EXPECT_EQ(query("SELECT id, name, samplingrate_group FROM tblAlbum ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"1", "Alpha", std::to_string((int64_t{24} << 56) + 96000)},
                {"2", "Beta", "0"},
                {"3", "Gamma", std::to_string((int64_t{1} << 56) + 2822400)},
                {"4", "Alpha", "0"},
                {"5", "Delta", "0"},
                {"6", "Delta", std::to_string((int64_t{24} << 56) + 192000)},
                {"7", "Omega 50%", std::to_string((int64_t{32} << 56) + 96000)}}));
  // The same album again adds nothing.
  EXPECT_EQ(albums->addDataInfotInDBFromDocumentData(
                recordOf({.path = "/x", .title = "x", .album = "Beta", .albumArtist = "BB"})),
            0);
  // The text is compared whole because the placeholders are bound by position: album name first,
  // album artist second. The group is written into the statement as a number.
  EXPECT_EQ(albums->getSelectIDSQLFromName("?", "?", 96000),
            "SELECT id FROM tblAlbum WHERE name = ? AND album_artist_id = (SELECT id FROM "
            "tblAlbumArtist WHERE name = ?) AND samplingrate_group=96000");
}

TEST_F(AlbumTableTest, FiltersListTheirAlbumsAndSections) {
  const int64_t rock = idOf("SELECT id FROM tblGenre WHERE name = 'Rock'");
  const int64_t ann = idOf("SELECT id FROM tblArtist WHERE name = 'Ann'");
  const int64_t dd = idOf("SELECT id FROM tblAlbumArtist WHERE name = 'DD'");
  struct Case {
    const char* name;
    QueryItemArray filter;
    // In display order, not sorted by id.
    std::vector<int64_t> ids;
    // Letter, then first row and row count: "D [3, 2]" covers rows 3 and 4 of the list, here
    // albums 5 and 6.
    std::vector<std::string> sections;
  };
  // A group of 96000 alone leaves the bit depth open: with the artist it finds albums 1 (24 bits)
  // and 7 (32 bits), and adding a bit count of 32 leaves only 7. As a wildcard, "l_h" would match
  // the "lph" in Alpha, so the empty result shows that it is taken literally.
  const std::vector<Case> cases = {
      {"all, a stable order within a letter", {}, {1, 4, 2, 5, 6, 3, 7},
       {"A [0, 2]", "B [2, 1]", "D [3, 2]", "G [5, 1]", "O [6, 1]"}},
      {"genre", filterOf({{QueryItemTypeGenreID, rock}}), {1, 4, 7}, {"A [0, 2]", "O [2, 1]"}},
      {"artist", filterOf({{QueryItemTypeArtistID, ann}}), {1, 4, 7}, {"A [0, 2]", "O [2, 1]"}},
      {"album artist", filterOf({{QueryItemTypeAlbumArtistID, dd}}), {5, 6}, {"D [0, 2]"}},
      {"album id", filterOf({{QueryItemTypeAlbumID, 2}}), {2}, {"B [0, 1]"}},
      {"format", filterOf({{QueryItemTypeFormat, 1}}), {2}, {"B [0, 1]"}},
      {"hi-res", filterOf({{QueryItemTypeHighResolution, true}}), {1, 6, 3, 7},
       {"A [0, 1]", "D [1, 1]", "G [2, 1]", "O [3, 1]"}},
      {"not hi-res", filterOf({{QueryItemTypeHighResolution, false}}), {4, 2, 5},
       {"A [0, 1]", "B [1, 1]", "D [2, 1]"}},
      {"stored group and bit", filterOf({{QueryItemTypeSamplingrateGroup, 96000}, {QueryItemTypeBitCount, 32}}),
       {7}, {"O [0, 1]"}},
      {"group after artist", filterOf({{QueryItemTypeArtistID, ann}, {QueryItemTypeSamplingrateGroup, 96000}}),
       {1, 7}, {"A [0, 1]", "O [1, 1]"}},
      {"compilation", filterOf({{QueryItemTypeCompilation, true}}), {3}, {"G [0, 1]"}},
      {"name with %", filterOf({{QueryItemTypeAlbumLike, "50%"}}), {7}, {"O [0, 1]"}},
      {"name: _ is no wildcard", filterOf({{QueryItemTypeAlbumLike, "l_h"}}), {}, {}},
      {"album artist name", filterOf({{QueryItemTypeArtistLike, "dd"}}), {5, 6}, {"D [0, 2]"}},
      {"an id given as text is refused", filterOf({{QueryItemTypeGenreID, "1"}}), {}, {}},
  };
  for (const Case& c : cases) {
    // Capturing has to start before the query and end before the next round, as only one capture
    // of stderr can be open at a time.
    testing::internal::CaptureStderr();
    const AudioManagerResult result = albums->selectAlbumDataWithFilter(c.filter);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rowIDs(result), c.ids) << c.name;
    EXPECT_EQ(describeSections(result), c.sections) << c.name;
    expectSectionsFollowInitials(result);
    // Two cases expect an empty list, which a failing statement might also give, so the log must
    // show that the database reported no error.
    EXPECT_EQ(log.find("Database returned error"), std::string::npos) << c.name << ": " << log;
  }
}

TEST_F(AlbumTableTest, TotalsCountOnlyTheMatchingSongs) {
  const int64_t jazz = idOf("SELECT id FROM tblGenre WHERE name = 'Jazz'");
  const auto all = albums->selectAlbumDataWithFilter({});
  // Row 0 is album 1, the 24/96 Alpha; song /6 belongs to the other Alpha and must not be counted
  // here.
  auto alpha = std::static_pointer_cast<AlbumItemData>(all.audioManagerData[0]);
  EXPECT_EQ(alpha->name, "Alpha");
  EXPECT_EQ(alpha->album_artist, "AA");
  EXPECT_EQ(alpha->song_count, 2);
  // Each duration is cut to whole seconds before adding: 100500 ms and 200999 ms give 100 + 200 =
  // 300, while cutting the sum of 301499 ms would give 301.
  EXPECT_EQ(alpha->song_duration_summery, 100 + 200);
  EXPECT_EQ(alpha->samplingrate_group, (int64_t{24} << 56) + 96000);
  // Either song of the album will do, as the choice between them is not fixed.
  EXPECT_TRUE(alpha->topSongPath == "/1" || alpha->topSongPath == "/2") << alpha->topSongPath;

  const auto byJazz = albums->selectAlbumDataWithFilter(filterOf({{QueryItemTypeGenreID, jazz}}));
  // Stops the test unless both albums are there, since row 0 is read next.
  ASSERT_EQ(rowIDs(byJazz), (std::vector<int64_t>{1, 2}));
  alpha = std::static_pointer_cast<AlbumItemData>(byJazz.audioManagerData[0]);
  // Only /2 is both in this album and Jazz, so the count, duration and top song must leave out the
  // Rock song /1.
  EXPECT_EQ(alpha->song_count, 1);
  EXPECT_EQ(alpha->song_duration_summery, 200);
  EXPECT_EQ(alpha->topSongPath, "/2");

  const auto beta = albums->selectAlbumDataWithID(2);
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->name, "Beta");
  EXPECT_EQ(beta->song_count, 2);
  EXPECT_EQ(beta->album_artist_id, idOf("SELECT id FROM tblAlbumArtist WHERE name = 'BB'"));
}

// An album's row outlives its songs, so listings and the lookup by id must both leave out an album
// that has none.
TEST_F(AlbumTableTest, AlbumWithoutSongsIsListedNowhere) {
  ASSERT_TRUE(songs->deleteWithID(3));
  ASSERT_TRUE(songs->deleteWithID(4));
  EXPECT_EQ(rowIDs(albums->selectAlbumDataWithFilter({})), (std::vector<int64_t>{1, 4, 5, 6, 3, 7}));
  EXPECT_EQ(albums->selectAlbumDataWithID(2), nullptr);
  // Still seven rows, though only six albums are listed.
  EXPECT_EQ(query("SELECT count(*) FROM tblAlbum")[0][0], "7") << "album rows stay";
}

}  // namespace
