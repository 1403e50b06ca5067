// A song list's first page: its rows are the whole list's first rows in the same order, its
// sections the whole list's cut where the page ends, whichever way the list is read (the whole
// library is sorted in memory, a filtered list by its statement); the media query says whether
// its load stopped early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/TablesTestSupport.h"
#include "library/model/DocumentMediaQuery.h"

namespace {

using librarytest::filterOf;
using librarytest::rowIDs;

class SongFirstPageTest : public librarytest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Titles that sort apart only by case, by a later byte, by id (the same title twice), by
    // class (digits, symbols, none), and songs of two album artists and track numbers.
    const std::vector<std::string> titles = {"beta", "Beta", "alpha", "Alpha", "Alpha", "9 lives", "#hash", "",
                                             "Zed",  "zed",  "Mid",   "mid2",  "Apple", "42",      "Été",   "Bz"};
    int track = int(titles.size());
    for (size_t i = 0; i < titles.size(); ++i)
      addTrack({.path = "/Music/" + std::to_string(i) + ".flac", .title = titles[i],
                .albumArtist = i % 2 ? "Odd" : "Even", .track = track--});
  }

  static std::vector<std::string> sectionsOf(const AudioManagerResult& result) {
    std::vector<std::string> out;
    for (const auto& s : result.audioManagerDataSection)
      out.push_back(s->title() + " " + std::to_string(s->range().location) + "+" + std::to_string(s->range().length));
    return out;
  }
  // The whole list's sections over its first `limit` rows.
  static std::vector<std::string> sectionsCut(const AudioManagerResult& whole, uint64_t limit) {
    std::vector<std::string> out;
    for (const auto& s : whole.audioManagerDataSection) {
      const uint64_t start = s->range().location;
      if (start >= limit) break;
      const uint64_t length = std::min<uint64_t>(s->range().length, limit - start);
      out.push_back(s->title() + " " + std::to_string(start) + "+" + std::to_string(length));
    }
    return out;
  }
};

TEST_F(SongFirstPageTest, APageIsTheWholeListsFirstRowsAndSections) {
  const struct {
    const char* label;
    QueryItemArray filter;
  } cases[] = {
      {"whole library", {}},
      {"name search", filterOf({{QueryItemTypeArtistLike, "dd"}})},
      {"track order", filterOf({{QueryItemTypeGroupingTrackOrder, 1}})},
  };
  for (const auto& c : cases) {
    const AudioManagerResult whole = songs->selectSongDataWithFilter(c.filter);
    const std::vector<int64_t> wholeIDs = rowIDs(whole);
    ASSERT_FALSE(wholeIDs.empty()) << c.label;
    for (size_t limit : {size_t(1), size_t(2), size_t(5), size_t(9), wholeIDs.size(), wholeIDs.size() + 10}) {
      SCOPED_TRACE(std::string(c.label) + ", limit " + std::to_string(limit));
      const AudioManagerResult page = songs->selectSongDataWithFilter(c.filter, limit);
      const size_t n = std::min(limit, wholeIDs.size());
      EXPECT_EQ(rowIDs(page), std::vector<int64_t>(wholeIDs.begin(), wholeIDs.begin() + long(n)));
      EXPECT_EQ(sectionsOf(page), sectionsCut(whole, n));
    }
  }
}

TEST_F(SongFirstPageTest, ABadFilterOrANoughtLimitListsNothing) {
  EXPECT_TRUE(songs->selectSongDataWithFilter(filterOf({{QueryItemTypeAlbumID, "x"}}), 5).audioManagerData.empty());
  EXPECT_TRUE(songs->selectSongDataWithFilter({}, 0).audioManagerData.empty());
}

TEST_F(SongFirstPageTest, TheMediaQuerySaysWhetherItsLoadStoppedAtTheLimit) {
  DocumentMediaQuery query(*db);
  query.loadSongsWithFilter({});
  const uint64_t all = query.mediaItemCount();
  EXPECT_FALSE(query.isCutShort());

  query.setRowLimit(3);
  query.loadSongsWithFilter({});
  EXPECT_EQ(query.mediaItemCount(), 3u);
  EXPECT_TRUE(query.isCutShort());

  query.setRowLimit(all + 1);
  query.loadSongsWithFilter({});
  EXPECT_EQ(query.mediaItemCount(), all);
  EXPECT_FALSE(query.isCutShort()) << "the whole list fitted";

  // Kinds that always load every row never say they stopped.
  query.setRowLimit(1);
  query.loadGenresWithFilter({});
  EXPECT_FALSE(query.isCutShort());
}

}  // namespace
