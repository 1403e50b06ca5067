// The Music-folder index built from a fixture tree and read through iTunesMediaQuery: every
// load kind answers the rows and sections the database holds (as the sqlite3 tool reads it),
// the filter's items act as predicates on the songs, protected files are never indexed, the
// playlists come from the folder's M3U files, and the folder is never changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "library/build/BuildTestSupport.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderTestSupport.h"
#include "platform/LocalizedString.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace musictest {
namespace {

// "a|b" texts of every row of a query, in order.
std::vector<std::string> rowTexts(iTunesMediaQuery& query,
                                  const std::function<std::string(BaseMediaItem&, uint64_t inner)>& text) {
  // Every row is asked for by index, as a list view would do it, so both the count and the lookup
  // are exercised.
  std::vector<std::string> rows;
  for (uint64_t i = 0; i < query.mediaItemCount(); ++i) {
    const auto item = query.mediaItemAtIndex(i);
    rows.push_back(item ? text(*item, query.mediaItemInnerCountAtIndex(i)) : "<none>");
  }
  return rows;
}

// "title location length" of every section.
std::vector<std::string> sectionTexts(const iTunesMediaQuery& query) {
  std::vector<std::string> sections;
  for (uint64_t i = 0; i < query.mediaQuerySectionCount(); ++i) {
    // A section "B 1 2" is titled B, starts at row 1 and covers two rows, 1 and 2.
    const auto section = query.mediaQuerySectionAtIndex(i);
    sections.push_back(section->title() + " " + std::to_string(section->range().location) + " " +
                       std::to_string(section->range().length));
  }
  return sections;
}

// Takes a copy, so the caller's rows keep their order. It is used where only the set of rows
// matters, as with SQL that groups without ordering.
std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

BaseMediaQueryFilter filterOf(std::initializer_list<std::pair<QueryItemType, platform::Value>> items) {
  BaseMediaQueryFilter filter;
  for (const auto& [type, value] : items) {
    // Groupings need their own call because addQueryItem refuses them. The test relies on the
    // grouping types lying next to each other, from track order to podcast title.
    if (type >= QueryItemTypeGroupingTrackOrder && type <= QueryItemTypeGroupingPodcastTitle) {
      filter.setGroupingType(type);
    } else {
      // The result is not looked at here, so a value the filter refuses would simply be missing
      // from the filter returned.
      filter.addQueryItem(QueryItem::queryItemWithType(type, value));
    }
  }
  return filter;
}

// Gives each test a folder that has been indexed once. Tests that write their own small tree use
// the base fixture directly.
class MusicFolderLibraryTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    REQUIRE_FFMPEG_TOOLS();
    writeTree();
    // The fingerprint must be taken before the first build, or a change made by that build would
    // go unnoticed.
    before = fingerprint(musicFolder);
    summary = library->reload();
    ASSERT_TRUE(summary.completed());
  }
  // Expects one numeric column. Zero rows or several give -1, so an ambiguous name in the fixture
  // is not quietly resolved to the first match.
  int64_t idOf(const std::string& statement) {
    const auto rows = sql(statement);
    return rows.size() == 1 ? std::stoll(rows[0]) : -1;
  }
  // State of the folder before any build, compared again after the builds.
  std::map<std::string, std::string> before;
  // Result of the first build, which met an empty index, so every song and playlist counts as
  // added.
  MusicFolderBuildSummary summary;
};

TEST_F(MusicFolderLibraryTest, IndexesTheSongsReadOnlyAndLeavesProtectedFilesOut) {
  EXPECT_EQ(sql("SELECT path, title FROM tblSong ORDER BY path"),
            (std::vector<std::string>{"/Jazz/cool.flac|Cool", "/Rock/Alpha Album/01 Alpha.flac|Alpha Song",
                                      "/Rock/Alpha Album/02 Beta.flac|Beta Song", "/Store/open.m4a|Bought",
                                      "/Various/mix.m4a|Mix One"}));
  // The five songs are exactly the paths listed above.
  EXPECT_EQ(summary.songs.added, 5u);
  // The two .m4p files, the text and the two playlists give no song.
  EXPECT_EQ(summary.songs.skipped, 5u);
  EXPECT_EQ(summary.playlists.added, 2u);
  // The database lies beside the app's data, not in the folder.
  EXPECT_EQ(library->database().userDBPath().parent_path(), testsupport::testHome() / "MusicLibrary");

  // A second build changes nothing and keeps every id.
  const auto ids = sql("SELECT id, path FROM tblSong ORDER BY id");
  const MusicFolderBuildSummary again = library->reload();
  EXPECT_EQ(again.songs.unchanged, 5u);
  // The three counts are unsigned, so a sum of zero means that none of them moved.
  EXPECT_EQ(again.songs.added + again.songs.updated + again.songs.removed, 0u);
  EXPECT_EQ(again.playlists.unchanged, 2u);
  EXPECT_EQ(sql("SELECT id, path FROM tblSong ORDER BY id"), ids);
  // Compared after two builds, so neither the first indexing nor the one that found everything
  // unchanged may have touched a file.
  EXPECT_EQ(fingerprint(musicFolder), before);
}

// One album at every rate: the files of "Studio Master" at 44.1, 96 and 192 kHz are one album of
// three songs, while each song keeps its own rate for the sampling-rate lists; an index built
// while albums were kept apart by rate is joined by the next build, files unchanged.
TEST_F(MusicFolderTest, AnAlbumAtSeveralRatesIsOneAlbum) {
  // The tree holds just the four files written below, so the expected lists can be given in full.
  const std::vector<std::string> tags{"ARTIST=Studio Band", "ALBUM=Studio Master", "ALBUMARTIST=Studio Band"};
  // Copies the shared tags and adds the two that differ, so the three files agree on artist, album
  // and album artist.
  const auto tagged = [&](const std::string& title, const std::string& track) {
    auto comments = tags;
    comments.push_back("TITLE=" + title);
    comments.push_back("TRACKNUMBER=" + track);
    return comments;
  };
  writeTaggedFlac(music("Studio/01 One.flac"), tagged("One", "1"), 96000);
  writeTaggedFlac(music("Studio/02 Two.flac"), tagged("Two", "2"), 192000);
  writeTaggedFlac(music("Studio/03 Three.flac"), tagged("Three", "3"), 44100);
  // Same album title, different album artist: this song must stay on an album of its own, which
  // shows that the title alone does not join albums.
  writeTaggedFlac(music("Other/x.flac"), {"TITLE=X", "ARTIST=Other Band", "ALBUM=Studio Master",
                                          "ALBUMARTIST=Other Band"}, 96000);
  ASSERT_TRUE(library->reload().completed());

  // A new query is made on every call, so the list reflects what the database holds at that
  // moment, also after it is changed behind the library's back further down.
  const auto albums = [&] {
    iTunesMediaQuery query(*library);
    EXPECT_TRUE(query.loadAlbumsWithFilter({}));
    return rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
      return *item.albumTitle() + "|" + *item.albumArtist() + "|" + std::to_string(inner);
    });
  };
  const std::vector<std::string> joined{"Studio Master|Other Band|1", "Studio Master|Studio Band|3"};
  EXPECT_EQ(sorted(albums()), joined);
  // The group is the rate itself for 96000 and 192000, but 0 for 44100. The statement below
  // depends on this when it picks the songs to move.
  EXPECT_EQ(sql("SELECT title, samplingrate_group FROM tblSong ORDER BY title"),
            (std::vector<std::string>{"One|96000", "Three|0", "Two|192000", "X|96000"}));
  {
    // at(0) throws when the song is missing, which fails the test instead of reading past the end.
    const int64_t studio = std::stoll(sql("SELECT album_id FROM tblSong WHERE title = 'One'").at(0));
    iTunesMediaQuery query(*library);
    ASSERT_TRUE(query.loadSongsWithFilter(filterOf({{QueryItemTypeAlbumID, studio},
                                                    {QueryItemTypeGroupingTrackOrder, {}}})));
    // The order comes from the track numbers. Sorted by title it would be One, Three, Two.
    EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t) { return *item.title(); }),
              (std::vector<std::string>{"One", "Two", "Three"}));
  }

  // As an earlier build left it: the 96 and 192 kHz songs each on an album of its own rate.
  buildtest::sqlite(library->database().userDBPath(),
                    "INSERT INTO tblAlbum (name, initial_key, album_artist_id, samplingrate_group)"
                    " SELECT name, initial_key, album_artist_id, s.samplingrate_group FROM tblAlbum AS a"
                    " JOIN tblSong AS s ON s.album_id = a.id WHERE s.samplingrate_group != 0;"
                    " UPDATE tblSong SET album_id = (SELECT b.id FROM tblAlbum AS b JOIN tblAlbum AS a"
                    " ON a.id = tblSong.album_id WHERE b.name = a.name AND b.album_artist_id = a.album_artist_id"
                    " AND b.samplingrate_group = tblSong.samplingrate_group) WHERE samplingrate_group != 0;");
  // The three songs with a group other than 0 (One, Two and X) get new album rows and Three stays
  // where it was, which makes four albums of one song each. Other Band has two rows by now, but
  // the one without songs is not listed.
  ASSERT_EQ(sorted(albums()).size(), 4u);
  const MusicFolderBuildSummary again = library->reload();
  ASSERT_TRUE(again.completed());
  // All four files count as unchanged, so the joining cannot depend on a file being read again.
  EXPECT_EQ(again.songs.unchanged, 4u);
  EXPECT_EQ(sorted(albums()), joined);
}

// The same filter is loaded twice, once without and once with a row limit, and the page is
// compared with what can be worked out from the whole list.
TEST_F(MusicFolderLibraryTest, AFirstPageIsTheWholeListsBeginningAndSaysWhetherItStopped) {
  // value_or is needed because one function serves both song and album rows, and a field that a
  // row lacks becomes an empty text.
  const auto texts = [](BaseMediaItem& item, uint64_t inner) {
    return item.title().value_or("") + "|" + item.albumTitle().value_or("") + "|" + std::to_string(inner);
  };
  // An album artist of two albums, so that a page of one stops early.
  writeTaggedFlac(music("Rock/Other Album/01 Gamma.flac"),
                  {"TITLE=Gamma Song", "ARTIST=Band A", "ALBUM=Other Album", "ALBUMARTIST=Band A", "GENRE=Rock"});
  ASSERT_TRUE(library->reload().completed());
  const int64_t bandA = idOf("SELECT id FROM tblAlbumArtist WHERE name = 'Band A'");
  const int64_t rock = idOf("SELECT id FROM tblGenre WHERE name = 'Rock'");
  // albums picks the load to call, and cut says whether the page must report that it stopped
  // before the end.
  struct Case {
    const char* name;
    bool albums;
    BaseMediaQueryFilter filter;
    uint64_t limit;
    bool cut;
  };
  // With Gamma Song added there are six songs on five albums. Limits of 2 and 5 therefore stop the
  // song list and 3 stops the album list, while 9 is beyond the end of both.
  const std::vector<Case> cases = {
      {"songs, a page", false, {}, 2, true},
      {"songs, a page as long as the list", false, {}, 5, true},
      {"songs, a page longer than the list", false, {}, 9, false},
      {"albums, a page", true, {}, 3, true},
      {"albums, a page longer than the list", true, {}, 9, false},
      {"songs by album artist name", false, filterOf({{QueryItemTypeAlbumArtistLike, platform::Value("a")}}), 1,
       true},
      {"songs by album artist name, the whole list", false,
       filterOf({{QueryItemTypeAlbumArtistLike, platform::Value("a")}}), 9, false},
      {"an album artist's albums", true, filterOf({{QueryItemTypeAlbumArtistID, bandA}}), 1, true},
      {"an album artist's albums, the whole list", true, filterOf({{QueryItemTypeAlbumArtistID, bandA}}), 9, false},
      // Counted by their matching songs: read whole.
      {"a genre's albums", true, filterOf({{QueryItemTypeGenreID, rock}}), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    iTunesMediaQuery whole(*library);
    iTunesMediaQuery page(*library);
    // The limit is set before the load, since the load is what reads the rows.
    page.setRowLimit(c.limit);
    ASSERT_TRUE(c.albums ? whole.loadAlbumsWithFilter(c.filter) : whole.loadSongsWithFilter(c.filter));
    ASSERT_TRUE(c.albums ? page.loadAlbumsWithFilter(c.filter) : page.loadSongsWithFilter(c.filter));
    // The flag must be set only if rows were left out: a limit longer than the list does not count
    // as a cut.
    EXPECT_EQ(page.isCutShort(), c.cut);
    EXPECT_FALSE(whole.isCutShort());
    auto rows = rowTexts(whole, texts);
    auto sections = sectionTexts(whole);
    // Where no cut is expected, the page must equal the whole list. For the genre case that means
    // both Rock albums appear although the limit is 1.
    if (c.cut) {
      rows.resize(std::min<size_t>(rows.size(), c.limit));
      // The sections over the page's rows, the last one cut where the page ends.
      std::vector<std::string> kept;
      for (uint64_t i = 0; i < whole.mediaQuerySectionCount(); ++i) {
        const auto section = whole.mediaQuerySectionAtIndex(i);
        const uint64_t at = section->range().location;
        // Sections are in row order, so the first one starting at or behind the limit ends the
        // walk.
        if (at >= c.limit) break;
        // With limit 2 the whole list's "A 0 1" stays as it is and "B 1 2" becomes "B 1 1",
        // because min(2, 2 - 1) is 1. The C section starts at 3 and is dropped.
        kept.push_back(section->title() + " " + std::to_string(at) + " " +
                       std::to_string(std::min(section->range().length, c.limit - at)));
      }
      sections = kept;
    }
    EXPECT_EQ(rowTexts(page, texts), rows);
    EXPECT_EQ(sectionTexts(page), sections);
  }
}

TEST_F(MusicFolderLibraryTest, EveryLoadKindAnswersTheRowsAndSectionsOfTheDatabase) {
  // One query serves all the loads below, so each of them must fully replace the rows, sections
  // and grouping of the one before.
  iTunesMediaQuery query(*library);
  const BaseMediaQueryFilter none;

  ASSERT_TRUE(query.loadSongsWithFilter(none));
  // A song row counts as one inner item, hence the constant 1 in the statement it is compared
  // with.
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return *item.title() + "|" + std::to_string(*item.songID()) + "|" + std::to_string(inner);
            }),
            sql("SELECT title, id, 1 FROM tblSong ORDER BY title"));
  // The titles are Alpha Song, Beta Song, Bought, Cool and Mix One, so only B covers two rows.
  EXPECT_EQ(sectionTexts(query), (std::vector<std::string>{"A 0 1", "B 1 2", "C 3 1", "M 4 1"}));

  ASSERT_TRUE(query.loadAlbumsWithFilter(none));
  // Both sides are sorted because the statement names no order. The order of album rows is checked
  // only through the sections below.
  EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return *item.albumTitle() + "|" + std::to_string(*item.albumID()) + "|" + std::to_string(inner);
            })),
            sorted(sql("SELECT a.name, a.id, count(*) FROM tblAlbum a JOIN tblSong s ON s.album_id = a.id "
                       "GROUP BY a.id")));
  // The untitled album of the .m4a is named after its folder.
  EXPECT_EQ(sectionTexts(query), (std::vector<std::string>{"A 0 1", "B 1 1", "H 2 1", "S 3 1"}));

  // The grouping has to be asked for here: without it the same load answers album artists, as the
  // loop further down shows.
  ASSERT_TRUE(query.loadArtistsWithFilter(filterOf({{QueryItemTypeGroupingArtist, {}}})));
  EXPECT_EQ(query.grouping(), iTunesMediaQuery::kGroupingArtist);
  EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return *item.artist() + "|" + std::to_string(*item.artistID()) + "|" + std::to_string(inner);
            })),
            sorted(sql("SELECT a.name, a.id, count(*) FROM tblArtist a JOIN tblSong s ON s.artist_id = a.id "
                       "GROUP BY a.id")));

  // Album artists without a grouping, as with one.
  for (const BaseMediaQueryFilter& filter : {none, filterOf({{QueryItemTypeGroupingAlbumArtist, {}}})}) {
    // An album artist's count runs over the songs of all its albums, so the statement goes through
    // tblAlbum and not through the songs' own artist.
    ASSERT_TRUE(query.loadArtistsWithFilter(filter));
    EXPECT_EQ(query.grouping(), iTunesMediaQuery::kGroupingAlbumArtist);
    EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
                return *item.albumArtist() + "|" + std::to_string(*item.albumArtistID()) + "|" +
                       std::to_string(inner);
              })),
              sorted(sql("SELECT aa.name, aa.id, count(*) FROM tblAlbumArtist aa JOIN tblAlbum a ON "
                         "a.album_artist_id = aa.id JOIN tblSong s ON s.album_id = a.id GROUP BY aa.id")));
  }

  ASSERT_TRUE(query.loadGenresWithFilter(none));
  // Names are compared together with ids and counts, so a row that carries another genre's id or
  // song count would be noticed.
  EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return *item.genre() + "|" + std::to_string(*item.genreID()) + "|" + std::to_string(inner);
            })),
            sorted(sql("SELECT g.name, g.id, count(*) FROM tblGenre g JOIN tblSong s ON s.genre_id = g.id "
                       "GROUP BY g.id")));

  // Songs without a composer form a collection whose items have none.
  ASSERT_TRUE(query.loadComposersWithFilter(none));
  // The database has a row named Unknown Composer for these songs, while the item answers no
  // composer. Both sides write "-" for it so that they can be compared.
  EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return item.composer().value_or("-") + "|" + std::to_string(*item.composerID()) + "|" +
                     std::to_string(inner);
            })),
            sorted(sql("SELECT CASE WHEN c.name = 'Unknown Composer' THEN '-' ELSE c.name END, c.id, count(*) "
                       "FROM tblComposer c JOIN tblSong s ON s.composer_id = c.id GROUP BY c.id")));

  ASSERT_TRUE(query.loadCompilationWithFilter(none));
  // Not sorted, unlike the lists above: the fixture has a single compilation, so there is no order
  // to disagree about.
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return *item.albumTitle() + "|" + std::to_string(inner);
            }),
            sql("SELECT a.name, count(*) FROM tblAlbum a JOIN tblSong s ON s.album_id = a.id "
                "WHERE s.compilation_id = 2 GROUP BY a.id"));
  EXPECT_EQ(sectionTexts(query), (std::vector<std::string>{"H 0 1"}));

  ASSERT_TRUE(query.loadPlaylistsWithFilter(none));
  // The left join keeps playlists without members in the expected list, and counting m.id gives
  // them 0 instead of 1.
  EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
              return *item.playlistTitle() + "|" + std::to_string(*item.playlistID()) + "|" + std::to_string(inner);
            })),
            sorted(sql("SELECT p.name, p.id, count(m.id) FROM tblPlaylist p LEFT JOIN tblPlaylistMember m ON "
                       "m.playlist_id = p.id GROUP BY p.id")));
  // storage_device holds the playlist file's path within the Music folder. The name need not be
  // the file's: Top.m3u8 gives Favourites.
  EXPECT_EQ(sql("SELECT name, storage_device FROM tblPlaylist ORDER BY name"),
            (std::vector<std::string>{"Favourites|/Top.m3u8", "Road|/Lists/Road.m3u"}));
}

TEST_F(MusicFolderLibraryTest, APlaylistsSongsComeInPlaylistOrderWithoutSections) {
  const int64_t road = idOf("SELECT id FROM tblPlaylist WHERE name = 'Road'");
  iTunesMediaQuery query(*library);
  // The other items of the filter are not read on the playlist path.
  ASSERT_TRUE(query.loadSongsWithFilter(
      filterOf({{QueryItemTypeTitleLike, "nothing like this"}, {QueryItemTypePlaylistID, road}})));
  // Cool before Alpha Song is the playlist's order; sorted by title it would be the other way
  // round.
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t) { return *item.title(); }),
            (std::vector<std::string>{"Cool", "Alpha Song"}));
  // Reads the members directly from the tables to confirm that the order is already stored in the
  // index.
  EXPECT_EQ(sql("SELECT s.title FROM tblPlaylistMember m JOIN tblSong s ON s.path = m.path WHERE m.playlist_id = " +
                std::to_string(road) + " ORDER BY m.id"),
            (std::vector<std::string>{"Cool", "Alpha Song"}));
  EXPECT_EQ(query.mediaQuerySectionCount(), 0u);
  EXPECT_EQ(query.grouping(), std::nullopt);

  // An unknown playlist is not a failure: the load answers true with an empty list.
  ASSERT_TRUE(query.loadSongsWithFilter(filterOf({{QueryItemTypePlaylistID, int64_t{99999}}})));
  EXPECT_EQ(query.mediaItemCount(), 0u);
}


TEST_F(MusicFolderLibraryTest, FilterItemsBecomePredicatesOnTheSongs) {
  // Wraps the id as a 64-bit integer value, since the filter refuses id items whose value is not
  // an integer.
  const auto id = [&](const std::string& sqlText) { return platform::Value(idOf(sqlText)); };
  struct Case {
    const char* name;
    BaseMediaQueryFilter filter;
    std::vector<std::string> songs;
  };
  // The "contains" rows use letters in another case than the tags ("ALP" for Alpha Album), so they
  // also check that matching ignores case.
  const std::vector<Case> cases = {
      {"artist id", filterOf({{QueryItemTypeArtistID, id("SELECT id FROM tblArtist WHERE name = 'Band A'")}}),
       {"Alpha Song", "Beta Song"}},
      {"album id", filterOf({{QueryItemTypeAlbumID, id("SELECT id FROM tblAlbum WHERE name = 'Blue'")}}), {"Cool"}},
      {"album-artist id",
       filterOf({{QueryItemTypeAlbumArtistID, id("SELECT id FROM tblAlbumArtist WHERE name = 'Various Artists'")}}),
       {"Mix One"}},
      {"genre id", filterOf({{QueryItemTypeGenreID, id("SELECT id FROM tblGenre WHERE name = 'Jazz'")}}), {"Cool"}},
      {"composer id", filterOf({{QueryItemTypeComposerID, id("SELECT id FROM tblComposer WHERE name = 'Comp X'")}}),
       {"Alpha Song"}},
      {"song id", filterOf({{QueryItemTypeSongID, id("SELECT id FROM tblSong WHERE title = 'Bought'")}}), {"Bought"}},
      {"album contains", filterOf({{QueryItemTypeAlbumLike, "ALP"}}), {"Alpha Song", "Beta Song"}},
      {"artist contains", filterOf({{QueryItemTypeArtistLike, "various"}}), {"Mix One"}},
      {"album artist contains", filterOf({{QueryItemTypeAlbumArtistLike, "VARIOUS"}}), {"Mix One"}},
      {"title contains", filterOf({{QueryItemTypeTitleLike, "song"}}), {"Alpha Song", "Beta Song"}},
      {"compilation", filterOf({{QueryItemTypeCompilation, true}}), {"Mix One"}},
      {"not compilation", filterOf({{QueryItemTypeCompilation, false}}),
       {"Alpha Song", "Beta Song", "Bought", "Cool"}},
      {"media type music", filterOf({{QueryItemTypeMediaType, iTunesMediaQuery::kMediaTypeMusic}}),
       {"Alpha Song", "Beta Song", "Bought", "Cool", "Mix One"}},
      {"media type podcast", filterOf({{QueryItemTypeMediaType, int64_t{2}}}), {}},
      // Types the device library does not know are ignored.
      {"format ignored", filterOf({{QueryItemTypeFormat, int64_t{3}}, {QueryItemTypeFavorite, true}}),
       {"Alpha Song", "Beta Song", "Bought", "Cool", "Mix One"}},
      {"together", filterOf({{QueryItemTypeTitleLike, "a"}, {QueryItemTypeGenreID, id("SELECT id FROM tblGenre WHERE name = 'Rock'")}}),
       {"Alpha Song", "Beta Song"}},
      {"track order", filterOf({{QueryItemTypeAlbumID, id("SELECT id FROM tblAlbum WHERE name = 'Alpha Album'")},
                                {QueryItemTypeGroupingTrackOrder, {}}}),
       {"Alpha Song", "Beta Song"}},
  };
  // The query is reused across the cases, so rows left over from the last filter would show up in
  // the next.
  iTunesMediaQuery query(*library);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(query.loadSongsWithFilter(c.filter));
    // The rows are compared unsorted. Each expected list is therefore also a statement about the
    // order, by title unless a track order is asked for.
    EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t) { return *item.title(); }), c.songs);
    // Sections cover exactly the rows (none in track order or for an empty list).
    uint64_t covered = 0;
    for (uint64_t i = 0; i < query.mediaQuerySectionCount(); ++i) {
      // Each section must start where the last one ended, which rules out gaps and overlaps.
      EXPECT_EQ(query.mediaQuerySectionAtIndex(i)->range().location, covered);
      covered += query.mediaQuerySectionAtIndex(i)->range().length;
    }
    // Without this condition the track-order case would fail, since it has rows but no sections.
    if (query.mediaQuerySectionCount() > 0) {
      EXPECT_EQ(covered, query.mediaItemCount());
    }
  }
}

TEST_F(MusicFolderLibraryTest, AlbumsOfAnArtistOrGenreAreThoseHoldingItsSongsWithTheirCounts) {
  iTunesMediaQuery query(*library);
  // Every artist, alone and with every genre: the albums holding a song of both, each with
  // how many of its songs match.
  for (const std::string& artist : sql("SELECT id FROM tblArtist")) {
    // The extra empty text stands for no genre, so the inner loop runs once for the artist alone
    // and then once for each genre.
    for (const std::string& genre : sql("SELECT '' UNION ALL SELECT id FROM tblGenre")) {
      SCOPED_TRACE(artist + " " + genre);
      // Builds, for instance, "s.artist_id = 1 AND s.genre_id = 2". The ids were just read from
      // the index, so they can be joined in as they are.
      const std::string condition = "s.artist_id = " + artist + (genre.empty() ? "" : " AND s.genre_id = " + genre);
      // The count covers only the matching songs, so an album with two songs of which one fits
      // must answer 1.
      const auto expected = sql("SELECT a.name || '|' || count(*) FROM tblSong AS s JOIN tblAlbum AS a ON s.album_id = a.id"
                                " WHERE " + condition + " GROUP BY a.id");
      BaseMediaQueryFilter filter = filterOf({{QueryItemTypeArtistID, std::stoll(artist)}});
      if (!genre.empty()) filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeGenreID, std::stoll(genre)));
      // Many pairs have no song in common. The load must still answer true, with no rows.
      ASSERT_TRUE(query.loadAlbumsWithFilter(filter));
      EXPECT_EQ(sorted(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) {
                  return *item.albumTitle() + "|" + std::to_string(inner);
                })),
                sorted(expected));
      uint64_t covered = 0;
      for (uint64_t i = 0; i < query.mediaQuerySectionCount(); ++i) covered += query.mediaQuerySectionAtIndex(i)->range().length;
      // The lengths must add up to the row count for every pair, including an empty list, where
      // both are 0.
      EXPECT_EQ(covered, query.mediaItemCount());
    }
  }
}

TEST_F(MusicFolderLibraryTest, GroupListsKeepOnlyGroupsWithMatchingSongs) {
  const int64_t jazz = idOf("SELECT id FROM tblGenre WHERE name = 'Jazz'");
  const int64_t zed = idOf("SELECT id FROM tblArtist WHERE name = 'Zed'");
  iTunesMediaQuery query(*library);

  ASSERT_TRUE(query.loadAlbumsWithFilter(filterOf({{QueryItemTypeGenreID, jazz}})));
  // Cool is the only Jazz song, so only its album is left, and the sections shrink with it.
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) { return *item.albumTitle() + "|" + std::to_string(inner); }),
            (std::vector<std::string>{"Blue|1"}));
  EXPECT_EQ(sectionTexts(query), (std::vector<std::string>{"B 0 1"}));

  // A filter set on the loaded query narrows it further.
  ASSERT_TRUE(query.loadAlbumsWithFilter({}));
  ASSERT_EQ(query.mediaItemCount(), 4u);
  // No load call follows: setting the filter is enough for the rows to change. Matching ignores
  // case, so "zed" finds Zed.
  query.setFilter(filterOf({{QueryItemTypeArtistLike, "zed"}}));
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t) { return *item.albumTitle(); }),
            (std::vector<std::string>{"Blue"}));

  ASSERT_TRUE(query.loadArtistsWithFilter(filterOf({{QueryItemTypeTitleLike, "song"}})));
  // The titles containing "song" are Alpha Song and Beta Song, both by Band A, which gives one row
  // with a count of 2.
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) { return *item.artist() + "|" + std::to_string(inner); }),
            (std::vector<std::string>{"Band A|2"}));

  ASSERT_TRUE(query.loadPlaylistsWithFilter(filterOf({{QueryItemTypeArtistID, zed}})));
  // Road holds Cool by Zed and Alpha Song by Band A, so it counts one member here and not two.
  // Favourites has no song by Zed and is left out.
  EXPECT_EQ(rowTexts(query, [](BaseMediaItem& item, uint64_t inner) { return *item.playlistTitle() + "|" + std::to_string(inner); }),
            (std::vector<std::string>{"Road|1"}));
  // The collection holds only the matching member.
  EXPECT_EQ(query.mediaItemAtIndex(0)->subItemCount(), 1u);

  // A grouping item replaces the kind's grouping: songs grouped by album are album rows.
  ASSERT_TRUE(query.loadSongsWithFilter(filterOf({{QueryItemTypeGroupingAlbum, {}}})));
  EXPECT_EQ(query.grouping(), iTunesMediaQuery::kGroupingAlbum);
  // Four albums instead of five songs, because two songs share Alpha Album.
  EXPECT_EQ(query.mediaItemCount(), 4u);

  // Nothing is grouped by podcast title here.
  ASSERT_TRUE(query.loadSongsWithFilter(filterOf({{QueryItemTypeGroupingPodcastTitle, {}}})));
  // The load succeeds and is merely empty, which callers can tell apart from a kind that is not
  // offered at all, where the load answers false.
  EXPECT_EQ(query.mediaItemCount(), 0u);
  EXPECT_EQ(query.mediaQuerySectionCount(), 0u);
}

TEST_F(MusicFolderLibraryTest, AlbumDetailItemsCarryTheirSongsInTrackOrder) {
  const int64_t bandA = idOf("SELECT id FROM tblArtist WHERE name = 'Band A'");
  iTunesMediaQuery query(*library);
  ASSERT_TRUE(query.loadAlbumsDeitalWithFilter(filterOf({{QueryItemTypeArtistID, bandA}})));
  // The detail load sets its own query type, although its rows are albums like those of the plain
  // album load.
  EXPECT_EQ(query.queryType(), 1);
  ASSERT_EQ(query.mediaItemCount(), 1u);
  const auto album = query.mediaItemAtIndex(0);
  EXPECT_EQ(album->albumTitle(), "Alpha Album");
  // The album item holds its songs itself, so they can be read without a second query.
  ASSERT_EQ(album->songItemCount(), 2u);
  EXPECT_EQ(album->songItemAtIndex(0)->title(), "Alpha Song");
  EXPECT_EQ(album->songItemAtIndex(1)->title(), "Beta Song");
  EXPECT_EQ(album->songItemAtIndex(1)->albumTrackNumber(), 2u);
  // One past the last song answers null, so a caller may probe an index without checking the count
  // first.
  EXPECT_EQ(album->songItemAtIndex(2), nullptr);
  // The item is made once per row and load.
  EXPECT_EQ(query.mediaItemAtIndex(0), album);
}

TEST_F(MusicFolderLibraryTest, SongItemsAnswerFromTheirRows) {
  iTunesMediaQuery query(*library);
  const int64_t beta = idOf("SELECT id FROM tblSong WHERE title = 'Beta Song'");
  // Fetches one song by its id without a list being loaded first, and an id that is not in the
  // index answers null.
  const auto item = query.loadSongWithID(beta);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->songID(), beta);
  EXPECT_EQ(item->title(), "Beta Song");
  EXPECT_EQ(item->artist(), "Band A");
  EXPECT_EQ(item->albumArtist(), "Band A");
  EXPECT_EQ(item->genre(), "Rock");
  // The file names no composer, and the item says so instead of passing on the index's placeholder
  // name.
  EXPECT_EQ(item->composer(), std::nullopt);
  EXPECT_EQ(item->lyrics(), "la la");
  EXPECT_EQ(item->playbackDuration(), 3.0);
  EXPECT_EQ(item->totalPlaybackDuration(), 3.0);
  EXPECT_EQ(item->isCloudItem(), false);
  // The index stores paths relative to the Music folder, so the item has to put the folder back in
  // front to give a usable URL.
  EXPECT_EQ(item->assetURL().string(),
            platform::Url::fileUrl(music("Rock/Alpha Album/02 Beta.flac")).string());
  EXPECT_EQ(query.loadSongWithID(987654), nullptr);

  // Loads the device library does not offer answer NO with nothing.
  EXPECT_FALSE(query.loadFormatsWithFilter({}));
  EXPECT_FALSE(query.loadSamplingratesWithFilter({}));
  EXPECT_FALSE(query.loadRecentAddedWithFilter({}));
  EXPECT_FALSE(query.loadFavoriteWithFilter({}));
  EXPECT_FALSE(query.loadSongsByDirectoryWithFilter({}));
  // After refused loads the query has neither rows nor sections, so a caller that overlooks the
  // false result finds an empty list.
  EXPECT_EQ(query.mediaItemCount(), 0u);
  EXPECT_EQ(query.mediaQuerySectionCount(), 0u);
}

TEST_F(MusicFolderLibraryTest, ARemovedRowIsGoneAndTheNextRowMovesUp) {
  iTunesMediaQuery query(*library);
  ASSERT_TRUE(query.loadArtistsWithFilter({}));
  ASSERT_EQ(query.mediaItemCount(), 4u);
  const auto sectionsBefore = sectionTexts(query);
  // Holding on to this item keeps its memory from being reused, which makes the comparison of
  // addresses below meaningful.
  const auto third = query.mediaItemAtIndex(2);
  const std::string fourth = *query.mediaItemAtIndex(3)->artist();
  query.removeMediaItemAtIndex(2);
  ASSERT_EQ(query.mediaItemCount(), 3u);
  // Items are kept per row, so a removal must shift them as well. Otherwise index 2 would still
  // answer with the removed one.
  const auto moved = query.mediaItemAtIndex(2);
  EXPECT_EQ(moved->artist(), fourth);
  EXPECT_NE(moved, third);
  // Sections keep the ranges they were loaded with, so after a removal they describe the list as
  // it was before. Code that combines them with row indexes must allow for that.
  EXPECT_EQ(sectionTexts(query), sectionsBefore);
  query.removeMediaItemAtIndex(7);  // out of range: nothing
  EXPECT_EQ(query.mediaItemCount(), 3u);
}

TEST_F(MusicFolderLibraryTest, IdsStayWhenFilesChangeAndPlaylistsFollowTheirFiles) {
  const auto ids = sql("SELECT id, path FROM tblSong ORDER BY id");
  const int64_t road = idOf("SELECT id FROM tblPlaylist WHERE name = 'Road'");
  // A retagged file keeps its row; a renamed playlist file is a new playlist, a gone one goes.
  writeTaggedFlac(music("Jazz/cool.flac"), {"TITLE=Cooler", "ARTIST=Zed", "ALBUM=Blue", "GENRE=Jazz"});
  // An explicit time makes sure that the file differs from what the first build recorded, however
  // quickly the test runs.
  buildtest::setModified(music("Jazz/cool.flac"), 2000000000);
  // The path stays the same while the name and the members change. The song is found relative to
  // the playlist's own folder, hence the "../".
  buildtest::writeText(music("Lists/Road.m3u"), "#PLAYLIST:Road Trip\n../Jazz/cool.flac\n");
  fs::rename(music("Top.m3u8"), music("Best.m3u8"));
  const MusicFolderBuildSummary rebuilt = library->reload();
  ASSERT_TRUE(rebuilt.completed());
  // Only the retagged file counts as updated. The playlist changes are counted separately.
  EXPECT_EQ(rebuilt.songs.updated, 1u);
  EXPECT_EQ(sql("SELECT id, path FROM tblSong ORDER BY id"), ids);
  EXPECT_EQ(sql("SELECT title FROM tblSong WHERE path = '/Jazz/cool.flac'"), std::vector<std::string>{"Cooler"});
  EXPECT_EQ(sql("SELECT id, name, storage_device FROM tblPlaylist ORDER BY name").size(), 2u);
  // A playlist is known by its file's path, so the edited Road.m3u keeps its id under the new
  // name.
  EXPECT_EQ(idOf("SELECT id FROM tblPlaylist WHERE name = 'Road Trip'"), road);
  // Road had two members before, so a count of 1 shows that the old ones were replaced and not
  // added to.
  EXPECT_EQ(sql("SELECT count(*) FROM tblPlaylistMember WHERE playlist_id = " + std::to_string(road)),
            std::vector<std::string>{"1"});
  EXPECT_EQ(sql("SELECT name FROM tblPlaylist WHERE storage_device = '/Best.m3u8'"),
            std::vector<std::string>{"Favourites"});
  // The renamed file counts once as removed and once as added, although the playlist's name is
  // still Favourites, because its path is what changed.
  EXPECT_EQ(rebuilt.playlists.removed, 1u);
  EXPECT_EQ(rebuilt.playlists.added, 1u);
}

}  // namespace
}  // namespace musictest

namespace musictest {
namespace {

TEST_F(MusicFolderTest, APlaylistFileThatCannotBeReadKeepsItsRow) {
  writeTaggedFlac(music("a.flac"), {"TITLE=A"});
  // The extension is in capitals on purpose: it must be recognised all the same, and the playlist
  // takes its name from the file without the extension.
  buildtest::writeText(music("Mine.M3U"), "a.flac\n");
  // Only tag lines and no song: this still makes a playlist, with no members.
  buildtest::writeText(music("Tags only.m3u"), "#EXTM3U\n#EXTINF:1,x\n");
  ASSERT_TRUE(library->reload().completed());
  EXPECT_EQ(sql("SELECT p.name, count(m.id) FROM tblPlaylist p LEFT JOIN tblPlaylistMember m ON m.playlist_id = p.id "
                "GROUP BY p.id ORDER BY p.name"),
            (std::vector<std::string>{"Mine|1", "Tags only|0"}));
  // A NUL makes the file no playlist text: the playlist and its members stay as they were.
  buildtest::writeText(music("Mine.M3U"), std::string("a.flac\n\0\n", 9));
  // The text was given with its length, 9 bytes: "a.flac" and a line break make 7, then come the
  // NUL and another line break. Without the length the string would have ended at the NUL and been
  // a valid playlist.
  const MusicFolderBuildSummary summary = library->reload();
  ASSERT_TRUE(summary.completed());
  // Unreadable and removed are counted apart: the file is still there, so its row must not be
  // treated like that of a deleted playlist.
  EXPECT_EQ(summary.playlists.unreadable, 1u);
  EXPECT_EQ(summary.playlists.removed, 0u);
  EXPECT_EQ(sql("SELECT p.name, count(m.id) FROM tblPlaylist p LEFT JOIN tblPlaylistMember m ON m.playlist_id = p.id "
                "GROUP BY p.id ORDER BY p.name"),
            (std::vector<std::string>{"Mine|1", "Tags only|0"}));
}

}  // namespace
}  // namespace musictest
