/*
 * Pins the lookup tables that tie view types, feature types, tabs and source devices together,
 * mostly against literal numbers and strings, so that an inserted or reordered entry fails here.
 * The name table is tested by a round trip. The ListViewDefine tables are tested as pairs or
 * ordered lists, with values outside the range mixed in to fix the fallback each lookup gives. The
 * lookups are called without any set-up, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ViewType.h"

using V = std::vector<int64_t>;

// Uniqueness is proved by the round trip: if two values shared a name, the way back could return
// just one of them and the other would fail the comparison.
TEST(ViewTypeNames, EveryValueHasItsOwnNameAndNamesRoundTrip) {
  const auto& names = viewTypeNames();
  // Stops the test here on a wrong size, since front() and back() need a filled table. With 95
  // names the valid values run from 0 to 94, which is why 95 is tried below as the first one
  // outside.
  ASSERT_EQ(names.size(), 95u);
  EXPECT_EQ(names.front(), "ViewTypePlaylist");
  EXPECT_EQ(names.back(), "ViewTypeSettingsQuickRepeatMode");
  for (int64_t v = 0; v < kViewTypeCount; ++v) {
    ASSERT_FALSE(nameOfViewType(v).empty()) << v;
    EXPECT_EQ(viewTypeFromName(nameOfViewType(v)), v) << nameOfViewType(v);
  }
  // Spot checks against the enumeration, so a shifted name shows.
  EXPECT_EQ(viewTypeFromName("ViewTypeHomeView"), ViewTypeHomeView);
  EXPECT_EQ(viewTypeFromName("ViewTypeStorageFileList"), 33);
  EXPECT_EQ(viewTypeFromName("ViewTypeSpotifySearchArtistDetailView"), 83);
  EXPECT_EQ(nameOfViewType(ViewTypeGymasium), "ViewTypeGymasium");
  EXPECT_TRUE(nameOfViewType(-1).empty());
  EXPECT_TRUE(nameOfViewType(95).empty());
  // The second argument is what an unknown name gives back; without it the fallback is
  // ViewTypeNone, as the empty name shows.
  EXPECT_EQ(viewTypeFromName("ViewTypeNoSuch", ViewTypeMusic), ViewTypeMusic);
  EXPECT_EQ(viewTypeFromName(""), ViewTypeNone);
}

TEST(ListViewDefine, NextViewTypeFollowsTheLibraryHierarchy) {
  // Each pair is a view type and the one opened below it. Following them gives whole paths: 0
  // leads to 6, 6 to 10, and 10 ends with -1. Types 30, 33, 39 and 89 lead to themselves, so a
  // path through them has no end of its own. Values outside the enumeration, -5 and 200, also give
  // -1.
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 6},   {1, 9},   {19, 9},  {25, 9},  {2, 4},   {3, 28},  {4, 28},  {5, 28},  {24, 28}, {6, 10},
      {7, 10},  {9, 10},  {15, 16}, {29, 30}, {30, 30}, {33, 33}, {39, 39}, {89, 89}, {8, -1},  {10, -1},
      {28, -1}, {84, -1}, {-5, -1}, {200, -1}};
  for (auto [from, to] : cases) EXPECT_EQ(ListViewDefine::nextViewType(from), to) << "from " << from;
}

TEST(ListViewDefine, FeatureTypesMapBothWays) {
  // View 0 is both the answer for feature 0 and the fallback for 12, 16 and -1, so a caller can't
  // tell from a 0 alone that the feature was unknown.
  const std::pair<int64_t, int64_t> opens[] = {{0, 0},  {1, 4},   {2, 7},   {3, 1},   {4, 2},  {5, 5},
                                               {6, 3},  {7, 24},  {8, 25},  {9, 8},   {10, 26}, {11, 27},
                                               {12, 0}, {13, 77}, {14, 78}, {15, 89}, {16, 0},  {-1, 0}};
  for (auto [feature, view] : opens) EXPECT_EQ(ListViewDefine::viewTypeFromFeatureType(feature), view) << feature;
  // Undoes the table above for the views other than 0: feature 1 opens view 4, and view 4 gives 1
  // again. Views that no feature opens, such as 6 and 84, fall back to 0.
  const std::pair<int64_t, int64_t> back[] = {{1, 3},  {2, 4},   {3, 6},   {4, 1},   {5, 5},   {7, 2},  {8, 9},
                                              {24, 7}, {25, 8},  {26, 10}, {27, 11}, {77, 13}, {78, 14}, {89, 15},
                                              {0, 0},  {6, 0},   {84, 0}};
  for (auto [view, feature] : back) EXPECT_EQ(ListViewDefine::featureTypeFromViewType(view), feature) << view;
  // The order counts as well as the content: 8 stands before 7, and 9, 12 and 15 are left out
  // although they open views of their own or fall back to one.
  EXPECT_EQ(ListViewDefine::allFeatureTypes(), (V{0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 11, 13, 14}));
}

TEST(ListViewDefine, TitlesAndTheirAbsence) {
  EXPECT_EQ(ListViewDefine::titleIDOfFeatureType(0), "IDS_TABTITLE_PLAYLIST");
  EXPECT_EQ(ListViewDefine::titleIDOfFeatureType(15), "IDS_TABTITLE_DIRECTORY");
  EXPECT_EQ(ListViewDefine::titleIDOfFeatureType(12), std::nullopt) << "a valid category without title";
  EXPECT_EQ(ListViewDefine::titleOfFeatureType(12), std::nullopt);
  EXPECT_EQ(ListViewDefine::titleOfFeatureType(16), std::nullopt);
  EXPECT_EQ(ListViewDefine::titleIDOfTabType(2), "IDS_LBL_STORAGESTATUS_HEADER_EXTERNAL");
  EXPECT_EQ(ListViewDefine::titleIDOfTabType(3), std::nullopt);
  EXPECT_EQ(ListViewDefine::titleOfTabType(-1), std::nullopt);
  EXPECT_EQ(ListViewDefine::titleOfTabType(1), "Library");
  EXPECT_EQ(ListViewDefine::titleOfDeviceType(1), "High Resolution");
  EXPECT_EQ(ListViewDefine::titleOfDeviceType(6), "Apple Music");
  EXPECT_EQ(ListViewDefine::titleOfDeviceType(-1), std::nullopt);
  EXPECT_EQ(ListViewDefine::titleOfDeviceType(7), std::nullopt);
  // Sections differ from the other titles: a kind without one gives an empty string, not nullopt.
  for (int64_t kind : {1, 2, 7, -1}) EXPECT_EQ(ListViewDefine::titleOfPlayerHomeListSection(kind), "") << kind;
  EXPECT_NE(ListViewDefine::titleOfPlayerHomeListSection(0), "");
}

TEST(ListViewDefine, TabTypes) {
  EXPECT_EQ(ListViewDefine::allTabTypes(), (V{0, 1, 2}));
  EXPECT_EQ(ListViewDefine::visibleTabTypesWithExceptTabTypes({1}), (V{0, 2}));
  // A repeated or unknown tab in the list of exceptions changes nothing.
  EXPECT_EQ(ListViewDefine::visibleTabTypesWithExceptTabTypes({1, 1, 7}), (V{0, 2}));
  EXPECT_EQ(ListViewDefine::visibleTabTypesWithExceptTabTypes({}), (V{0, 1, 2}));
  EXPECT_EQ(ListViewDefine::viewTypeFromTabType(0), 84);
  EXPECT_EQ(ListViewDefine::viewTypeFromTabType(1), 85);
  EXPECT_EQ(ListViewDefine::viewTypeFromTabType(2), 88);
  EXPECT_EQ(ListViewDefine::viewTypeFromTabType(9), 84);
}

TEST(ListViewDefine, DefaultCategoriesPerSource) {
  // The lists are compared in order. Sources 1 to 4 share one list, to which source 1 adds 15 at
  // the end; 5 and 6 differ in one place, 10 against 14. Outside 0 to 6 there is no list at all,
  // which is nullopt and not an empty one.
  EXPECT_EQ(ListViewDefine::selectedFeatureTypes(0), (V{0, 1, 2, 3, 4, 8, 7}));
  EXPECT_EQ(ListViewDefine::selectedFeatureTypes(1), (V{11, 0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 15}));
  for (int64_t source : {2, 3, 4})
    EXPECT_EQ(ListViewDefine::selectedFeatureTypes(source), (V{11, 0, 1, 2, 3, 4, 5, 6, 8, 7, 10})) << source;
  EXPECT_EQ(ListViewDefine::selectedFeatureTypes(5), (V{0, 1, 2, 3, 10, 13}));
  EXPECT_EQ(ListViewDefine::selectedFeatureTypes(6), (V{0, 1, 2, 3, 14, 13}));
  EXPECT_EQ(ListViewDefine::selectedFeatureTypes(7), std::nullopt);
  EXPECT_EQ(ListViewDefine::selectedFeatureTypes(-1), std::nullopt);
}
