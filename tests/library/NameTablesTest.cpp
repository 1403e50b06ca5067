/*
 * Fills the name tables for artists, album artists, genres and composers, then checks what is
 * stored, counted, searched and listed. Names go in either directly through each table's insert
 * call or along with whole songs, and are read back through the list and lookup calls. The
 * recurring rule is that a name is listed only while a song uses it, with counts taken over the
 * songs that pass the filter. Tests that need a clean database use LibraryDatabaseTest directly,
 * while NameListTest adds five songs first, so its expected numbers all depend on that one set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "LibraryTestSupport.h"
#include "library/db/QueryItem.h"
#include "platform/LocalizedString.h"

using librarytest::LibraryDatabaseTest;
using librarytest::rowNames;

namespace {

// Finds a listed row by its exact name and typed as Row. Rows of another type fail the cast and
// are passed over. Null means the name is not listed, which the filter tests turn into an expected
// count of -1.
template <class Row>
std::shared_ptr<Row> rowNamed(const AudioManagerResult& result, const std::string& name) {
  for (const auto& row : result.audioManagerData) {
    auto item = std::dynamic_pointer_cast<Row>(row);
    if (item && item->name == name) return item;
  }
  return nullptr;
}

// Builds a filter with its items in the order given. Each value keeps the type it was written
// with, which matters because the lists refuse an id handed over as text or as a real number.
QueryItemArray filterOf(std::initializer_list<std::pair<QueryItemType, platform::Value>> items) {
  QueryItemArray filter;
  for (const auto& [type, value] : items) filter.push_back(QueryItem::queryItemWithType(type, value));
  return filter;
}

}  // namespace

// An insert returns a positive number for a new name and 0 when that exact name is already there.
// Exact means no folding: abc, ABC and the full-width form end up as three rows, although they
// would sort under the same letter.
TEST_F(LibraryDatabaseTest, NameInsertKeepsOneRowPerExactName) {
  struct Case {
    const char* name;
    DataManagerRoot* table;
    // Wraps each table's own insert call, so that one loop can drive four classes. The lambdas
    // refer to the fixture's tables and are used only within this test.
    std::function<int64_t(const std::string&)> insert;
  };
  const std::vector<Case> tables = {
      {"tblArtist", artists.get(),
       [&](const std::string& n) { return artists->addDataIfNotInDBFromDocumentData(n); }},
      {"tblAlbumArtist", albumArtists.get(),
       [&](const std::string& n) { return albumArtists->addDataIfNotInDBFromDocumentData(n); }},
      {"tblGenre", genres.get(),
       [&](const std::string& n) { return genres->addDataIfNotInDBFromDocumentData(n); }},
      {"tblComposer", composers.get(),
       [&](const std::string& n) { return composers->addDataIfNotInDBFromDocumentData(n); }},
  };
  // The order matters: the rows are compared by position below, and index 7 must stay the
  // full-width name. The quotes, wildcards, backslash and SQL text must come back unchanged, as
  // names and nothing more.
  const std::vector<std::string> names = {"O'Brien",    "50% Off", "a_b",  "Back\\slash",
                                          "Quote \"q\"", "abc",     "ABC",  "ａｂｃ",
                                          "'); DROP TABLE tblSong; --"};
  for (const Case& table : tables) {
    for (const std::string& name : names) {
      EXPECT_GT(table.insert(name), 0) << table.name << " " << name;
      // Relies on the insert just above: the second call finds the row and adds none, which the
      // row count below confirms.
      EXPECT_EQ(table.insert(name), 0) << table.name << " " << name;
    }
    // Reading by id gives the rows in the order they were inserted, so row i belongs to names[i].
    const auto rows = query(std::string("SELECT name, initial_key FROM ") + table.name + " ORDER BY id");
    ASSERT_EQ(rows.size(), names.size()) << table.name;
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i][0], names[i]) << table.name;
    EXPECT_EQ(rows[7][1], "A") << "full-width ａ files under A";
    // The name is put into the statement as it is, without quotes, so a placeholder passed in
    // remains a placeholder that can be bound.
    EXPECT_EQ(table.table->getSelectIDSQLFromName("?"),
              std::string("SELECT id FROM ") + table.name + " WHERE name = ?");
  }
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblSong"), 0);
}

// Five songs shared by the list tests. Ann and Mixed have three songs on two albums, Bob and Solo
// two songs on two albums. Bach has Ann's three songs and Chopin has Bob's two; Rock has two songs
// and Jazz three. Adding or changing a song here shifts the expected counts in every test below
// that uses this fixture.
class NameListTest : public LibraryDatabaseTest {
 protected:
  void SetUp() override {
    LibraryDatabaseTest::SetUp();
    // Two album artists; "Mixed" has a rock album and a jazz album, "Solo" one jazz album.
    rock1 = addSong({.path = "/m/r1.flac", .title = "r1", .artist = "Ann", .albumArtist = "Mixed",
                     .album = "Rocks", .genre = "Rock", .composer = "Bach"});
    addSong({.path = "/m/r2.flac", .title = "r2", .artist = "Ann", .albumArtist = "Mixed",
             .album = "Rocks", .genre = "Rock", .composer = "Bach"});
    // The one song that gives Ann, Mixed and Bach a second genre. Without it a genre filter could
    // not be told apart from the plain totals: Mixed has two albums, but one in Rock and one in
    // Jazz.
    addSong({.path = "/m/j1.flac", .title = "j1", .artist = "Ann", .albumArtist = "Mixed",
             .album = "Jazzy", .genre = "Jazz", .composer = "Bach"});
    addSong({.path = "/s/j2.flac", .title = "j2", .artist = "Bob", .albumArtist = "Solo",
             .album = "Alone", .genre = "Jazz", .composer = "Chopin"});
    // The same album again in high resolution: a separate album row.
    addSong({.path = "/s/j2-hr.flac", .title = "j2", .artist = "Bob", .albumArtist = "Solo",
             .album = "Alone", .genre = "Jazz", .composer = "Chopin",
             .samplingrateGroup = (int64_t{24} << 56) + 96000});
    // Names without songs are never listed.
    artists->addDataIfNotInDBFromDocumentData("Nobody");
    albumArtists->addDataIfNotInDBFromDocumentData("Nobody");
    genres->addDataIfNotInDBFromDocumentData("Polka");
    composers->addDataIfNotInDBFromDocumentData("Nobody");
    rockID = query("SELECT id FROM tblGenre WHERE name = 'Rock'")[0][0];
    jazzID = query("SELECT id FROM tblGenre WHERE name = 'Jazz'")[0][0];
  }
  // Query results are text, while the id filters and lookups take integers, so ids pass through
  // here first. Text that does not start with a number makes stoll throw.
  int64_t id(const std::string& text) const { return std::stoll(text); }

  int64_t rock1 = 0;
  std::string rockID, jazzID;
};

// Counts without a filter cover everything the artist has: Ann's r1, r2 and j1 make three songs,
// on Rocks and Jazzy. A section is described by its first row and its length, so "B [1, 1]" is one
// row starting at row 1.
TEST_F(NameListTest, ArtistListCountsSongsAndAlbums) {
  const auto result = artists->selectArtistDataWithFilter({});
  EXPECT_EQ(rowNames(result), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(librarytest::describeSections(result),
            (std::vector<std::string>{"A [0, 1]", "B [1, 1]"}));
  auto ann = rowNamed<ArtistItemData>(result, "Ann");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->song_count, 3);
  EXPECT_EQ(ann->album_count, 2);
  EXPECT_EQ(ann->initial_key, "A");
  // Only the folder is checked, since all of Ann's songs lie under /m/ and the test does not fix
  // which one is taken.
  EXPECT_TRUE(ann->topSongPath.starts_with("/m/")) << ann->topSongPath;
  auto bob = rowNamed<ArtistItemData>(result, "Bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->song_count, 2);
  EXPECT_EQ(bob->album_count, 2);  // the standard and the high-resolution album
}

// A filter decides both who is listed and what is counted. With Jazz, Ann is still listed but with
// 1 song instead of 3, because r1 and r2 are Rock. Two items must both hold: Ann has a Jazz song,
// but no "o" in her name, so only Bob remains. An id of the wrong type gives an empty list, not
// the unfiltered one.
TEST_F(NameListTest, ArtistListFilters) {
  const int64_t annID = id(query("SELECT id FROM tblArtist WHERE name = 'Ann'")[0][0]);
  struct Case {
    const char* name;
    QueryItemArray filter;
    std::vector<std::string> names;
    int64_t annSongs;  // -1: Ann not listed
  };
  const std::vector<Case> cases = {
      {"by id", filterOf({{QueryItemTypeArtistID, annID}}), {"Ann"}, 3},
      {"by name", filterOf({{QueryItemTypeArtistLike, "nn"}}), {"Ann"}, 3},
      {"by genre", filterOf({{QueryItemTypeGenreID, id(rockID)}}), {"Ann"}, 2},
      {"by genre jazz", filterOf({{QueryItemTypeGenreID, id(jazzID)}}), {"Ann", "Bob"}, 1},
      {"genre and name", filterOf({{QueryItemTypeGenreID, id(jazzID)}, {QueryItemTypeArtistLike, "o"}}),
       {"Bob"}, -1},
      {"id as text is refused", filterOf({{QueryItemTypeArtistID, std::to_string(annID)}}), {}, -1},
      {"items of other tables are ignored", filterOf({{QueryItemTypeAlbumArtistID, 999}}),
       {"Ann", "Bob"}, 3},
  };
  for (const Case& c : cases) {
    // Keeps anything printed for a refused filter out of the test output. The capture has to be
    // ended before the next round, as googletest allows only one at a time.
    testing::internal::CaptureStderr();
    const auto result = artists->selectArtistDataWithFilter(c.filter);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rowNames(result), c.names) << c.name;
    // Holds for the empty lists too: with no rows there must be no section claiming any.
    librarytest::expectSectionsTileRows(result);
    auto ann = rowNamed<ArtistItemData>(result, "Ann");
    EXPECT_EQ(ann ? ann->song_count : -1, c.annSongs) << c.name;
  }
}

// Search text is matched as plain characters anywhere in the name. Each awkward name has a near
// twin that a wildcard would let in: "50%" must not find "500 Off", and "a_b" must not find "axb".
// A lone "%" finds the one name that contains it, not the whole list.
TEST_F(NameListTest, NameSearchMatchesWildcardsAndQuotesLiterally) {
  // The same name serves as artist and album artist, so one expected list checks both tables. None
  // of the fixture's own names contains any of the searched texts.
  for (const char* name : {"50% Off", "500 Off", "a_b", "axb", "O'Brien", "Back\\slash", "Backslash"})
    addSong({.path = std::string("/w/") + name + ".flac", .title = "t", .artist = name,
             .albumArtist = name});
  struct Case {
    const char* search;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"50%", {"50% Off"}},       {"a_b", {"a_b"}},     {"O'B", {"O'Brien"}},
      {"k\\s", {"Back\\slash"}},  {"%", {"50% Off"}},   {"'", {"O'Brien"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rowNames(artists->selectArtistDataWithFilter(
                  filterOf({{QueryItemTypeArtistLike, c.search}}))),
              c.names)
        << c.search;
    EXPECT_EQ(rowNames(albumArtists->selectArtistDataWithFilter(
                  filterOf({{QueryItemTypeAlbumArtistLike, c.search}}))),
              c.names)
        << c.search;
  }
}

// Albums and songs are both counted within the genre: Mixed has 2 albums and 3 songs in all, 1 and
// 2 in Rock, 1 and 1 in Jazz. Filtering by name or id picks the rows but leaves the counts whole.
TEST_F(NameListTest, AlbumArtistListCountsAlbumsAndSongsOfTheGenre) {
  struct Case {
    const char* name;
    QueryItemArray filter;
    std::vector<std::string> names;
    int64_t mixedAlbums, mixedSongs;  // -1: Mixed not listed
  };
  const int64_t mixedID = id(query("SELECT id FROM tblAlbumArtist WHERE name = 'Mixed'")[0][0]);
  const std::vector<Case> cases = {
      {"all", {}, {"Mixed", "Solo"}, 2, 3},
      {"rock", filterOf({{QueryItemTypeGenreID, id(rockID)}}), {"Mixed"}, 1, 2},
      {"jazz", filterOf({{QueryItemTypeGenreID, id(jazzID)}}), {"Mixed", "Solo"}, 1, 1},
      {"by id", filterOf({{QueryItemTypeAlbumArtistID, mixedID}}), {"Mixed"}, 2, 3},
      {"by name", filterOf({{QueryItemTypeAlbumArtistLike, "ol"}}), {"Solo"}, -1, -1},
      {"id as real is refused", filterOf({{QueryItemTypeAlbumArtistID, 1.0}}), {}, -1, -1},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const auto result = albumArtists->selectArtistDataWithFilter(c.filter);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rowNames(result), c.names) << c.name;
    librarytest::expectSectionsTileRows(result);
    auto mixed = rowNamed<AlbumArtistItemData>(result, "Mixed");
    EXPECT_EQ(mixed ? mixed->album_count : -1, c.mixedAlbums) << c.name;
    EXPECT_EQ(mixed ? mixed->song_count : -1, c.mixedSongs) << c.name;
  }
  // Solo's two songs share title and album name, yet count as two albums because the
  // high-resolution copy has its own album row.
  auto solo = rowNamed<AlbumArtistItemData>(albumArtists->selectArtistDataWithFilter({}), "Solo");
  ASSERT_TRUE(solo);
  EXPECT_EQ(solo->album_count, 2);
  EXPECT_EQ(solo->song_count, 2);
  EXPECT_TRUE(solo->topSongPath.starts_with("/s/"));
}

// A lookup by id follows the same rule as the lists: a name that is stored but has no songs gives
// null, just like an id that no row has. The counts are the unfiltered ones.
TEST_F(NameListTest, LookupsByID) {
  const int64_t mixedID = id(query("SELECT id FROM tblAlbumArtist WHERE name = 'Mixed'")[0][0]);
  auto mixed = albumArtists->selectArtistDataWithID(mixedID);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->name, "Mixed");
  EXPECT_EQ(mixed->song_count, 3);
  EXPECT_EQ(mixed->album_count, 2);
  EXPECT_FALSE(albumArtists->selectArtistDataWithID(
      id(query("SELECT id FROM tblAlbumArtist WHERE name = 'Nobody'")[0][0])));
  EXPECT_FALSE(albumArtists->selectArtistDataWithID(12345));

  auto jazz = genres->selectGenreDataWithID(id(jazzID));
  ASSERT_TRUE(jazz);
  EXPECT_EQ(jazz->name, "Jazz");
  EXPECT_EQ(jazz->initial_key, "J");
  // Counts j1 and both copies of j2, so it spans two artists and two composers.
  EXPECT_EQ(jazz->song_count, 3);
  EXPECT_FALSE(jazz->topSongPath.empty());
  EXPECT_FALSE(genres->selectGenreDataWithID(
      id(query("SELECT id FROM tblGenre WHERE name = 'Polka'")[0][0])));

  auto bach = composers->selectComposerDataWithID(
      id(query("SELECT id FROM tblComposer WHERE name = 'Bach'")[0][0]));
  ASSERT_TRUE(bach);
  EXPECT_EQ(bach->song_count, 3);
  EXPECT_EQ(bach->album_count, 2);
  EXPECT_TRUE(bach->topSongPath.starts_with("/m/"));
  EXPECT_FALSE(composers->selectComposerDataWithID(
      id(query("SELECT id FROM tblComposer WHERE name = 'Nobody'")[0][0])));
}

// The lists are ordered by name, not by insertion: Rock was added before Jazz but comes second.
// Polka and the composer Nobody have rows in their tables and still do not appear.
TEST_F(NameListTest, GenreAndComposerListsHoldOnlyNamesWithSongs) {
  const auto genreList = genres->selectGenreDataWithFilter({});
  EXPECT_EQ(rowNames(genreList), (std::vector<std::string>{"Jazz", "Rock"}));
  EXPECT_EQ(librarytest::describeSections(genreList),
            (std::vector<std::string>{"J [0, 1]", "R [1, 1]"}));
  EXPECT_EQ(rowNamed<GenreItemData>(genreList, "Rock")->song_count, 2);

  const auto composerList = composers->selectComposerDataWithFilter({});
  EXPECT_EQ(rowNames(composerList), (std::vector<std::string>{"Bach", "Chopin"}));
  auto chopin = rowNamed<ComposerItemData>(composerList, "Chopin");
  ASSERT_TRUE(chopin);
  EXPECT_EQ(chopin->song_count, 2);
  EXPECT_EQ(chopin->album_count, 2);
}

// Uses the plain fixture, because the Rock and Jazz rows of NameListTest would spoil the count of
// one genre. Three songs naming the same genre must reuse one row, which then counts all three.
TEST_F(LibraryDatabaseTest, SongsWithoutAGenreShareTheUnknownGenreRow) {
  const std::string unknown = "Unknown Genre";
  for (int i = 0; i < 3; ++i)
    addSong({.path = "/u" + std::to_string(i) + ".flac", .title = "u", .genre = unknown});
  EXPECT_EQ(db->executeSelectCount("SELECT count(*) FROM tblGenre"), 1);
  const auto result = genres->selectGenreDataWithFilter({});
  ASSERT_EQ(rowNames(result), std::vector<std::string>{unknown});
  EXPECT_EQ(std::dynamic_pointer_cast<GenreItemData>(result.audioManagerData[0])->song_count, 3);
}

// In Japanese, か and き belong to the same kana row, so the first two composers share the section
// か, starting at row 0 with length 2. さとう opens the next one at row 2.
TEST_F(LibraryDatabaseTest, ComposersOfOneKanaRowShareOneSection) {
  platform::setPreferredLanguage("ja");
  addSong({.path = "/k1.flac", .title = "x", .composer = "かとう"});
  addSong({.path = "/k2.flac", .title = "y", .composer = "きむら"});
  addSong({.path = "/k3.flac", .title = "z", .composer = "さとう"});
  const auto result = composers->selectComposerDataWithFilter({});
  EXPECT_EQ(librarytest::describeSections(result),
            (std::vector<std::string>{"か [0, 2]", "さ [2, 1]"}));
}
