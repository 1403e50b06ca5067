// The whole-library song list and the recently-added list are read side by side and sorted in
// memory; they must come out exactly as the list statements order them in SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "TablesTestSupport.h"
#include "library/util/OVUtilityString.h"
#include "library/db/RowArena.h"
#include "platform/LocalizedString.h"

using namespace librarytest;

namespace {

// Titles that tie for many of their first bytes, differ only past 8 or 16 bytes, are
// prefixes of one another, repeat exactly, differ in case or width, or start with multi-byte
// characters.
const std::vector<std::string> kTitles = {
    "Same", "Same", "Same",
    "Symphony No. 9 in D minor", "Symphony No. 9 in D minor - I",
    "Symphony No. 9 in D minor - II", "Symphony No. 9 in D minor - I",
    "Symphony No. 9 in D major",
    "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOO", "ABCDEFGHIJKLMNOP",
    "abcdefgh", "abcdefghi", "abcdefg", "Apple", "apple", "APPLE", "ａｐｐｌｅ",
    "Éclair", "Eclair", "eclair", "0 Zero", "09", "９ nine",
    "あいうえおかきくけこさしすせそたち", "あいうえおかきくけこさしすせそたつ",
    "アイウ", "ゔぁ", "ヴィ", "山の歌", "山", "ー long", "🎵 one", "🎵 two",
    "#hash", "!bang", "_under", "%pct", "", ""};

class WholeLibraryListTest : public TablesTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    platform::setPreferredLanguage(GetParam());
    // Enough songs that the read is cut into several ranges of ids whose lists are merged.
    for (int round = 0; round < 6; ++round)
      for (size_t i = 0; i < kTitles.size(); ++i)
        addTrack({.path = "/m/" + std::to_string(round) + "/" + std::to_string(i) + ".flac",
                  .title = kTitles[(i * 7 + round) % kTitles.size()],
                  .album = kTitles[(i * 5 + round / 2) % kTitles.size()] + std::string(i % 2, ' '),
                  .albumArtist = "AA" + std::to_string(round % 3),
                  .artist = "Ar" + std::to_string(i % 4), .genre = i % 3 ? "Rock" : "Jazz",
                  .bit = round % 2 ? 24 : 16, .rate = round % 2 ? 96000u : 44100u});
    // A title NULL in the table sorts before the texts of its initial.
    db->executeUpdate("UPDATE tblSong SET title = NULL WHERE id IN (5, 77)");
    // Songs without an initial fall in no section and are not listed.
    db->executeUpdate("UPDATE tblSong SET title_initial_key = NULL WHERE id IN (11, 12)");
  }

  // The ids in the order of the list statements: each section clause's songs by initial,
  // title and id, clause after clause.
  std::vector<int64_t> idsByTitleStatements() {
    std::vector<int64_t> ids;
    for (std::string clause : AudioManagerRoot::audioTitleSectionQueryArray()) {
      OVUtility::replaceAll(clause, "initial_key", "title_initial_key");
      for (const auto& row : query("SELECT id FROM tblSong WHERE " + clause +
                                   " ORDER BY title_initial_key, title, id"))
        ids.push_back(std::stoll(row[0]));
    }
    return ids;
  }
};

TEST_P(WholeLibraryListTest, SongListComesInTheStatementsOrder) {
  const AudioManagerResult list = songs->selectSongDataWithFilter({});
  const std::vector<int64_t> expected = idsByTitleStatements();
  ASSERT_EQ(expected.size(), 6 * kTitles.size() - 2);
  EXPECT_EQ(rowIDs(list), expected);
  expectSectionsFollowInitials(list);
  // The same rows through the one-statement path that filtered lists take (every title but
  // the NULL ones matches an empty search), sections and all.
  const AudioManagerResult searched =
      songs->selectSongDataWithFilter(filterOf({{QueryItemTypeTitleLike, ""}}));
  std::vector<int64_t> withTitles;
  for (const int64_t id : rowIDs(list))
    if (id != 5 && id != 77) withTitles.push_back(id);
  EXPECT_EQ(rowIDs(searched), withTitles);
}

TEST_P(WholeLibraryListTest, BlobInitialsAreListedWhereTheStatementsPutThem) {
  // The bytes of a Latin initial, stored as a blob: the clauses take it for none of the
  // letters, and SQLite orders blobs after every text.
  db->executeUpdate("UPDATE tblSong SET title_initial_key = CAST('A' AS BLOB) WHERE id IN (20, 90)");
  const AudioManagerResult list = songs->selectSongDataWithFilter({});
  const std::vector<int64_t> ids = rowIDs(list);
  EXPECT_EQ(ids, idsByTitleStatements());
  for (const int64_t blobID : {20, 90}) {
    const auto at = static_cast<uint64_t>(std::find(ids.begin(), ids.end(), blobID) - ids.begin());
    ASSERT_LT(at, ids.size());
    for (const auto& section : list.audioManagerDataSection)
      if (section->range().location <= at && at < section->range().location + section->range().length)
        EXPECT_EQ(section->title(), "#") << blobID;
  }
}

TEST_P(WholeLibraryListTest, AlbumListsComeInTheStatementsOrder) {
  const int64_t jazz = idOf("SELECT id FROM tblGenre WHERE name = 'Jazz'");
  const std::vector<std::tuple<const char*, QueryItemArray, std::string>> cases = {
      {"all", {}, "1"},
      {"genre", filterOf({{QueryItemTypeGenreID, jazz}}), "genre_id = " + std::to_string(jazz)},
      {"hi-res", filterOf({{QueryItemTypeHighResolution, true}}), "0 < samplingrate_group"},
  };
  for (const auto& [name, filter, songCondition] : cases) {
    SCOPED_TRACE(name);
    // Albums with a matching song, clause after clause, by initial, name and id.
    std::vector<int64_t> expected;
    for (std::string clause : AudioManagerRoot::audioTitleSectionQueryArray()) {
      OVUtility::replaceAll(clause, "initial_key", "a.initial_key");
      for (const auto& row :
           query("SELECT a.id FROM tblAlbum AS a WHERE EXISTS (SELECT 1 FROM tblSong WHERE "
                 "album_id = a.id AND " + songCondition + ") AND " + clause +
                 " ORDER BY a.initial_key, a.name, a.id"))
        expected.push_back(std::stoll(row[0]));
    }
    const AudioManagerResult list = albums->selectAlbumDataWithFilter(filter);
    EXPECT_EQ(rowIDs(list), expected);
    expectSectionsFollowInitials(list);
  }
}

TEST_P(WholeLibraryListTest, RowsCarryTheirJoinedNames) {
  const AudioManagerResult list = songs->selectSongDataWithFilter({});
  for (const auto& row : list.audioManagerData) {
    const auto& song = static_cast<const SongItemData&>(*row);
    const auto expected = query(
        "SELECT album.name, albumArtist.name, artist.name, genre.name, tblSong.path"
        " FROM tblSong LEFT JOIN tblAlbum AS album ON tblSong.album_id = album.id"
        " LEFT JOIN tblAlbumArtist AS albumArtist ON album.album_artist_id = albumArtist.id"
        " LEFT JOIN tblArtist AS artist ON tblSong.artist_id = artist.id"
        " LEFT JOIN tblGenre AS genre ON tblSong.genre_id = genre.id"
        " WHERE tblSong.id = " + std::to_string(song.itemID));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0], (std::vector<std::string>{std::string(song.albumTitle),
                                                     std::string(song.albumAritst),
                                                     std::string(song.artist),
                                                     std::string(song.genre),
                                                     std::string(song.path)}));
  }
}

TEST_P(WholeLibraryListTest, RecentlyAddedComesNewestFirstWithTiesByID) {
  // Days apart, and many songs of one second.
  db->executeUpdate("UPDATE tblSong SET date_added = 1699963200 + (id % 5) * 86400 + (id % 2)");
  db->executeUpdate("UPDATE tblSong SET date_added = NULL WHERE id = 9");
  std::string any;
  for (std::string clause : AudioManagerRoot::audioTitleSectionQueryArray()) {
    OVUtility::replaceAll(clause, "initial_key", "title_initial_key");
    any += (any.empty() ? "(" : " OR (") + clause + ")";
  }
  std::vector<int64_t> expected;
  for (const auto& row :
       query("SELECT id FROM tblSong WHERE " + any + " ORDER BY date_added DESC, id DESC"))
    expected.push_back(std::stoll(row[0]));
  const AudioManagerResult list = songs->selectRecentDataWithFilter({});
  EXPECT_EQ(rowIDs(list), expected);
  expectSectionsTileRows(list);
  EXPECT_EQ(list.audioManagerDataSection.size(), 6u);  // five days and the song of none
}

INSTANTIATE_TEST_SUITE_P(BothStringTables, WholeLibraryListTest, ::testing::Values("en", "ja"));

TEST_F(TablesTest, ListedRowsOutliveTheirListAndCopiesStandApart) {
  for (int i = 0; i < 50; ++i)
    addTrack({.path = "/m/" + std::to_string(i) + ".flac",
              .title = "A title long enough to leave the row " + std::to_string(i)});
  std::shared_ptr<DatabaseObjectRoot> kept;
  std::shared_ptr<SongItemData> copy;
  {
    AudioManagerResult list = songs->selectSongDataWithFilter({});
    ASSERT_EQ(list.audioManagerData.size(), 50u);
    kept = list.audioManagerData[7];
    copy = std::make_shared<SongItemData>(static_cast<const SongItemData&>(*kept));
  }
  // Lists built and dropped meanwhile take and give back arena memory.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(songs->selectSongDataWithFilter({}).audioManagerData.size(), 50u);
  auto& song = static_cast<SongItemData&>(*kept);
  EXPECT_EQ(std::string(song.title), "A title long enough to leave the row 15");
  song.title = std::string(300, 'x');  // grows in its arena
  kept.reset();
  EXPECT_EQ(std::string(copy->title), "A title long enough to leave the row 15");
  EXPECT_EQ(std::string(copy->albumTitle), "Album");
  EXPECT_LE(RowArena::pooledBlocks(), RowArena::kPoolBlocks);
}

}  // namespace
