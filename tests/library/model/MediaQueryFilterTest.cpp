// Filters of media queries: one item per type, one grouping, shared items on copies, and
// numeric types that take only integers.
#include <gtest/gtest.h>

#include "library/model/BaseMediaQueryFilter.h"

namespace {

// Keeps the filter's own order, so comparisons with the result check positions as well as
// contents.
std::vector<int64_t> typesOf(const BaseMediaQueryFilter& filter) {
  std::vector<int64_t> types;
  for (const auto& item : filter.queryArray()) types.push_back(item->type());
  return types;
}

// The expected lists use the numbers behind the names: album id is 1, genre id 4 and title
// contains 26.
TEST(MediaQueryFilter, ItemsAndGroupings) {
  BaseMediaQueryFilter filter;
  EXPECT_TRUE(filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, 1)));
  EXPECT_TRUE(filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeGenreID, 2)));
  EXPECT_TRUE(filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeTitleLike, "x")));
  // Re-adding a type replaces the item and moves it to the end.
  EXPECT_TRUE(filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, 3)));
  // Before album id was added again the order was 1, 4, 26. The new item leaves the front and
  // joins the end, giving 4, 26, 1.
  EXPECT_EQ(typesOf(filter), (std::vector<int64_t>{4, 26, 1}));
  EXPECT_EQ(filter.queryItemOfQueryType(QueryItemTypeAlbumID)->value(), platform::Value(3));
  EXPECT_EQ(filter.queryItemOfQueryType(QueryItemTypeArtistID), nullptr);

  // told marks the refusals that are logged. A null item and a grouping are turned down silently,
  // and only an unfit value is reported. 96000.0 is unfit although it is a whole number, because
  // its type is not an integer.
  const struct {
    std::shared_ptr<QueryItem> item;
    bool accepted;
    bool told = false;
  } adds[] = {
      {nullptr, false},
      {QueryItem::queryItemWithType(QueryItemTypeGroupingAlbum, {}), false},
      {QueryItem::queryItemWithType(QueryItemTypeGroupingTrackOrder, {}), false},
      // Values that reach a statement as numbers must be integers.
      {QueryItem::queryItemWithType(QueryItemTypeArtistID, "1 OR 1=1"), false, true},
      {QueryItem::queryItemWithType(QueryItemTypeSamplingrateGroup, 96000.0), false, true},
      {QueryItem::queryItemWithType(QueryItemTypeBitCount, {}), false, true},
      {QueryItem::queryItemWithType(QueryItemTypeParameter, "anything"), true},
      {QueryItem::queryItemWithType(QueryItemTypeHighResolution, true), true},
  };
  // The rows share one filter, so accepted items pile up while a refused one must leave the list
  // as it was.
  for (const auto& add : adds) {
    const auto before = typesOf(filter);
    testing::internal::CaptureStderr();
    EXPECT_EQ(filter.addQueryItem(add.item), add.accepted) << (add.item ? int(add.item->type()) : -1);
    // The capture has to be closed in every round, before the next one starts, and it also shows
    // that accepted items log nothing.
    const std::string log = testing::internal::GetCapturedStderr();
    if (!add.accepted) {
      EXPECT_EQ(typesOf(filter), before);
    }
    // A refused value is told, with the item's description.
    EXPECT_EQ(log, add.told ? "Query item refused: its value is not an integer" + add.item->description() + "\n"
                            : std::string());
  }
  // Only the last two rows were accepted, so 32 (parameter) and 28 (high resolution) follow the
  // earlier three in the order they were added.
  EXPECT_EQ(typesOf(filter), (std::vector<int64_t>{4, 26, 1, 32, 28}));

  // A grouping replaces every grouping item and type 22, and goes last.
  BaseMediaQueryFilter grouped;
  // The track-order grouping is set before the other items so that the album grouping has
  // something to replace. Afterwards only 4 (genre) and 15 (album grouping) may remain.
  grouped.setGroupingType(QueryItemTypeGroupingTrackOrder);
  grouped.addQueryItem(QueryItem::queryItemWithType(QueryItemType(22), {}));
  grouped.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeGenreID, 2));
  EXPECT_TRUE(grouped.setGroupingType(QueryItemTypeGroupingAlbum));
  EXPECT_EQ(typesOf(grouped), (std::vector<int64_t>{4, 15}));
  // A refused number must not clear the grouping already set, so 15 stays in place after each try.
  for (const int64_t refused : {12, 22, 0, 23}) {
    EXPECT_FALSE(grouped.setGroupingType(refused)) << refused;
    EXPECT_EQ(typesOf(grouped), (std::vector<int64_t>{4, 15}));
  }
}

// The text starts with a line break, so it can be appended straight to a log message. True is
// written as 1 and a missing value as (null).
TEST(MediaQueryFilter, ItemDescriptionGivesTypeAndValueOnLinesOfTheirOwn) {
  const struct {
    std::shared_ptr<QueryItem> item;
    const char* text;
  } cases[] = {
      {QueryItem::queryItemWithType(QueryItemTypeArtistID, 12), "\ntype: 2 \nvalue: 12"},
      {QueryItem::queryItemWithType(QueryItemTypeTitleLike, "Blue"), "\ntype: 26 \nvalue: Blue"},
      {QueryItem::queryItemWithType(QueryItemTypeHighResolution, true), "\ntype: 28 \nvalue: 1"},
      {QueryItem::queryItemWithType(QueryItemTypeGroupingAlbum, {}), "\ntype: 15 \nvalue: (null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.item->description(), c.text);
}

TEST(MediaQueryFilter, CopiesShareTheirItems) {
  BaseMediaQueryFilter filter;
  filter.addQueryItem(QueryItem::queryItemWithType(QueryItemTypeAlbumID, 1));
  filter.setGroupingType(QueryItemTypeGroupingTitle);
  const auto copy = BaseMediaQueryFilter::filterWithFilter(filter);
  ASSERT_EQ(copy->queryArray().size(), 2u);
  // Comparing shared pointers compares addresses, so this proves that both filters hold the same
  // item and not an equal one.
  EXPECT_EQ(copy->queryArray()[0], filter.queryArray()[0]);
  EXPECT_EQ(copy->queryArray()[1], filter.queryArray()[1]);
  // The list itself belongs to each filter: an item added to the copy must not appear in the
  // original.
  copy->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeGenreID, 5));
  EXPECT_EQ(filter.queryArray().size(), 2u);

  StorageContentDirectoryFilter storage(platform::Url::parse("storage:///A/"));
  ASSERT_NE(storage.checkStatus(), nullptr);
  // The path is recorded before the next folder's filter is made from this status, and that filter
  // must know it too.
  storage.checkStatus()->filePaths.insert("/A/x.flac");
  StorageContentDirectoryFilter next(platform::Url::parse("storage:///A/B/"), storage.checkStatus());
  EXPECT_EQ(next.checkStatus()->filePaths.count("/A/x.flac"), 1u);
  const NASDeviceContentDirectoryFilter server("uuid:1", "");
  EXPECT_EQ(server.udn(), "uuid:1");
  EXPECT_TRUE(server.objectId().empty());
}

}  // namespace
