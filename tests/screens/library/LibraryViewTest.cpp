// The category list of the library tab and the tab editor, driven headless inside a tab's
// navigation stack.
#include <gtest/gtest.h>

#include <QLabel>

#include <QAction>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "screens/library/LibraryFixture.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvEditTabViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using screens::OvLibraryViewController;

namespace {

// An entry that cannot be read as an integer becomes -1, so it shows up in a comparison instead of
// being dropped.
std::vector<int64_t> ints(const platform::Array& array) {
  std::vector<int64_t> out;
  for (const auto& v : array) out.push_back(v.toInt(-1));
  return out;
}

class CategoryList : public testing::Test {
 protected:
  // The screens have to be registered before show() builds a container, which is given only a view
  // type and gets its content screen from that.
  CategoryList() { screens::registerLibraryScreens(); }
  // The stack goes first, so that work left over from closing its screens runs here and not in the
  // next test.
  ~CategoryList() override {
    stack.reset();
    librarytest::settle();
  }

  // The library tab's top screen on `source`, shown at the root of the tab's stack.
  OvLibraryViewController* show(int64_t source, int64_t vcMode = VCModeNormal, int64_t tab = TabTypeLibrary) {
    // The container takes no source argument. The selected tab and that tab's source are written
    // to the defaults beforehand, and the list picks its source up from there.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(tab, kSelectedTabTypeKey);
    defaults.setInteger(source, selectedDeviceTypeKeyOfTabType(tab));
    auto* container = new shell::ListContainerViewController(ViewTypeLibraryView);
    container->setVcMode(vcMode);
    // The new stack is built before the assignment destroys the old one. Tests that call show()
    // again reset the stack first, or two library screens would be alive together and both hear
    // the same notifications.
    stack = std::make_unique<shell::TabContentsNavigationController>(container);
    stack->resize(390, 700);
    stack->show();
    librarytest::settle();
    auto* list = qobject_cast<OvLibraryViewController*>(container->contentVC());
    // ASSERT cannot be used in a function that returns a value, so callers may get null here and
    // check the pointer themselves where they need to.
    EXPECT_NE(list, nullptr);
    return list;
  }

  // Reads the titles from the cell data handed to the view, so they are the displayed names and
  // not the category ids.
  std::vector<std::string> titles(OvLibraryViewController& list) {
    std::vector<std::string> out;
    for (int row = 0; row < list.numberOfRows(0); ++row)
      out.push_back(list.cellData({0, row}).toMap().value("title").toString().toStdString());
    return out;
  }

  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(CategoryList, RowsBySourceOnFirstStart) {
  struct Case {
    int64_t source;
    int64_t vcMode;
    std::vector<int64_t> rows;
  };
  // The numbers are category ids in display order: 11 is Favorites, 0 playlists, 1 artists, 2
  // songs, 3 albums, 7 composers and 15 Folders. Choosing songs drops the playlist row for source
  // 1 only; source 0 keeps it. Sources 2, 3, 5 and 6 have no categories.
  const Case cases[] = {
      // Imported files: favourites first, folders last.
      {1, VCModeNormal, {11, 0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 15}},
      {0, VCModeNormal, {0, 1, 2, 3, 4, 8, 7}},
      // Choosing songs for a playlist from the imported files: no playlist row.
      {1, VCModeAddSong, {11, 1, 2, 3, 4, 5, 6, 8, 7, 10, 15}},
      {0, VCModeAddSong, {0, 1, 2, 3, 4, 8, 7}},
      {2, VCModeNormal, {}},
      {3, VCModeNormal, {}},
      {5, VCModeNormal, {}},
      {6, VCModeNormal, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source " + std::to_string(c.source) + " mode " + std::to_string(c.vcMode));
    auto* list = show(c.source, c.vcMode);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->deviceType(), c.source);
    EXPECT_EQ(list->oServiceFeaturesArray(), c.rows);
    EXPECT_EQ(list->numberOfRows(0), int(c.rows.size()));
    EXPECT_EQ(list->numberOfSections(), 1);
    // Never the empty label: an empty category list shows an empty table.
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    // The next round shows a new list, and this one must be gone before that is built.
    stack.reset();
  }
  auto* list = show(1);
  EXPECT_EQ(titles(*list).front(), "Favorites");
  EXPECT_EQ(titles(*list).back(), "Folders");
}

TEST_F(CategoryList, AStoredOrderStandsUnmergedWithTheDefaults) {
  // A stored list lacks categories the defaults have, and keeps one they do not.
  platform::Array stored{platform::Value(int64_t(3)), platform::Value(int64_t(10)), platform::Value(int64_t(0))};
  // This key holds the order for source 1 only. The screen must show exactly these three rows,
  // without filling in the other default categories.
  PreferenceManager::sharedManager().setSortedCategoryList(stored, PreferenceManager::kHighResolutionLibraryList);
  auto* list = show(1);
  EXPECT_EQ(list->oServiceFeaturesArray(), (std::vector<int64_t>{3, 10, 0}));
  // The Music folder's order is its own.
  stack.reset();
  list = show(0);
  EXPECT_EQ(list->oServiceFeaturesArray(), (std::vector<int64_t>{0, 1, 2, 3, 4, 8, 7}));
}

TEST_F(CategoryList, ReorderingStoresEveryMoveAndASourceChangeEndsItWithoutTheFinalStore) {
  auto* list = show(0);
  // Reads the preference afresh on each call. An empty result means that nothing is stored for
  // source 0.
  auto stored = [] {
    auto list = PreferenceManager::sharedManager().getSortedCategoryListForKey(PreferenceManager::kAppleMusicLibraryList);
    return list ? ints(*list) : std::vector<int64_t>{};
  };
  // Rows move only while sorting.
  EXPECT_FALSE(list->canMoveRow({0, 0}));
  // The same notification both starts and ends sorting, so each post flips the state.
  platform::NotificationCenter::defaultCenter().post("sortListItem");
  EXPECT_TRUE(list->isSortingEnable());
  ASSERT_TRUE(list->canMoveRow({0, 0}));
  EXPECT_TRUE(list->cellData({0, 0}).toMap().value("sorting").toBool());
  // The move goes through the table's model, so the path from model to list is tested too. The
  // target is the row's index after the move: taking 0 from the front of {0, 1, 2, 3, ...} and
  // putting it at index 2 gives {1, 2, 0, 3, ...}.
  list->tableView()->model()->moveRow({0, 0}, {0, 2});  // playlists below songs
  EXPECT_EQ(list->oServiceFeaturesArray(), (std::vector<int64_t>{1, 2, 0, 3, 4, 8, 7}));
  EXPECT_EQ(stored(), list->oServiceFeaturesArray());
  // Row 6 is the last of the seven and holds category 7, which moves to the front while the others
  // keep their order.
  list->tableView()->model()->moveRow({0, 6}, {0, 0});  // composers on top
  EXPECT_EQ(stored(), (std::vector<int64_t>{7, 1, 2, 0, 3, 4, 8}));

  // The sort button again ends sorting and stores the same order.
  platform::NotificationCenter::defaultCenter().post("sortListItem");
  EXPECT_FALSE(list->isSortingEnable());
  EXPECT_EQ(stored(), (std::vector<int64_t>{7, 1, 2, 0, 3, 4, 8}));

  // A source change while sorting: sorting ends, nothing more is stored, the other source's
  // rows show.
  platform::NotificationCenter::defaultCenter().post("sortListItem");
  ASSERT_TRUE(list->isSortingEnable());
  // The new source travels in the notification's user info; the defaults still name source 0 when
  // this is posted.
  platform::NotificationCenter::defaultCenter().post(upperTabChanged, nullptr,
                                                     {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(int64_t(1))}});
  librarytest::settle();
  EXPECT_FALSE(list->isSortingEnable());
  EXPECT_EQ(list->deviceType(), 1);
  EXPECT_EQ(list->oServiceFeaturesArray().front(), 11);
  // The order being sorted belonged to source 0. A store made after the switch could land under
  // source 1's key, so that key must still be empty.
  EXPECT_FALSE(PreferenceManager::sharedManager().getSortedCategoryListForKey(PreferenceManager::kHighResolutionLibraryList));
}

TEST_F(CategoryList, ASourceChangeOfAnotherTabLeavesTheListAlone) {
  auto* list = show(1);
  // The home tab is the current one: this library screen keeps its source.
  platform::UserDefaults::standard().setInteger(TabTypeHome, kSelectedTabTypeKey);
  platform::NotificationCenter::defaultCenter().post(upperTabChanged, nullptr,
                                                     {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(int64_t(0))}});
  librarytest::settle();
  EXPECT_EQ(list->deviceType(), 1);
  // Twelve rows is the full default list of source 1; source 0 would show seven.
  EXPECT_EQ(list->oServiceFeaturesArray().size(), 12u);
}

TEST_F(CategoryList, ARowOpensItsCategoryInANewContainer) {
  struct Case {
    int64_t category;
    int64_t vcMode;
    ViewType opens;
    const char* title;
    bool shuffleRow;
    // Only whether this is set matters: the check below looks for the album artist grouping and
    // compares its presence with has_value().
    std::optional<int64_t> grouping;
    bool rootFolder;
  };
  const Case cases[] = {
      {3, VCModeNormal, ViewTypeAlbumList, "Albums", false, {}, false},
      {1, VCModeNormal, ViewTypeArtist, "Artists", false, QueryItemTypeGroupingAlbumArtist, false},
      {2, VCModeNormal, ViewTypeMusicList, "Songs", true, {}, false},
      {15, VCModeNormal, ViewTypeDirectory, "Folders", true, {}, true},
      // While choosing, the song and folder lists have no repeat/shuffle row.
      {2, VCModeAddSong, ViewTypeMusicList, "Songs", false, {}, false},
      {15, VCModeAlarmSong, ViewTypeDirectory, "Folders", false, {}, true},
      {2, VCModeQuickLocation, ViewTypeMusicList, "Songs", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("category " + std::to_string(c.category) + " mode " + std::to_string(c.vcMode));
    auto* list = show(1, c.vcMode);
    std::vector<platform::Dictionary> tabChanges;
    // Watching starts after show(), so posts made while the screen was being built are not counted
    // and the single change expected below comes from the tap.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        BottomTabChanged, list, [&](const platform::Notification& n) { tabChanges.push_back(n.userInfo); });
    const auto& rows = list->oServiceFeaturesArray();
    // The row is looked up because its index depends on the mode: songs (2) stand at row 3 in
    // normal mode, but at row 2 while choosing songs, where the playlist row is missing.
    const int row = int(std::find(rows.begin(), rows.end(), c.category) - rows.begin());
    // A category that is not listed gives an index equal to the size, and the test stops here
    // instead of tapping a row that does not exist.
    ASSERT_LT(size_t(row), rows.size());
    list->didSelectRow({0, row});
    librarytest::settle();
    // If the tap pushed nothing, this is still the root container, and the view type check below
    // fails.
    auto* opened = dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->viewType(), c.opens);
    EXPECT_EQ(opened->headerTitle().toStdString(), c.title);
    EXPECT_EQ(opened->deviceType(), 1);
    EXPECT_EQ(opened->vcMode(), c.vcMode);
    EXPECT_EQ(opened->showSuffleCell(), c.shuffleRow);
    ASSERT_NE(opened->filter(), nullptr);
    auto folder = opened->filter()->queryItemOfQueryType(QueryItemTypeDirectory);
    EXPECT_EQ(folder != nullptr, c.rootFolder);
    if (folder) {
      // The folder list starts at the top of the tree, given as a path filter of "/".
      EXPECT_EQ(folder->value().toString(), "/");
    }
    EXPECT_EQ(opened->filter()->queryItemOfQueryType(QueryItemTypeGroupingAlbumArtist) != nullptr, c.grouping.has_value());
    // The now-playing breadcrumb reads the last category per source by its English name.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("High Resolution"), c.title);
    ASSERT_EQ(tabChanges.size(), 1u);
    EXPECT_EQ(tabChanges[0][ChangeTabUserInfoKey].toInt(-1), TabTypeLibrary);
    stack.reset();
  }
}

TEST_F(CategoryList, RecordingAQuickFunctionLocationAddsTheTabAndTheCategoryAsSteps) {
  shell::InMemoryQuickFunctionStore store;
  auto editing = std::make_shared<shell::InMemoryQuickFunction>();
  store.editing = editing;
  // The store is a local variable installed by address, so it has to be uninstalled before this
  // test returns.
  shell::QuickFunctionStore::install(&store);
  auto* list = show(0, VCModeQuickLocation);
  const auto& rows = list->oServiceFeaturesArray();
  list->didSelectRow({0, int(std::find(rows.begin(), rows.end(), 3) - rows.begin())});
  librarytest::settle();
  // The path holds string table keys, not translated text, so the expected values do not depend on
  // the language.
  EXPECT_EQ(editing->displayPath, (std::vector<std::string>{"IDS_TABTITLE_LIBRARY", "IDS_TABTITLE_ALBUM"}));
  ASSERT_EQ(editing->locations.size(), 1u);
  // One step records both ends: the screen the tap happened on and the screen it leads to. A
  // category row stands for no song or album, so no media item goes with it.
  EXPECT_EQ(editing->locations[0].viewType, ViewTypeLibraryView);
  EXPECT_EQ(editing->locations[0].nextViewType, ViewTypeAlbumList);
  EXPECT_FALSE(editing->locations[0].hasMediaItem);
  // The screen is closed while the store is still installed, so nothing it does on closing finds
  // the store gone.
  stack.reset();
  shell::QuickFunctionStore::install(nullptr);
}

TEST_F(CategoryList, AStoredLocationRebuildsTheCategoryContainerWithoutPushingIt) {
  auto* list = show(1);
  // The caller owns the returned container, because it is never handed to the stack; the
  // unique_ptr frees it.
  std::unique_ptr<shell::ListContainerViewController> rebuilt(list->nextListContainerVCWithViewType(ViewTypeDirectory, nullptr));
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->viewType(), ViewTypeDirectory);
  EXPECT_EQ(rebuilt->headerTitle().toStdString(), "Folders");
  EXPECT_TRUE(rebuilt->showSuffleCell());
  EXPECT_NE(rebuilt->filter()->queryItemOfQueryType(QueryItemTypeDirectory), nullptr);
  // Only the root screen is there: rebuilding must not navigate.
  EXPECT_EQ(stack->screens().size(), 1u);
}

// ---- Tab editor -------------------------------------------------------------------------------

class TabEditor : public CategoryList {};

TEST_F(TabEditor, AllThreeTabsChosenCanBeSavedInTheOrderChosen) {
  // show() builds only the library view, so the editor's container and stack are set up by hand
  // here.
  auto* container = new shell::ListContainerViewController(ViewTypeEditTab);
  stack = std::make_unique<shell::TabContentsNavigationController>(container);
  stack->resize(390, 700);
  stack->show();
  // The appearance calls are made directly, so the editor has been through a full appearance
  // before its state is read.
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  librarytest::settle();
  auto* editor = qobject_cast<screens::OvEditTabViewController*>(container->contentVC());
  ASSERT_NE(editor, nullptr);
  // Gives one number for each row: 0 for a tab that is not chosen, otherwise its place in the
  // order of choosing, counted from 1.
  auto checkIndexes = [&] {
    std::vector<uint64_t> out;
    for (int row = 0; row < editor->numberOfRows(0); ++row)
      out.push_back(editor->cellData({0, row}).toMap().value("checkIndex").toULongLong());
    return out;
  };
  // The button is looked up by its text on each use and no pointer is kept, since the bar's
  // actions may be replaced when the selection changes. Null means there is no Done button.
  auto completion = [&]() -> QAction* {
    for (QAction* action : container->navigationItem().rightActions)
      if (action->text() == "Done") return action;
    return nullptr;
  };
  // Only three tab types exist: the limit is three, and they start chosen.
  EXPECT_EQ(screens::OvEditTabViewController::selectionLimit(false), 3u);
  EXPECT_EQ(screens::OvEditTabViewController::selectionLimit(true), 3u);
  EXPECT_EQ(editor->dataSource(), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(checkIndexes(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_TRUE(editor->selected());
  ASSERT_NE(completion(), nullptr);
  EXPECT_TRUE(completion()->isEnabled());

  // Taking the home tab out renumbers the others and disables the completion; its row looks
  // disabled.
  editor->didSelectRow({0, 0});
  librarytest::settle();
  // Home held place 1. With it gone its row shows 0, and the other two move up from 2 and 3 to 1
  // and 2.
  EXPECT_EQ(checkIndexes(), (std::vector<uint64_t>{0, 1, 2}));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(editor->cellData({0, row}).toMap().value("enabled").toBool(), row > 0) << row;
  // selected() is true only with all three tabs chosen; two are not enough to finish.
  EXPECT_FALSE(editor->selected());
  ASSERT_NE(completion(), nullptr);
  EXPECT_FALSE(completion()->isEnabled());
  // Choosing it again puts it last.
  editor->didSelectRow({0, 0});
  librarytest::settle();
  // The numbers go by row while selectedTabs() goes by choice: {3, 1, 2} says that home, in row 0,
  // is third, which is the same state as the tab order {1, 2, 0}.
  EXPECT_EQ(checkIndexes(), (std::vector<uint64_t>{3, 1, 2}));
  EXPECT_EQ(editor->selectedTabs(), (std::vector<int64_t>{1, 2, 0}));
  ASSERT_NE(completion(), nullptr);
  EXPECT_TRUE(completion()->isEnabled());

  completion()->trigger();
  librarytest::settle();
  // The saved list keeps the order of choosing, not the row order {0, 1, 2}.
  EXPECT_EQ(PreferenceManager::sharedManager().visibleTabTypes(), (std::vector<int64_t>{1, 2, 0}));
}

}  // namespace
