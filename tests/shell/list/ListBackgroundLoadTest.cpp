// A list screen whose query loads on a worker: what shows while the load is on its way, which
// of several loads wins, and a screen gone before its load is in. The worker is a queue of
// tasks the test runs itself, in the order it chooses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <functional>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/TableView.h"

using listtest::SectionedQuery;

namespace {

// A song list whose load fills a new query with `sectionsToLoad` sections of two rows, the
// count read when the load is asked for.
class LoadedList : public shell::OvTableViewController {
 public:
  int sectionsToLoad = 3;
  int mainThreadLoads = 0;
  bool background = true;

  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return std::make_unique<SectionedQuery>(); }
  void updateDataSource() override { ++mainThreadLoads; }
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override {
    if (!background) return {};
    return [sections = sectionsToLoad](BaseMediaQuery& query) {
      auto& loaded = static_cast<SectionedQuery&>(query);
      auto letters = SectionedQuery::letters(sections, 2);
      loaded.items = letters->items;
      loaded.sections = letters->sections;
    };
  }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  bool isShowSectionHeader() const override { return true; }
  void updateCell(QVariant& cell, ui::IndexPath, const Item& mediaItem) override {
    cell = QString::fromStdString(mediaItem ? mediaItem->title().value_or("") : "?");
  }
};

class BackgroundLoad : public testing::Test {
 protected:
  BackgroundLoad() {
    shell::installListLoadExecutor([this](std::function<void()> task) { tasks.push_back(std::move(task)); });
  }
  ~BackgroundLoad() override {
    stack.reset();
    for (auto& task : tasks) task();  // loads still queued finish after their screen
    shelltest::drain();
    shell::installListLoadExecutor({});
  }

  // A new list loading `sections` sections, shown at the root of a tab stack (the one shown
  // before goes with its stack).
  void show(int sections = 10) {
    list = new LoadedList;
    list->sectionsToLoad = sections;
    list->setDeviceType(1);
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->resize(360, 600);
    stack->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    shelltest::drain();
  }
  // Runs the queued load `i` on "the worker", then the main queue.
  void finish(size_t i) {
    auto task = std::move(tasks.at(i));
    tasks.at(i) = [] {};
    task();
    shelltest::drain();
  }
  std::string firstTitle() { return list->mediaItemAtIndexPath({1, 0})->title().value_or(""); }

  std::vector<std::function<void()>> tasks;
  LoadedList* list = nullptr;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(BackgroundLoad, TheListShowsItsOptionRowsButNoEmptyLabelUntilTheRowsAreIn) {
  show(10);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(list->mainThreadLoads, 0);
  EXPECT_TRUE(list->isLoadingDataSource());
  EXPECT_TRUE(list->tableView()->isVisible());
  EXPECT_FALSE(list->emptyLabel()->isVisible()) << "not known to be empty yet";
  EXPECT_EQ(list->numberOfRows(1), 0);
  EXPECT_EQ(list->tableView()->view()->verticalScrollBar()->value(), 0);

  finish(0);
  EXPECT_FALSE(list->isLoadingDataSource());
  EXPECT_EQ(list->numberOfSections(), 1 + 10);
  EXPECT_EQ(list->headerTitle(3), "C");
  EXPECT_EQ(firstTitle(), "A0");
  EXPECT_EQ(list->tableView()->view()->verticalScrollBar()->value(), 34) << "the search row scrolled away";

  // A load that finds nothing shows the empty label.
  list->sectionsToLoad = 0;
  list->setFilter(nullptr);
  finish(1);
  EXPECT_TRUE(list->emptyLabel()->isVisible());
  EXPECT_FALSE(list->tableView()->isVisible());
}

TEST_F(BackgroundLoad, TheNewestLoadWinsWhicheverFinishesFirst) {
  for (bool newestFirst : {false, true}) {
    SCOPED_TRACE(newestFirst ? "newest first" : "oldest first");
    show(3);
    finish(tasks.size() - 1);
    const size_t older = tasks.size();
    list->sectionsToLoad = 5;
    list->setFilter(nullptr);
    list->sectionsToLoad = 7;
    list->setFilter(nullptr);
    ASSERT_EQ(tasks.size(), older + 2);
    // Meanwhile the rows shown, and what a tap on them finds, are those of the load before.
    EXPECT_EQ(list->numberOfSections(), 1 + 3);
    EXPECT_EQ(firstTitle(), "A0");

    finish(newestFirst ? older + 1 : older);
    finish(newestFirst ? older : older + 1);
    EXPECT_FALSE(list->isLoadingDataSource());
    EXPECT_EQ(list->numberOfSections(), 1 + 7);
    EXPECT_EQ(list->headerTitle(7), "G");
    EXPECT_EQ(list->tableView()->model()->rowCount(), 1 + 7) << "the table reloaded with them";
  }
}

TEST_F(BackgroundLoad, ALoadOnTheMainThreadDropsTheOneOnItsWay) {
  show(3);
  finish(0);
  list->sectionsToLoad = 5;
  list->setFilter(nullptr);
  list->background = false;
  list->setFilter(nullptr);
  EXPECT_EQ(list->mainThreadLoads, 1);
  EXPECT_FALSE(list->isLoadingDataSource());
  finish(1);
  EXPECT_EQ(list->numberOfSections(), 1 + 3) << "the dropped load's rows never show";
}

TEST_F(BackgroundLoad, ALibraryUpdateReloadsWhenItsLoadIsInAndKeepsThePlace) {
  show(20);
  finish(0);
  QScrollBar* bar = list->tableView()->view()->verticalScrollBar();
  bar->setValue(400);
  list->sectionsToLoad = 21;
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  shelltest::drain();
  EXPECT_EQ(list->numberOfSections(), 1 + 20);
  finish(1);
  EXPECT_EQ(list->numberOfSections(), 1 + 21);
  EXPECT_EQ(bar->value(), 400);
}

TEST_F(BackgroundLoad, AScreenGoneBeforeItsLoadIsInIsLeftAlone) {
  show();
  stack.reset();  // deletes the list
  shelltest::drain();
  finish(0);  // under the address sanitizer a touch of the deleted screen fails here
  SUCCEED();
}

}  // namespace
