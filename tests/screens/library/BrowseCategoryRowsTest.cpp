// The library tab's favourites, recently added and folder rows on the imported files open
// their built screens (not stand-ins), with the rows of the fixture library.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/build/DocumentDataManager.h"
#include "library/model/BaseMediaQuery.h"
#include "platform/UserDefaults.h"
#include "screens/library/OvDirectoryListViewController.h"
#include "screens/library/OvFavoriteListViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvRecentlyAddedListViewController.h"
#include "screens/library/SongListScreenTestSupport.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/NavStack.h"

namespace {

// Adds nothing to the base fixture; the name only groups the test.
class BrowseCategoryRows : public songlisttest::ListScreenTest {};

TEST_F(BrowseCategoryRows, EachRowOpensItsScreen) {
  // This reload with true makes Thaw the one favourite the first case counts. substr(1) drops the
  // stored path's first character, because a path that began with a slash would replace
  // fixture.documents in operator/ instead of extending it.
  fixture.documentsLibrary->reloadWithDatas({(fixture.documents / stored("Thaw").substr(1)).string()}, true);
  auto& defaults = platform::UserDefaults::standard();
  defaults.setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  defaults.setInteger(1, selectedDeviceTypeKeyOfTabType(TabTypeLibrary));
  const struct {
    int64_t feature;
    const char* className;
    uint64_t rows;  // of the fixture: one favourite, six songs, three album folders
  } cases[] = {
      {FeatureTypeFavorite, "screens::OvFavoriteListViewController", 1},
      {FeatureTypeRecentlyAdded, "screens::OvRecentlyAddedListViewController", 6},
      {FeatureTypeDirectory, "screens::OvDirectoryListViewController", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    // The library screen is built afresh for each case, so a screen pushed by the previous tap
    // cannot be taken for this one's.
    shown = show(ViewTypeLibraryView, 1, nullptr);
    auto* list = qobject_cast<screens::OvLibraryViewController*>(shown.container->contentVC());
    ASSERT_NE(list, nullptr);
    const auto& rows = list->oServiceFeaturesArray();
    const auto at = std::find(rows.begin(), rows.end(), c.feature);
    ASSERT_NE(at, rows.end());
    // The row is looked up by its feature, not by a fixed position: a feature found at index 2 is
    // tapped at {0, 2}.
    list->didSelectRow({0, int(at - rows.begin())});
    librarytest::settle();
    auto* opened = qobject_cast<shell::ListContainerViewController*>(shown.stack->topScreen());
    ASSERT_NE(opened, nullptr);
    // Guards against a tap that pushed nothing, which would leave the library screen itself to be
    // checked.
    ASSERT_NE(opened, shown.container);
    auto* screen = qobject_cast<shell::OvTableViewController*>(opened->contentVC());
    ASSERT_NE(screen, nullptr);
    // The cast above accepts any table screen; the meta-object name tells which class was really
    // built.
    EXPECT_STREQ(screen->metaObject()->className(), c.className);
    ASSERT_NE(screen->query(), nullptr);
    EXPECT_EQ(screen->query()->mediaItemCount(), c.rows);
  }
}

}  // namespace
