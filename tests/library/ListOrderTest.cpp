// The whole song list and recently added are laid out from their order (ids, titles and
// sections read apart from the rows) and their rows read by blocks as they are needed. The
// order must be the whole list's own, and a row read late must be the row the list would have
// read at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TablesTestSupport.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/LocalizedString.h"

using namespace librarytest;

namespace {

// Initials of every section class, titles that tie, repeat or are empty.
const std::vector<std::string> kTitles = {
    "Same", "Same", "Apple", "apple", "ａｐｐｌｅ", "Éclair", "Eclair", "0 Zero", "09", "９ nine",
    "あいう", "アイウ", "ゔぁ", "山の歌", "ー long", "🎵 one", "#hash", "!bang", "_under", ""};

// More songs than two blocks of rows, so that a block is read while others are not.
constexpr int kRounds = 30;

class ListOrderTest : public TablesTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    platform::setPreferredLanguage(GetParam());
    ASSERT_TRUE(db->executeInTransaction([&] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < kTitles.size(); ++i)
          if (addTrack({.path = "/m/" + std::to_string(round) + "/" + std::to_string(i) + ".flac",
                        .title = kTitles[(i * 7 + size_t(round)) % kTitles.size()],
                        .album = "Album " + std::to_string(round % 4),
                        .artist = "Ar" + std::to_string(i % 4)}) <= 0)
            return false;
      return true;
    }));
    // A NULL title, songs without an initial (listed in no section), a blob initial (after
    // every text), and days apart with ties of one second and a song of no day.
    db->executeUpdate("UPDATE tblSong SET title = NULL WHERE id IN (5, 77)");
    db->executeUpdate("UPDATE tblSong SET title_initial_key = NULL WHERE id IN (11, 12)");
    db->executeUpdate("UPDATE tblSong SET title_initial_key = CAST('A' AS BLOB) WHERE id IN (20, 90)");
    db->executeUpdate("UPDATE tblSong SET date_added = 1699963200 + (id % 5) * 86400 + (id % 2)");
    db->executeUpdate("UPDATE tblSong SET date_added = NULL WHERE id = 9");
  }

  struct List {
    const char* name;
    std::function<AudioManagerResult()> whole;
    std::function<std::optional<SongItemDataManager::SongOrder>()> order;
    std::function<void(DocumentMediaQuery&)> load;
  };
  std::vector<List> lists() {
    return {
        {"songs", [this] { return songs->selectSongDataWithFilter({}); },
         [this] { return songs->selectSongOrderWithFilter({}); },
         [](DocumentMediaQuery& query) { query.loadSongsWithFilter(BaseMediaQueryFilter()); }},
        {"recently added", [this] { return songs->selectRecentDataWithFilter({}); },
         [this] { return songs->selectRecentOrder(); },
         [](DocumentMediaQuery& query) { query.loadRecentAddedWithFilter(BaseMediaQueryFilter()); }},
    };
  }
};

std::string titleOf(const std::shared_ptr<DatabaseObjectRoot>& row) {
  return std::string(static_cast<const SongItemData&>(*row).title);
}
std::string pathOf(const std::shared_ptr<BaseMediaItem>& item) {
  return item && item->assetURL().isValid() ? item->assetURL().string() : std::string("stand-in");
}
// The address each row of the whole list gives its item.
std::vector<std::string> pathsOf(const AudioManagerResult& whole) {
  std::vector<std::string> paths;
  for (const auto& row : whole.audioManagerData) paths.push_back(pathOf(std::make_shared<DocumentItem>(row)));
  return paths;
}
// What the query shows at each row, reading nothing.
std::vector<std::string> shownPaths(DocumentMediaQuery& query) {
  std::vector<std::string> paths;
  for (uint64_t i = 0; i < query.mediaItemCount(); ++i) paths.push_back(pathOf(query.shownItemAtIndex(i)));
  return paths;
}

TEST_P(ListOrderTest, TheOrderIsTheWholeListsIdsSectionsAndTitles) {
  for (const List& list : lists()) {
    SCOPED_TRACE(list.name);
    const AudioManagerResult whole = list.whole();
    ASSERT_EQ(whole.audioManagerData.size(), kRounds * kTitles.size() - 2);
    const auto order = list.order();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->ids, rowIDs(whole));
    ASSERT_EQ(order->sections.size(), whole.audioManagerDataSection.size());
    for (size_t s = 0; s < order->sections.size(); ++s) {
      EXPECT_EQ(order->sections[s]->title(), whole.audioManagerDataSection[s]->title()) << s;
      EXPECT_EQ(order->sections[s]->range().location, whole.audioManagerDataSection[s]->range().location) << s;
      EXPECT_EQ(order->sections[s]->range().length, whole.audioManagerDataSection[s]->range().length) << s;
    }
    for (size_t i = 0; i < whole.audioManagerData.size(); ++i)
      EXPECT_EQ(order->titleAt(i), titleOf(whole.audioManagerData[i])) << i;
    EXPECT_EQ(order->titleAt(whole.audioManagerData.size()), "");
  }
}

TEST_P(ListOrderTest, AListAFilterNarrowsHasNoOrderOfItsOwn) {
  const int64_t rock = idOf("SELECT id FROM tblGenre WHERE name = 'Rock'");
  const std::vector<std::pair<const char*, QueryItemArray>> narrowed = {
      {"favourites", filterOf({{QueryItemTypeFavorite, true}})},
      {"title search", filterOf({{QueryItemTypeTitleLike, "a"}})},
      {"genre", filterOf({{QueryItemTypeGenreID, rock}})},
      {"playlist", filterOf({{QueryItemTypePlaylistID, int64_t{1}}})},
      {"track order", filterOf({{QueryItemTypeGroupingTrackOrder, true}})},
      {"an id that is no integer", filterOf({{QueryItemTypeGenreID, "x"}})},
  };
  for (const auto& [name, filter] : narrowed) EXPECT_FALSE(songs->selectSongOrderWithFilter(filter)) << name;
}

TEST_P(ListOrderTest, RowsReadByIDComeInTheIDsOrderOverSeveralStatements) {
  // Every song backwards, three times over (more ids than one statement binds), and an id
  // with no song.
  std::vector<int64_t> ids = rowIDs(songs->selectSongDataWithFilter({}));
  std::reverse(ids.begin(), ids.end());
  const size_t songCount = ids.size();
  for (int copy = 0; copy < 2; ++copy) ids.insert(ids.end(), ids.begin(), ids.begin() + long(songCount));
  ids.insert(ids.begin() + 3, 999999);
  const DatabaseRows rows = songs->selectSongsWithIDs(ids);
  ASSERT_EQ(rows.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == 999999) {
      EXPECT_FALSE(rows[i]) << i;
      continue;
    }
    ASSERT_TRUE(rows[i]) << i;
    const auto& song = static_cast<const SongItemData&>(*rows[i]);
    EXPECT_EQ(song.itemID, ids[i]) << i;
    // With the joined names, as the whole list reads them.
    EXPECT_EQ(std::string(song.albumTitle).rfind("Album ", 0), 0u) << i;
  }
}

TEST_P(ListOrderTest, RowsNotReadShowTheirTitleAndAreReadByBlockWhenAsked) {
  for (const List& list : lists()) {
    SCOPED_TRACE(list.name);
    const AudioManagerResult whole = list.whole();
    const std::vector<std::string> paths = pathsOf(whole);
    const size_t rows = paths.size();
    ASSERT_GT(rows, 2 * 256u);
    DocumentMediaQuery query(*db);
    list.load(query);
    ASSERT_TRUE(query.hasUnreadRows());
    ASSERT_EQ(query.mediaItemCount(), rows);
    EXPECT_EQ(query.mediaQuerySectionCount(), whole.audioManagerDataSection.size());
    // A row not read shows its title and nothing that would load (no address, no artwork).
    const size_t late = rows - 3;
    const auto standIn = query.shownItemAtIndex(late);
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->title().value_or("?"), titleOf(whole.audioManagerData[late]));
    EXPECT_FALSE(standIn->assetURL().isValid());
    // Asked for, it is read with its block, and the block's rows show as read.
    const auto item = query.mediaItemAtIndex(late);
    EXPECT_EQ(pathOf(item), paths[late]);
    EXPECT_EQ(query.shownItemAtIndex(late), item);
    EXPECT_EQ(pathOf(query.shownItemAtIndex(late - 1)), paths[late - 1]);
    EXPECT_EQ(pathOf(query.shownItemAtIndex(0)), "stand-in");
    EXPECT_TRUE(query.hasUnreadRows());
    // Rows of a range are read on the spot.
    query.readRows(0, 1);
    EXPECT_EQ(pathOf(query.shownItemAtIndex(0)), paths[0]);
  }
}

TEST_P(ListOrderTest, ASongGoneBeforeItsRowIsReadIsLeftOutAndTheRestIsWhole) {
  int64_t goneID = 300;
  for (const List& list : lists()) {
    SCOPED_TRACE(list.name);
    const AudioManagerResult whole = list.whole();
    std::vector<std::string> paths = pathsOf(whole);
    const std::vector<int64_t> ids = rowIDs(whole);
    DocumentMediaQuery query(*db);
    list.load(query);
    const auto gone = size_t(std::find(ids.begin(), ids.end(), goneID) - ids.begin());
    ASSERT_LT(gone, ids.size());
    ASSERT_EQ(db->executeUpdate("DELETE FROM tblSong WHERE id = " + std::to_string(goneID++)), 1);
    EXPECT_FALSE(query.mediaItemAtIndex(gone));
    std::vector<std::string> all;
    for (const auto& item : query.allMediaItems()) all.push_back(pathOf(item));
    paths.erase(paths.begin() + long(gone));
    EXPECT_EQ(all, paths);
    EXPECT_FALSE(query.hasUnreadRows());
  }
}

TEST_P(ListOrderTest, TheRestReadOnAnotherThreadIsTakenAndAPagesRowsAreKept) {
  for (const List& list : lists()) {
    SCOPED_TRACE(list.name);
    const std::vector<std::string> paths = pathsOf(list.whole());
    DocumentMediaQuery page(*db);
    page.setRowLimit(40);
    list.load(page);
    ASSERT_TRUE(page.isCutShort());
    DocumentMediaQuery query(*db);
    list.load(query);
    // The page's rows are this very list's first: taken as they are, not read again.
    query.takeReadRows(page);
    for (uint64_t i = 0; i < 40; ++i) {
      const auto shown = query.shownItemAtIndex(i);
      EXPECT_EQ(pathOf(shown), paths[i]) << i;
    }
    EXPECT_EQ(pathOf(query.shownItemAtIndex(40)), "stand-in");
    // The reader touches nothing of the query's: it runs while the query shows its rows.
    const auto reader = query.unreadRowsReader();
    ASSERT_TRUE(reader);
    DatabaseRows read;
    std::thread worker([&] { read = reader(); });
    EXPECT_EQ(pathOf(query.shownItemAtIndex(41)), "stand-in");
    worker.join();
    query.adoptReadRows(std::move(read));
    EXPECT_FALSE(query.hasUnreadRows());
    EXPECT_FALSE(query.unreadRowsReader());
    EXPECT_EQ(shownPaths(query), paths);
  }
}

INSTANTIATE_TEST_SUITE_P(BothStringTables, ListOrderTest, ::testing::Values("en", "ja"));

}  // namespace
