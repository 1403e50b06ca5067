// The first pages of the imported library's recently added list, favourites and folders: each
// page is the whole list's beginning with the whole list's sections cut where it ends, and says
// whether it stopped early. A folder's songs are those directly in it, whatever sits beside or
// below them; the favourites and recently added pages walk an index instead of sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/TablesTestSupport.h"
#include "library/model/DirectoryItemData.h"
#include "library/model/DocumentItem.h"
#include "library/model/DocumentMediaQuery.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

using librarytest::filterOf;

std::shared_ptr<BaseMediaQueryFilter> folderFilter(const std::string& folder) {
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeDirectory, platform::Value(folder)));
  return filter;
}

BaseMediaQueryFilter favoritesFilter() {
  BaseMediaQueryFilter filter;
  filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeFavorite, platform::Value()));
  return filter;
}

class BrowseFirstPageTest : public librarytest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Songs in every section class, some favourites, directly in /Music/ and in sub-folders.
    const std::vector<std::string> titles = {"beta", "Alpha", "9 lives", "#hash", "", "Zed", "mid", "Été", "Bz", "42"};
    for (size_t i = 0; i < titles.size(); ++i) {
      addTrack({.path = "/Music/" + std::to_string(i) + ".flac", .title = titles[i], .favorite = int32_t(i % 3 == 0)});
      addTrack({.path = "/Music/sub/" + std::to_string(i) + ".flac", .title = titles[(i + 4) % titles.size()],
                .favorite = int32_t(i % 2)});
    }
    // Three days added, several songs each, and ties broken by id.
    ASSERT_GE(db->executeUpdate("UPDATE tblSong SET date_added = 1700000000 + (id % 3) * 86400"), 0);
    // Sub-folders in the section classes of the songs and between them.
    for (const char* name : {"sub", "Alpha folder", "9 folder", "#folder", "zz", "Mid folder", "B:side"})
      fs::create_directories(platform::Paths::documents() / "Music" / name);
  }

  // "path" of a song row, "path/" of a folder row, in order; then "title location+length" per section.
  static std::vector<std::string> describe(DocumentMediaQuery& query) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < query.mediaItemCount(); ++i) {
      const auto* item = dynamic_cast<const DocumentItem*>(query.mediaItemAtIndex(i).get());
      const auto row = item ? item->row() : nullptr;
      if (const auto* folder = dynamic_cast<const DirectoryItemData*>(row.get()))
        out.push_back(folder->relativePath + "/");
      else if (const auto* song = dynamic_cast<const SongItemData*>(row.get()))
        out.push_back(std::string(song->path));
      else
        out.push_back("<none>");
    }
    for (uint64_t i = 0; i < query.mediaQuerySectionCount(); ++i) {
      const auto section = query.mediaQuerySectionAtIndex(i);
      out.push_back("§" + section->title() + " " + std::to_string(section->range().location) + "+" +
                    std::to_string(section->range().length));
    }
    return out;
  }

  // The first `rows` rows of a description and its sections cut there.
  static std::vector<std::string> firstRows(const std::vector<std::string>& whole, uint64_t count, uint64_t rows) {
    std::vector<std::string> out(whole.begin(), whole.begin() + long(rows));
    for (size_t i = count; i < whole.size(); ++i) {
      const std::string& section = whole[i];
      const size_t space = section.rfind(' '), plus = section.rfind('+');
      const uint64_t at = std::stoull(section.substr(space + 1, plus - space - 1));
      const uint64_t length = std::stoull(section.substr(plus + 1));
      if (at >= rows) break;
      out.push_back(section.substr(0, space + 1) + std::to_string(at) + "+" + std::to_string(std::min(length, rows - at)));
    }
    return out;
  }
};

TEST_F(BrowseFirstPageTest, APageIsTheWholeListsBeginningAndSaysWhetherItStopped) {
  const struct {
    const char* label;
    std::function<void(DocumentMediaQuery&)> load;
  } cases[] = {
      {"recently added", [](DocumentMediaQuery& q) { q.loadRecentAddedWithFilter({}); }},
      {"favourites", [](DocumentMediaQuery& q) { q.loadFavoriteWithFilter(favoritesFilter()); }},
      {"a folder of songs and folders", [](DocumentMediaQuery& q) { q.loadSongsByDirectoryWithFilter(*folderFilter("/Music/")); }},
      {"a folder of songs only", [](DocumentMediaQuery& q) { q.loadSongsByDirectoryWithFilter(*folderFilter("/Music/sub")); }},
  };
  for (const auto& c : cases) {
    DocumentMediaQuery wholeQuery(*db);
    c.load(wholeQuery);
    EXPECT_FALSE(wholeQuery.isCutShort()) << c.label;
    const uint64_t count = wholeQuery.mediaItemCount();
    const std::vector<std::string> whole = describe(wholeQuery);
    ASSERT_GE(count, 5u) << c.label;
    for (uint64_t limit : {uint64_t(1), uint64_t(2), uint64_t(4), uint64_t(7), count - 1, count, count + 3}) {
      SCOPED_TRACE(std::string(c.label) + ", limit " + std::to_string(limit));
      DocumentMediaQuery page(*db);
      page.setRowLimit(limit);
      c.load(page);
      const uint64_t rows = std::min(limit, count);
      EXPECT_EQ(describe(page), firstRows(whole, count, rows));
      // Short of the whole list it must say so, or the rest never follows; a page as long as
      // the limit is taken for cut.
      EXPECT_EQ(page.isCutShort(), limit <= count);
    }
  }
}

TEST_F(BrowseFirstPageTest, AFoldersSongsAreThoseDirectlyInItBesideSubFoldersOfLikeNames) {
  // Names that sort between a sub-folder and its songs: "sub!" before "sub/", "sub0" right after.
  for (const char* path : {"/Music/sub!.flac", "/Music/sub0.flac", "/Music/sub.flac", "/Music/sub/deep/x.flac",
                           "/Music/sub0/y.flac", "/Music/s%b/z.flac", "/Music/s_b.flac"})
    addTrack({.path = path, .title = "T"});
  const struct {
    const char* folder;
    std::vector<std::string> songs;
  } cases[] = {
      {"/Music/",
       {"/Music/#hash.flac", "/Music/0.flac", "/Music/1.flac", "/Music/2.flac", "/Music/3.flac", "/Music/4.flac",
        "/Music/5.flac", "/Music/6.flac", "/Music/7.flac", "/Music/8.flac", "/Music/9.flac", "/Music/s_b.flac",
        "/Music/sub!.flac", "/Music/sub.flac", "/Music/sub0.flac"}},
      {"/Music/sub/deep/", {"/Music/sub/deep/x.flac"}},
      {"/Music/sub0", {"/Music/sub0/y.flac"}},
      {"/Music/s%b/", {"/Music/s%b/z.flac"}},
      {"/Music/s_b/", {}},
      {"/Nowhere/", {}},
  };
  addTrack({.path = "/Music/#hash.flac", .title = "T"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> paths;
    for (const auto& row : songs->selectSongDataWithFilter(filterOf({{QueryItemTypeDirectory, c.folder}})).audioManagerData)
      paths.push_back(std::string(static_cast<const SongItemData&>(*row).path));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, c.songs);
  }
}

}  // namespace
