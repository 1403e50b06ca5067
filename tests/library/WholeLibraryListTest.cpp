// The whole-library song list, the recently-added list and the whole name lists are read side
// by side and sorted in memory; they must come out exactly as the list statements order them in
// SQLite.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TablesTestSupport.h"
#include "library/util/OVUtilityString.h"
#include "library/db/ComposerItemData.h"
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
      if (section->range().location <= at && at < section->range().location + section->range().length) {
        EXPECT_EQ(section->title(), "#") << blobID;
      }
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

// A row of a name list whole: id, name, initial, songs, albums and the chosen song's path.
using NameRow = std::tuple<int64_t, std::string, std::string, int64_t, int64_t, std::string>;

std::vector<NameRow> nameRows(const AudioManagerResult& result) {
  std::vector<NameRow> rows;
  for (const auto& row : result.audioManagerData) {
    if (const auto* artist = dynamic_cast<const ArtistItemData*>(row.get()))
      rows.emplace_back(artist->itemID, artist->name, artist->initial_key, artist->song_count,
                        artist->album_count, artist->topSongPath);
    else if (const auto* composer = dynamic_cast<const ComposerItemData*>(row.get()))
      rows.emplace_back(composer->itemID, composer->name, composer->initial_key, composer->song_count,
                        composer->album_count, composer->topSongPath);
    else
      rows.emplace_back(-1, "?", "?", 0, 0, "");
  }
  return rows;
}

// The list made on this thread held to its first `cores` allowed cores (a list reads with as
// many connections as that); nothing when the thread may not use that many.
std::optional<AudioManagerResult> onCores(size_t cores, const std::function<AudioManagerResult()>& list) {
  cpu_set_t original;
  if (sched_getaffinity(0, sizeof original, &original) != 0) return std::nullopt;
  cpu_set_t held;
  CPU_ZERO(&held);
  size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &held);
      ++taken;
    }
  if (taken < cores || sched_setaffinity(0, sizeof held, &held) != 0) return std::nullopt;
  AudioManagerResult result = list();
  sched_setaffinity(0, sizeof original, &original);
  return result;
}

TEST_P(WholeLibraryListTest, NameListsComeInTheStatementsOrderOnOneCoreOrMore) {
  // Odd names in each name table (the same name three times, empty names, names that differ
  // only past their first bytes), the songs spread over them; the rows named by the build keep
  // no song and are not listed. One name NULL, one initial NULL (in no section), one song
  // without artist or composer.
  struct Table {
    const char* name;
    std::string hasSongs;  // the condition on `t` that lists it
    std::function<AudioManagerResult()> list;
  };
  const std::vector<Table> tables = {
      {"tblArtist", "EXISTS (SELECT 1 FROM tblSong WHERE artist_id = t.id)",
       [&] { return artists->selectArtistDataWithFilter({}); }},
      {"tblAlbumArtist",
       "EXISTS (SELECT 1 FROM tblSong AS s JOIN tblAlbum AS a ON a.id = s.album_id"
       " WHERE a.album_artist_id = t.id)",
       [&] { return albumArtists->selectArtistDataWithFilter({}); }},
      {"tblComposer", "EXISTS (SELECT 1 FROM tblSong WHERE composer_id = t.id)",
       [&] { return composers->selectComposerDataWithFilter({}); }},
  };
  const auto n = static_cast<int64_t>(kTitles.size());
  for (const Table& table : tables) {
    const int64_t first = idOf(std::string("SELECT max(id) FROM ") + table.name) + 1;
    for (int64_t i = 0; i < n; ++i) {
      const std::string& name = kTitles[static_cast<size_t>(i * 11 % n)];
      ASSERT_EQ(db->executeUpdate(std::string("INSERT INTO ") + table.name + " (id, name, initial_key) VALUES (?, ?, ?)",
                                  {sqlbind::kLong, sqlbind::kText, sqlbind::kText},
                                  {first + i, name, AudioManagerRoot::sectionInitialOf(name)}),
                1);
    }
    const std::string table_ = table.name;
    // NULL sorts before the empty name it reads as: the later of the two empty names.
    db->executeUpdate("UPDATE " + table_ + " SET name = NULL WHERE id = (SELECT max(id) FROM " + table_ +
                      " WHERE name = '' AND id >= " + std::to_string(first) + ")");
    db->executeUpdate("UPDATE " + table_ + " SET initial_key = NULL WHERE id = " + std::to_string(first + 3));
    const std::string spread = std::to_string(first) + " + (id * 7) % " + std::to_string(n);
    if (table_ == "tblArtist")
      db->executeUpdate("UPDATE tblSong SET artist_id = CASE WHEN id = 4 THEN NULL ELSE " + spread + " END");
    else if (table_ == "tblComposer")
      db->executeUpdate("UPDATE tblSong SET composer_id = CASE WHEN id = 4 THEN NULL ELSE " + spread + " END");
    else
      db->executeUpdate("UPDATE tblAlbum SET album_artist_id = " + spread);
  }
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    // Clause after clause, by initial, name and id.
    std::vector<int64_t> expected;
    for (std::string clause : AudioManagerRoot::audioTitleSectionQueryArray()) {
      OVUtility::replaceAll(clause, "initial_key", "t.initial_key");
      for (const auto& row : query(std::string("SELECT t.id FROM ") + table.name + " AS t WHERE " +
                                   table.hasSongs + " AND (" + clause + ") ORDER BY t.initial_key, t.name, t.id"))
        expected.push_back(std::stoll(row[0]));
    }
    ASSERT_GT(expected.size(), 30u);
    // One core reads with one statement, more cores side by side: the same list either way.
    const auto one = onCores(1, table.list);
    ASSERT_TRUE(one);
    EXPECT_EQ(rowIDs(*one), expected);
    expectSectionsFollowInitials(*one);
    const auto two = onCores(2, table.list);
    if (!two) continue;  // a machine of one core
    EXPECT_EQ(rowIDs(*two), expected);
    EXPECT_EQ(nameRows(*two), nameRows(*one));
    EXPECT_EQ(describeSections(*two), describeSections(*one));
  }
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
