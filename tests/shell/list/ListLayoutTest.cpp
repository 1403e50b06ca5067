// The base list screen's arithmetic: option section, row-to-item mapping with ranges clamped to
// the items, the thinned section index and the mapping of index entries back to sections.
#include <gtest/gtest.h>

#include "shell/list/ListLayout.h"
#include "shell/list/ListTestSupport.h"
#include "shell/vocabulary/ViewType.h"

using namespace shell::listlayout;
using listtest::SectionedQuery;

TEST(ListLayout, OptionSectionRowsAndOffset) {
  struct Case {
    bool showShuffle, hideSearch;
    int offset, rows, searchRow, shuffleRow;
  };
  for (const Case& c : {Case{false, true, 0, 0, -1, -1}, Case{false, false, 1, 1, 0, -1},
                        Case{true, true, 1, 1, -1, 0}, Case{true, false, 1, 2, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.showShuffle << c.hideSearch);
    const OptionSection option = optionSection(c.showShuffle, c.hideSearch);
    EXPECT_EQ(option.offset(), c.offset);
    EXPECT_EQ(option.rowCount(), c.rows);
    EXPECT_EQ(option.searchRowIndex(), c.searchRow);
    EXPECT_EQ(option.shuffleRowIndex(), c.shuffleRow);
  }
}

TEST(ListLayout, SectionsRowsAndItemsWithAndWithoutOptionSection) {
  auto query = SectionedQuery::letters(3, 4);  // A0..A3, B0..B3, C0..C3
  const OptionSection none = optionSection(false, true);
  const OptionSection both = optionSection(true, false);

  // Without option section table section 0 is query section 0 and selects an item.
  EXPECT_EQ(numberOfSections(query.get(), none), 3);
  EXPECT_EQ(numberOfRows(query.get(), none, 0), 4);
  EXPECT_EQ(itemIndexAt(query.get(), none, {0, 2}), 2u);
  EXPECT_EQ(itemIndexAt(query.get(), none, {2, 3}), 11u);

  EXPECT_EQ(numberOfSections(query.get(), both), 4);
  EXPECT_EQ(numberOfRows(query.get(), both, 0), 2);
  EXPECT_EQ(numberOfRows(query.get(), both, 2), 4);
  EXPECT_EQ(itemIndexAt(query.get(), both, {0, 0}), std::nullopt);  // an option row
  EXPECT_EQ(itemIndexAt(query.get(), both, {2, 1}), 5u);
  EXPECT_EQ(itemIndexAt(query.get(), both, {4, 0}), std::nullopt);  // past the sections
  EXPECT_EQ(itemIndexAt(query.get(), both, {1, 4}), std::nullopt);  // past the section's rows
  EXPECT_EQ(querySectionOf(query.get(), both, 0), std::nullopt);
  EXPECT_EQ(querySectionOf(query.get(), both, 3), 2u);
}

TEST(ListLayout, QueryWithoutSectionsIsOneSectionAfterTheOptions) {
  auto query = SectionedQuery::plain(7);
  const OptionSection option = optionSection(true, true);
  EXPECT_EQ(numberOfSections(query.get(), option), 2);
  EXPECT_EQ(numberOfRows(query.get(), option, 0), 1);
  EXPECT_EQ(numberOfRows(query.get(), option, 1), 7);
  EXPECT_EQ(itemIndexAt(query.get(), option, {1, 6}), 6u);
  EXPECT_EQ(itemIndexAt(query.get(), option, {1, 7}), std::nullopt);
  // No query at all: one empty section.
  EXPECT_EQ(numberOfSections(nullptr, optionSection(false, true)), 1);
  EXPECT_EQ(numberOfRows(nullptr, optionSection(false, true), 0), 0);
  EXPECT_EQ(itemIndexAt(nullptr, optionSection(false, true), {0, 0}), std::nullopt);
}

TEST(ListLayout, SectionRangesAreClampedToTheItems) {
  auto query = SectionedQuery::letters(2, 3);  // 6 items
  query->sections[1].range = {4, 10};          // runs past the last item
  query->sections.push_back({"Z", {50, 5}});   // starts past the items
  const OptionSection none = optionSection(false, true);
  EXPECT_EQ(numberOfRows(query.get(), none, 1), 2);
  EXPECT_EQ(itemIndexAt(query.get(), none, {1, 1}), 5u);
  EXPECT_EQ(itemIndexAt(query.get(), none, {1, 2}), std::nullopt);
  EXPECT_EQ(numberOfRows(query.get(), none, 2), 0);
  EXPECT_EQ(itemIndexAt(query.get(), none, {2, 0}), std::nullopt);
  // A section the query cannot give has no rows.
  query->sections[0].title.reset();
  EXPECT_EQ(numberOfRows(query.get(), none, 0), 0);
}

TEST(ListLayout, IndexStepFitsTheTableAndIsBounded) {
  struct Case {
    double height;
    uint64_t sections, step;
  };
  for (const Case& c : {Case{500, 30, 3}, Case{2000, 30, 1}, Case{500, 1, 1}, Case{60, 30, 30}, Case{10, 30, 30},
                        Case{-500, 100000, 100000}, Case{500, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.height << " " << c.sections);
    EXPECT_EQ(sectionIndexStep(c.height, c.sections), c.step);
  }
}

TEST(ListLayout, ThirtySectionsOnAFiveHundredPointTable) {
  std::vector<std::optional<std::string>> titles;
  for (int s = 0; s < 30; ++s) titles.push_back(std::string("T").append(std::to_string(s)));
  auto index = buildSectionIndexTitles(titles, 500, true);
  ASSERT_TRUE(index);
  std::vector<std::string> expected{kIndexSearchSymbol, "T0"};
  for (int s = 1; s < 30; s += 3) {  // 1, 4, ..., 28
    expected.push_back(kIndexBullet);
    expected.push_back("T" + std::to_string(s));
  }
  expected.back() = "T29";  // the index always ends with the last section, in 28's place
  EXPECT_EQ(*index, expected);

  // Without the search row the symbol is left out; a table too short for any step shows the
  // first and the last section.
  auto tiny = buildSectionIndexTitles(titles, 20, false);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(*tiny, (std::vector<std::string>{"T0", kIndexBullet, "T29"}));
}

TEST(ListLayout, IndexIsDroppedForAMissingTitleAndCleansStrokeWords) {
  EXPECT_FALSE(buildSectionIndexTitles({}, 500, true));
  EXPECT_FALSE(buildSectionIndexTitles({"A", std::nullopt, "C"}, 2000, false));
  EXPECT_FALSE(buildSectionIndexTitles({"A", "", "C"}, 2000, false));
  auto index = buildSectionIndexTitles({"3 \u756B", "12 \u756B"}, 2000, false);
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, (std::vector<std::string>{"3", kIndexBullet, "12"}));
  EXPECT_EQ(removeNotNeedWordsOfSectionTitle("4 \u756B \u756B"), "4");
  EXPECT_EQ(removeNotNeedWordsOfSectionTitle("\u756B"), "\u756B");  // only with the space
}

TEST(ListLayout, IndexEntryLeadsToItsSection) {
  const std::vector<std::optional<std::string>> sections{"A", "B", "C", "D", "3 \u756B"};
  const std::vector<std::string> index{kIndexSearchSymbol, "A", kIndexBullet, "B", kIndexBullet, "D", kIndexBullet, "3"};
  struct Case {
    std::string title;
    int64_t position;
    int offset;
    int64_t section;
  };
  for (const Case& c : {
           Case{kIndexBullet, 4, 1, 3},        // between B (1) and D (3): m = 2, plus the option section
           Case{"B", 3, 1, 2},                 // a title selects its own section
           Case{"3", 7, 1, 5},                 // the stroke-count title without its word
           Case{kIndexSearchSymbol, 0, 1, 0},  // matches nothing: the option section at the top
           Case{"A", 1, 0, 1},                 // section 0 with no offset answers the position
           Case{kIndexBullet, 7, 1, 7},        // a neighbour past the end answers the position
           Case{"X", 99, 1, 99},
       }) {
    SCOPED_TRACE(c.title + " " + std::to_string(c.position));
    EXPECT_EQ(sectionForSectionIndexTitle(index, sections, c.title, c.position, c.offset), c.section);
  }
  EXPECT_EQ(sectionForSectionIndexTitle({}, sections, "A", 5, 1), 5);
}

TEST(ListLayout, RulesByScreenType) {
  EXPECT_TRUE(isSettingViewType(ViewTypeSettings));
  EXPECT_TRUE(isSettingViewType(ViewTypeSettingsExternalDeviceDetail));
  EXPECT_TRUE(isSettingViewType(ViewTypeSettingsQuickRepeatMode));
  EXPECT_FALSE(isSettingViewType(ViewTypeQuickList));
  EXPECT_FALSE(isSettingViewType(ViewTypeMusicList));

  for (int64_t type : {11, 16, 35, 37, 38, 54, 62, 67, 71, 86, 90, 91, 94}) EXPECT_TRUE(viewTypeHidesMiniPlayer(type)) << type;
  for (int64_t type : {0, 7, 10, 17, 36, 53, 63, 68, 69, 70, 72, 73, 84, 89}) EXPECT_FALSE(viewTypeHidesMiniPlayer(type)) << type;

  EXPECT_EQ(repeatShuffleModeFor(ViewTypeArtistAlbumList, 0), 1);
  EXPECT_EQ(repeatShuffleModeFor(ViewTypeAlbumsDetailList, 1), 1);
  EXPECT_EQ(repeatShuffleModeFor(ViewTypePlaylistMusicList, 1), 2);
  EXPECT_EQ(repeatShuffleModeFor(ViewTypePlaylistMusicList, 0), 3);
  EXPECT_EQ(repeatShuffleModeFor(ViewTypeMusicList, 1), std::nullopt);

  EXPECT_TRUE(optionRowHidesIndexTitles(ViewTypeAlbumMusicList, true));
  EXPECT_TRUE(optionRowHidesIndexTitles(ViewTypeMusicList, false));
  EXPECT_FALSE(optionRowHidesIndexTitles(ViewTypeMusicList, true));

  EXPECT_EQ(wantedBottomInset(500, 200, optionSection(true, false), 44), 378);
  EXPECT_EQ(wantedBottomInset(500, 2000, optionSection(true, false), 44), 0);
}
