// The lists' first pages read in index order and stop at the page's end: SQLite's own plan of
// each ordered, limited select names an index and no sort of its own. The album list's page is
// the whole list's first albums and sections. A database made before those indexes (the
// imported library's or the Music folder's) gets them when it is opened, its rows kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "library/TablesTestSupport.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/LocalizedString.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using librarytest::filterOf;
using librarytest::rowIDs;

// Compares limited lists with the same list read whole, and inspects the query plans of the
// selects behind them.
class ListFirstPageIndexTest : public librarytest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Albums and titles in every section class, two album artists, tracks out of title order.
    const std::vector<std::string> names = {"beta", "Alpha", "9 lives", "#hash", "", "Zed", "mid", "Été", "Bz", "42"};
    // Counting down gives later tracks lower numbers, so track order differs from insertion order.
    int64_t track = 20;
    // Stepping by 3 through ten names reaches every one, and the i % 4 suffix keeps titles apart:
    // tracks 0 and 10 become "beta0" and "beta2". Tracks i and i + 10 share an album name and,
    // having the same parity, its album artist too.
    for (size_t i = 0; i < 20; ++i)
      addTrack({.path = "/Music/" + std::to_string(i) + ".flac",
                .title = names[(i * 3) % names.size()] + std::to_string(i % 4),
                .album = names[i % names.size()],
                .albumArtist = i % 2 ? "Odd" : "Even",
                .artist = i % 3 ? "Someone" : "Other",
                .compilation = i % 4 ? 1 : 2,
                .track = track--});
  }

  // The plans of the limited selects `read` runs, one text per select.
  std::vector<std::string> plansOfLimitedSelects(const std::function<void()>& read) {
    std::mutex lock;
    std::vector<std::string> statements;
    db->setStatementTrace([&](const std::string& sql) {
      std::lock_guard<std::mutex> guard(lock);
      // Only statements that begin with SELECT and contain a limit are kept; rfind with position 0
      // is a starts-with test.
      if (sql.find(" LIMIT ") != std::string::npos && sql.rfind("SELECT", 0) == 0) statements.push_back(sql);
    });
    read();
    // The callback refers to locals of this function, so it must be removed before they go out of
    // scope.
    db->setStatementTrace({});
    std::vector<std::string> plans;
    for (const std::string& sql : statements) {
      std::string plan;
      // The last column of an EXPLAIN QUERY PLAN row is the readable step, such as which index is
      // searched or whether a temporary B-tree is built.
      for (const auto& row : query("EXPLAIN QUERY PLAN " + sql)) plan += row.back() + "\n";
      plans.push_back(plan);
    }
    return plans;
  }

  static std::vector<std::string> sectionsOf(const AudioManagerResult& result) {
    std::vector<std::string> out;
    for (const auto& s : result.audioManagerDataSection)
      out.push_back(s->title() + " " + std::to_string(s->range().location) + "+" + std::to_string(s->range().length));
    return out;
  }
  // The sections a page of limit rows should show, derived from the whole list. With sections 0+2,
  // 2+3 and 5+1 and a limit of 4, the result is 0+2 and 2+2: the second is shortened and the third
  // dropped.
  static std::vector<std::string> sectionsCut(const AudioManagerResult& whole, uint64_t limit) {
    std::vector<std::string> out;
    for (const auto& s : whole.audioManagerDataSection) {
      const uint64_t start = s->range().location;
      // Besides ending the loop, this keeps the unsigned limit - start below from wrapping around.
      if (start >= limit) break;
      out.push_back(s->title() + " " + std::to_string(start) + "+" +
                    std::to_string(std::min<uint64_t>(s->range().length, limit - start)));
    }
    return out;
  }
};

TEST_F(ListFirstPageIndexTest, FirstPagesWalkAnIndexInsteadOfSorting) {
  const int64_t album = idOf("SELECT id FROM tblAlbum WHERE name = 'beta'");
  // Each case pairs a read with the index whose order matches that list, so a change to a list's
  // ORDER BY or filter usually calls for a look at its index as well.
  const struct {
    const char* label;
    std::function<void()> read;
    const char* index;
  } cases[] = {
      {"song list", [&] { songs->selectSongDataWithFilter({}, 5); }, "ixSongTitle"},
      {"album list", [&] { albums->selectAlbumDataWithFilter({}, 5); }, "ixAlbumOrder"},
      {"an album's songs by track",
       [&] {
         songs->selectSongDataWithFilter(
             filterOf({{QueryItemTypeAlbumID, album}, {QueryItemTypeGroupingTrackOrder, 1}}), 5);
       },
       "ixSongTrackOrder"},
      {"favourites", [&] { songs->selectSongDataWithFilter(filterOf({{QueryItemTypeFavorite, true}}), 5); },
       "ixSongFavoriteTitle"},
      {"recently added", [&] { songs->selectRecentDataWithFilter({}, 5); }, "ixSongDateAdded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> plans = plansOfLimitedSelects(c.read);
    // Without this, a read that stopped using LIMIT would leave no plans and the loop below would
    // pass having checked nothing.
    ASSERT_FALSE(plans.empty());
    for (const std::string& plan : plans) {
      EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
      // SQLite reports a sort of its own as a temporary B-tree, which would mean reading every
      // matching row before the first could be returned.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
  }
}

TEST_F(ListFirstPageIndexTest, AnAlbumPageIsTheWholeListsFirstAlbumsAndSections) {
  const int64_t odd = idOf("SELECT id FROM tblAlbumArtist WHERE name = 'Odd'");
  const int64_t other = idOf("SELECT id FROM tblArtist WHERE name = 'Other'");
  const struct {
    const char* label;
    // The filters reach albums by different routes: through the album's own columns, through its
    // songs' artist or compilation value, and through a text match.
    QueryItemArray filter;
  } cases[] = {
      {"every album", {}},
      {"an album artist's", filterOf({{QueryItemTypeAlbumArtistID, odd}})},
      {"a track artist's", filterOf({{QueryItemTypeArtistID, other}})},
      {"compilations", filterOf({{QueryItemTypeCompilation, true}})},
      {"name search", filterOf({{QueryItemTypeAlbumLike, "e"}})},
  };
  for (const auto& c : cases) {
    const AudioManagerResult whole = albums->selectAlbumDataWithFilter(c.filter);
    const std::vector<int64_t> wholeIDs = rowIDs(whole);
    ASSERT_FALSE(wholeIDs.empty()) << c.label;
    // The last two limits cover a page exactly as long as the list and one longer than it, where
    // the page must simply end with the list.
    for (size_t limit : {size_t(1), size_t(2), size_t(4), wholeIDs.size(), wholeIDs.size() + 3}) {
      SCOPED_TRACE(std::string(c.label) + ", limit " + std::to_string(limit));
      const AudioManagerResult page = albums->selectAlbumDataWithFilter(c.filter, limit);
      const size_t n = std::min(limit, wholeIDs.size());
      EXPECT_EQ(rowIDs(page), std::vector<int64_t>(wholeIDs.begin(), wholeIDs.begin() + long(n)));
      EXPECT_EQ(sectionsOf(page), sectionsCut(whole, n));
      // The totals are those of the whole list's rows.
      for (size_t i = 0; i < n; ++i) {
        // The limit counts albums, not songs, so the song count, duration and top song of a listed
        // album must not shrink with the page. The cast is unchecked and relies on album lists
        // holding AlbumItemData rows.
        const auto& a = static_cast<const AlbumItemData&>(*page.audioManagerData[i]);
        const auto& b = static_cast<const AlbumItemData&>(*whole.audioManagerData[i]);
        EXPECT_EQ(a.song_count, b.song_count);
        EXPECT_EQ(a.song_duration_summery, b.song_duration_summery);
        EXPECT_EQ(a.topSongPath, b.topSongPath);
      }
    }
  }
  // A text value where an id is expected matches no album and gives an empty list.
  EXPECT_TRUE(albums->selectAlbumDataWithFilter(filterOf({{QueryItemTypeArtistID, "x"}}), 3).audioManagerData.empty());
  // A limit of 0 means no rows; leaving the argument out is what asks for the whole list.
  EXPECT_TRUE(albums->selectAlbumDataWithFilter({}, 0).audioManagerData.empty());
}

TEST_F(ListFirstPageIndexTest, UnderTheJapaneseSectionsPagesAreTheWholeListsFirstRows) {
  platform::setPreferredLanguage("ja");
  // These eight join the twenty tracks from SetUp, so kana, Latin letters, digits and symbols are
  // sorted and sectioned together.
  for (const std::string title : {"あめ", "ヴォイス", "かぜ", "ゆき", "Kite", "7 seas", "#1", "ん"})
    addTrack({.path = "/Music/ja-" + title + ".flac", .title = title, .album = title});
  const AudioManagerResult wholeSongs = songs->selectSongDataWithFilter({});
  const AudioManagerResult wholeAlbums = albums->selectAlbumDataWithFilter({});
  // There are 28 songs, so 40 goes past the end of the list while the smaller limits can cut
  // through a section.
  for (size_t limit : {size_t(1), size_t(3), size_t(9), size_t(40)}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::vector<int64_t> songIDs = rowIDs(wholeSongs), albumIDs = rowIDs(wholeAlbums);
    // Songs and albums are clipped separately because the two lists can differ in length.
    const size_t s = std::min(limit, songIDs.size()), a = std::min(limit, albumIDs.size());
    const AudioManagerResult songPage = songs->selectSongDataWithFilter({}, limit);
    EXPECT_EQ(rowIDs(songPage), std::vector<int64_t>(songIDs.begin(), songIDs.begin() + long(s)));
    EXPECT_EQ(sectionsOf(songPage), sectionsCut(wholeSongs, s));
    const AudioManagerResult albumPage = albums->selectAlbumDataWithFilter({}, limit);
    EXPECT_EQ(rowIDs(albumPage), std::vector<int64_t>(albumIDs.begin(), albumIDs.begin() + long(a)));
    EXPECT_EQ(sectionsOf(albumPage), sectionsCut(wholeAlbums, a));
  }
}

// A database file as the template made it before the list-order indexes, with one song in it.
void writeOldDatabase(const fs::path& file) {
  fs::create_directories(file.parent_path());
  fs::copy_file(DatabaseManager::templatePath(), file, fs::copy_options::overwrite_existing);
  // copy_file carries the template's permissions over, and a read-only template would otherwise
  // make the statements below fail.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Only two of the three indexes checked later are dropped, so the upgrade also meets a file that
  // already has ixSongTitle. The explicit ids link the song to its album, which has no album
  // artist.
  const char* sql =
      "DROP INDEX ixAlbumOrder; DROP INDEX ixSongTrackOrder;"
      "INSERT INTO tblAlbum (id, name, initial_key, album_artist_id, samplingrate_group) VALUES (1, 'Kept', 'K', NULL, 0);"
      "INSERT INTO tblSong (id, path, title, title_initial_key, album_id, track_no, duration)"
      " VALUES (1, '/kept.flac', 'Kept', 'K', 1, 1, 60);";
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  // The message is allocated by sqlite3_exec and belongs to the caller; freeing a null pointer is
  // harmless when there was no error.
  sqlite3_free(message);
  // The connection is closed here so that the manager under test opens the file with no other
  // handle on it.
  sqlite3_close(db);
}

// Sorting by name gives a fixed order, so callers can compare the result with a literal list.
std::vector<std::string> listIndexesOf(DatabaseManager& db) {
  std::vector<std::string> names;
  db.executeSelect(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN ('ixSongTitle', 'ixAlbumOrder', "
      "'ixSongTrackOrder') ORDER BY name",
      [&](sqlite3_stmt* stmt) { names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))); });
  return names;
}

TEST(ListOrderIndexMigrationTest, AnOlderLibraryGetsTheIndexesAndKeepsItsRows) {
  const fs::path documents = testsupport::makeTempDir("old-library") / "Documents";
  writeOldDatabase(documents / DatabaseManager::kUserDatabaseName);
  // The old file has to be in place under the live database name before this constructor runs; it
  // is opened as the user's library instead of a new copy of the template.
  DatabaseManager db(documents, DatabaseManager::templatePath());
  SongItemDataManager songs(db);
  const AudioManagerResult page = songs.selectSongDataWithFilter({}, 10);
  ASSERT_EQ(page.audioManagerData.size(), 1u);
  EXPECT_EQ(static_cast<const SongItemData&>(*page.audioManagerData[0]).title, "Kept");
  EXPECT_EQ(listIndexesOf(db), (std::vector<std::string>{"ixAlbumOrder", "ixSongTitle", "ixSongTrackOrder"}));
  // The kept album has a NULL album artist, so this also shows that the list does not drop such
  // albums.
  EXPECT_EQ(AlbumItemDataManager(db).selectAlbumDataWithFilter({}, 10).audioManagerData.size(), 1u);
}

TEST(ListOrderIndexMigrationTest, AnOlderMusicFolderIndexGetsThemToo) {
  MusicFolderLibraryConfig config;
  config.databaseFolder = testsupport::makeTempDir("old-music") / "MusicLibrary";
  writeOldDatabase(config.databaseFolder / DatabaseManager::kUserDatabaseName);
  MusicFolderLibrary library(config);
  // A count of 1 shows that the existing index was upgraded in place and not replaced by an empty
  // one.
  EXPECT_EQ(SongItemDataManager(library.database()).getSelectSongcount(), 1);
  EXPECT_EQ(listIndexesOf(library.database()),
            (std::vector<std::string>{"ixAlbumOrder", "ixSongTitle", "ixSongTrackOrder"}));
}

}  // namespace
