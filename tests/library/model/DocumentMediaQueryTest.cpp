// The library's media query over a fixture library: every load kind, the artist table's
// choice, album detail within a filter's restrictions, the folder merge and the list edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "library/TablesTestSupport.h"
#include "library/db/AlbumArtistItemData.h"
#include "library/db/AlbumItemData.h"
#include "library/db/SamplingrateItemData.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/Paths.h"

namespace {

using librarytest::TrackSpec;

// Loads a media query over a four-song database and compares the resulting rows and section ranges
// as plain text. SetUp writes the songs, filterOf builds the restrictions, and a test then calls a
// load method and reads the query back through titles and sections. The rows belong to the latest
// load, so the table-driven tests make a new query for each case. The songs are chosen so that
// orders and groupings differ: track order is not title order, and Baker's 24-bit, 96000 form
// splits the album Blue in two.
class DocumentMediaQueryTest : public librarytest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Alpha is track 2 and Bravo, added next, is track 1, so track order gives Bravo, Alpha while
    // title order gives Alpha, Bravo. Being first in, Alpha also brings in the groups that the
    // tests address by the literal id 1.
    ids["Alpha"] = addTrack({.path = "/Music/a.flac", .title = "Alpha", .album = "Blue", .albumArtist = "Band",
                             .artist = "Singer", .genre = "Jazz", .composer = "Writer", .track = 2});
    ids["Bravo"] = addTrack({.path = "/Music/b.flac", .title = "Bravo", .album = "Blue", .albumArtist = "Band",
                             .artist = "Singer", .genre = "Jazz", .composer = "Writer", .track = 1});
    // Neither Baker nor Zulu names a composer, and the composer list expects a "Composer" row
    // beside "Writer". That expectation rests on the field staying unset here.
    ids["Baker"] = addTrack({.path = "/Music/c.flac", .title = "Baker", .album = "Blue", .albumArtist = "Band",
                             .artist = "Guest", .genre = "Jazz", .bit = 24, .rate = 96000, .track = 3});
    ids["Zulu"] = addTrack({.path = "/Other/z.mp3", .title = "Zulu", .album = "Red", .albumArtist = "Solo",
                            .artist = "Solo", .genre = "Rock", .format = 4, .favorite = 1, .compilation = 2});
  }

  // Items are fetched by index, so the list shows the query's current order, moves and removals
  // included. A missing title becomes "nil" and turns up as a mismatch in the compared list.
  static std::vector<std::string> titles(BaseMediaQuery& query) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < query.mediaItemCount(); ++i) out.push_back(query.mediaItemAtIndex(i)->title().value_or("nil"));
    return out;
  }
  // A range is written as location and length, not as first and last row: "B [1, 2]" stands for
  // rows 1 and 2, "Z [3, 1]" for row 3 alone.
  static std::vector<std::string> sections(const BaseMediaQuery& query) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < query.mediaQuerySectionCount(); ++i) {
      const auto s = query.mediaQuerySectionAtIndex(i);
      out.push_back(s->title() + " [" + std::to_string(s->range().location) + ", " + std::to_string(s->range().length) + "]");
    }
    return out;
  }
  // An item the filter refuses is recorded as a failure, but the filter is still returned, so the
  // load that follows runs without that restriction.
  static BaseMediaQueryFilter filterOf(std::initializer_list<std::pair<QueryItemType, platform::Value>> items,
                                       int64_t grouping = -1) {
    BaseMediaQueryFilter filter;
    // Grouping 0 can be set like any higher value, so -1 is the mark for leaving the filter's own
    // default in place.
    if (grouping >= 0) filter.setGroupingType(grouping);
    for (const auto& [type, value] : items) EXPECT_TRUE(filter.addQueryItem(QueryItem::queryItemWithType(type, value)));
    return filter;
  }

  std::map<std::string, int64_t> ids;
};

TEST_F(DocumentMediaQueryTest, EveryLoadKind) {
  using Load = bool (DocumentMediaQuery::*)(const BaseMediaQueryFilter&);
  const struct {
    std::string label;
    Load load;
    BaseMediaQueryFilter filter;
    std::vector<std::string> titles;
    std::vector<std::string> sections;
  } cases[] = {
      {"songs", &DocumentMediaQuery::loadSongsWithFilter, {}, {"Alpha", "Baker", "Bravo", "Zulu"},
       {"A [0, 1]", "B [1, 2]", "Z [3, 1]"}},
            // The hi-res song's album is an album of its own (its sampling-rate group differs).
      {"albums", &DocumentMediaQuery::loadAlbumsWithFilter, {}, {"Blue", "Blue", "Red"}, {"B [0, 2]", "R [2, 1]"}},
      {"album artists", &DocumentMediaQuery::loadArtistsWithFilter, {}, {"Band", "Solo"}, {"B [0, 1]", "S [1, 1]"}},
      {"genres", &DocumentMediaQuery::loadGenresWithFilter, {}, {"Jazz", "Rock"}, {"J [0, 1]", "R [1, 1]"}},
      {"composers", &DocumentMediaQuery::loadComposersWithFilter, {}, {"Composer", "Writer"}, {"C [0, 1]", "W [1, 1]"}},
      {"favorites", &DocumentMediaQuery::loadFavoriteWithFilter, filterOf({{QueryItemTypeFavorite, true}}), {"Zulu"},
       {"Z [0, 1]"}},
      {"compilations", &DocumentMediaQuery::loadCompilationWithFilter, {}, {"Red"}, {"R [0, 1]"}},
      {"formats", &DocumentMediaQuery::loadFormatsWithFilter, {}, {"FLAC", "FLAC", "MP3"}, {" [0, 3]"}},
      {"songs of an album", &DocumentMediaQuery::loadSongsWithFilter,
       filterOf({{QueryItemTypeAlbumID, 1}}, QueryItemTypeGroupingTrackOrder), {"Bravo", "Alpha"}, {}},
  };
  for (const auto& c : cases) {
    DocumentMediaQuery query(*db);
    EXPECT_TRUE((query.*c.load)(c.filter)) << c.label;
    EXPECT_EQ(titles(query), c.titles) << c.label;
    // An empty expectation skips the check; it does not demand that there are no sections. The
    // case "songs of an album" relies on this.
    if (!c.sections.empty()) {
      EXPECT_EQ(sections(query), c.sections) << c.label;
    }
  }

  // Sampling-rate groups: one untitled section over every row.
  DocumentMediaQuery rates(*db);
  EXPECT_TRUE(rates.loadSamplingratesWithFilter({}));
  ASSERT_EQ(rates.mediaItemCount(), 2u);
  EXPECT_EQ(sections(rates), (std::vector<std::string>{" [0, 2]"}));
  // The order of the two groups is not assumed. Baker alone makes one and the three other songs
  // the second, so the counts add up to 4 whichever comes first.
  EXPECT_EQ(rates.mediaItemInnerCountAtIndex(0) + rates.mediaItemInnerCountAtIndex(1), 4u);
  DocumentMediaQuery recent(*db);
  EXPECT_TRUE(recent.loadRecentAddedWithFilter({}));
  EXPECT_EQ(recent.mediaItemCount(), 4u);
  EXPECT_TRUE(recent.songFileExists());
}

// An artist load reads album artists by default, and track artists when the filter asks for that
// grouping or searches an artist name. An album artist id next to the search brings it back to
// album artists.
TEST_F(DocumentMediaQueryTest, ArtistTableChoice) {
  const struct {
    std::string label;
    BaseMediaQueryFilter filter;
    std::vector<std::string> titles;
  } cases[] = {
      {"no artist item", filterOf({{QueryItemTypeGenreID, 1}}), {"Band"}},
      {"track artists asked for", filterOf({}, QueryItemTypeGroupingArtist), {"Guest", "Singer", "Solo"}},
      {"artist search", filterOf({{QueryItemTypeArtistLike, "ing"}}), {"Singer"}},
      {"album artist before artist search",
       filterOf({{QueryItemTypeAlbumArtistID, 1}, {QueryItemTypeArtistLike, "ing"}}), {"Band"}},
  };
  for (const auto& c : cases) {
    DocumentMediaQuery query(*db);
    query.loadArtistsWithFilter(c.filter);
    EXPECT_EQ(titles(query), c.titles) << c.label;
    // Solo exists as both kinds of artist, so names alone do not always tell which table answered;
    // the class of the row behind the first item does. The static_cast relies on this query
    // handing out DocumentItem objects, and on at least one row being there.
    const bool albumArtists = dynamic_cast<const AlbumArtistItemData*>(
        static_cast<DocumentItem*>(query.mediaItemAtIndex(0).get())->row().get()) != nullptr;
    // The labels double as the condition, so renaming one of these two cases in the table needs
    // the same change here.
    EXPECT_EQ(albumArtists, c.label == "no artist item" || c.label == "album artist before artist search") << c.label;
  }
}

TEST_F(DocumentMediaQueryTest, AlbumDetailKeepsTheFiltersRestrictions) {
  DocumentMediaQuery query(*db);
  ASSERT_TRUE(query.loadAlbumsDeitalWithFilter({}));
  EXPECT_EQ(query.queryType(), 1);
  ASSERT_EQ(query.mediaItemCount(), 3u);
  // Each album row carries its own songs, in track order.
  std::vector<std::vector<std::string>> songsOfAlbums;
  for (uint64_t i = 0; i < query.mediaItemCount(); ++i) {
    const auto album = query.mediaItemAtIndex(i);
    std::vector<std::string> songs;
    for (uint64_t k = 0; k < album->songItemCount(); ++k) songs.push_back(*album->songItemAtIndex(k)->title());
    songsOfAlbums.push_back(songs);
    EXPECT_EQ(query.mediaItemInnerCountAtIndex(i), songs.size());
  }
  // Both Blue albums have the same title, so their relative order is not assumed. Sorting the song
  // lists puts {"Baker"} before {"Bravo", "Alpha"} because "Ba" comes before "Br"; the track order
  // inside a list is left alone.
  std::sort(songsOfAlbums.begin(), songsOfAlbums.end());
  EXPECT_EQ(songsOfAlbums, (std::vector<std::vector<std::string>>{{"Baker"}, {"Bravo", "Alpha"}, {"Zulu"}}));

  // Within a sampling-rate group an album shows only that group's songs.
  // The group value as the sampling-rate list hands it to the next screen.
  DocumentMediaQuery rates(*db);
  rates.loadSamplingratesWithFilter({});
  // Stands for "no group found"; the assertion after the loop stops the test before a filter is
  // built from it.
  int64_t group = -1;
  for (uint64_t i = 0; i < rates.mediaItemCount(); ++i) {
    if (rates.mediaItemAtIndex(i)->isHighReso()) group = *rates.mediaItemAtIndex(i)->samplingrateID();
  }
  ASSERT_NE(group, -1);
  DocumentMediaQuery hiRes(*db);
  ASSERT_TRUE(hiRes.loadAlbumsDeitalWithFilter(filterOf({{QueryItemTypeSamplingrateGroup, group}})));
  ASSERT_EQ(hiRes.mediaItemCount(), 1u);
  const auto album = hiRes.mediaItemAtIndex(0);
  ASSERT_EQ(album->songItemCount(), 1u);
  EXPECT_EQ(album->songItemAtIndex(0)->title(), "Baker");
}

TEST_F(DocumentMediaQueryTest, FolderLoadListsEachSectionsFoldersFirst) {
  const auto music = platform::Paths::documents() / "Music";
  for (const char* folder : {"Brass", "Bop", "aside", "7 inch", ".hidden"}) std::filesystem::create_directories(music / folder);
  // One level deeper than the loaded folder and missing from the expected titles: the load lists
  // direct children only.
  std::filesystem::create_directories(music / "Brass" / "inner");
  // The file system's own listing order is the order folders are shown in.
  std::vector<std::string> listed;
  // directory_iterator promises no particular order, so the order found is recorded and the query
  // is held to that instead of to a sorted list.
  for (const auto& entry : std::filesystem::directory_iterator(music)) {
    if (entry.is_directory()) listed.push_back(entry.path().filename().string());
  }
  std::vector<std::string> bFolders;
  for (const auto& name : listed) {
    if (name[0] == 'B') bFolders.push_back(name);
  }

  DocumentMediaQuery query(*db);
  ASSERT_TRUE(query.loadSongsByDirectoryWithFilter(filterOf({{QueryItemTypeDirectory, "/Music/"}})));
  // Folders join the song sections by first letter, whatever its case: "aside" stands before Alpha
  // under A. "7 inch" gets a section without songs, and ".hidden" falls under "#".
  const std::vector<std::string> expectedTitles = {"aside", "Alpha", bFolders[0], bFolders[1], "Baker", "Bravo",
                                                   "7 inch", ".hidden"};
  EXPECT_EQ(titles(query), expectedTitles);
  // The ranges follow each other without gaps: 0 + 2 = 2, 2 + 4 = 6, 6 + 1 = 7, and 7 + 1 = 8, the
  // number of rows.
  EXPECT_EQ(sections(query), (std::vector<std::string>{"A [0, 2]", "B [2, 4]", "7 [6, 1]", "# [7, 1]"}));
  const auto folder = query.mediaItemAtIndex(2);
  EXPECT_TRUE(folder->isDirectoryItem());
  EXPECT_EQ(query.mediaItemCount(), 8u);
  std::vector<std::string> songs;
  // allMediaItems leaves out the five folder rows that mediaItemCount includes, hence three songs
  // against eight rows.
  for (const auto& item : query.allMediaItems()) songs.push_back(*item->title());
  EXPECT_EQ(songs, (std::vector<std::string>{"Alpha", "Baker", "Bravo"}));

  DocumentMediaQuery none(*db);
  EXPECT_FALSE(none.loadSongsByDirectoryWithFilter({}));
  EXPECT_EQ(none.mediaItemCount(), 0u);
  EXPECT_EQ(sections(none), (std::vector<std::string>{" [0, 0]"}));
  // filterOf succeeds in adding the number 5 as a directory, so the refusal comes from the load,
  // not from building the filter.
  EXPECT_FALSE(none.loadSongsByDirectoryWithFilter(filterOf({{QueryItemTypeDirectory, 5}})));
}

TEST_F(DocumentMediaQueryTest, ItemsEditsAndLookups) {
  DocumentMediaQuery query(*db);
  query.loadSongsWithFilter({});
  const auto first = query.mediaItemAtIndex(0);
  EXPECT_EQ(query.mediaItemAtIndex(0), first);  // made once per row and load
  EXPECT_EQ(query.mediaItemAtIndex(4), nullptr);
  EXPECT_EQ(query.mediaItemInnerCountAtIndex(0), 0u);

  query.removeMediaItemAtIndex(0);  // only artist lists drop rows
  EXPECT_EQ(query.mediaItemCount(), 4u);
  query.moveMediaItemAtIndex(0, 4);  // past the end: nothing
  EXPECT_EQ(titles(query), (std::vector<std::string>{"Alpha", "Baker", "Bravo", "Zulu"}));
  // The target is the row's final index: Alpha leaves 0, the other three move up by one, and Alpha
  // lands at 3.
  query.moveMediaItemAtIndex(0, 3);
  EXPECT_EQ(titles(query), (std::vector<std::string>{"Baker", "Bravo", "Zulu", "Alpha"}));
  EXPECT_NE(query.mediaItemAtIndex(3), nullptr);
  EXPECT_EQ(query.mediaItemAtIndex(3)->title(), "Alpha");
  query.loadSongsWithFilter({});
  // The test still holds the old object through first, so a new item cannot reuse its address and
  // the comparison means something.
  EXPECT_NE(query.mediaItemAtIndex(0), first);  // a load forgets the items

  DocumentMediaQuery artists(*db);
  artists.loadArtistsWithFilter(filterOf({}, QueryItemTypeGroupingArtist));
  EXPECT_EQ(artists.mediaItemInnerCountAtIndex(1), 2u);  // Singer
  artists.removeMediaItemAtIndex(0);
  EXPECT_EQ(titles(artists), (std::vector<std::string>{"Singer", "Solo"}));

  DocumentMediaQuery byID(*db);
  const auto found = byID.loadSongWithID(ids["Baker"]);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->title(), "Baker");
  EXPECT_EQ(byID.filter()->queryItemOfQueryType(QueryItemTypeSongID)->value(), platform::Value(ids["Baker"]));
  // This is the query that found Baker before, so the count of 0 afterwards shows that a failed
  // lookup also drops the earlier row.
  EXPECT_EQ(byID.loadSongWithID(999999), nullptr);
  EXPECT_EQ(byID.mediaItemCount(), 0u);
}

}  // namespace
