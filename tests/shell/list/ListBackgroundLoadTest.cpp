// A list screen whose query loads on a worker: what shows while the load is on its way, which
// of several loads wins, and a screen gone before its load is in. The worker is a queue of
// tasks the test runs itself, in the order it chooses.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <functional>
#include <utility>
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

// A query whose load honours the row limit as the library's song lists do: the first rows and
// the sections over them, cut where the page ends.
class PagedQuery : public SectionedQuery {
 public:
  void fill(int sectionCount, int perSection) {
    initialize();
    auto letters = SectionedQuery::letters(sectionCount, perSection);
    items = letters->items;
    sections = letters->sections;
    const uint64_t limit = rowLimit();
    if (limit == 0 || items.size() < limit) return;
    items.resize(limit);
    std::erase_if(sections, [&](const Section& s) { return s.range.location >= limit; });
    if (!sections.empty())
      sections.back().range.length = std::min(sections.back().range.length, limit - sections.back().range.location);
    setCutShort(true);
  }
};

// A song list of `sectionsToLoad` sections of `perSection` rows, loaded a first page first.
class PagedList : public LoadedList {
 public:
  int perSection = 10;
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return std::make_unique<PagedQuery>(); }
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override {
    return [sections = sectionsToLoad, per = perSection](BaseMediaQuery& query) {
      static_cast<PagedQuery&>(query).fill(sections, per);
    };
  }
};

class BackgroundLoad : public testing::Test {
 protected:
  BackgroundLoad() {
    shell::installListLoadExecutor([this](std::function<void()> task) { tasks.push_back(std::move(task)); });
  }
  ~BackgroundLoad() override {
    stack.reset();
    // Loads still queued finish after their screen (a task may queue the next).
    for (size_t i = 0; i < tasks.size(); ++i) std::exchange(tasks[i], [] {})();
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
  // A new paged list, shown, with its first load queued.
  void showPaged(int sections, int perSection) {
    auto* paged = new PagedList;
    paged->sectionsToLoad = sections;
    paged->perSection = perSection;
    list = paged;
    list->setDeviceType(1);
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->resize(360, 600);
    stack->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    shelltest::drain();
  }
  std::vector<std::string> rowsShown() {
    std::vector<std::string> out;
    for (int s = 1; s < list->numberOfSections(); ++s) {
      std::string section = list->headerTitle(s).toStdString() + ":";
      for (int r = 0; r < list->numberOfRows(s); ++r)
        section += " " + list->mediaItemAtIndexPath({s, r})->title().value_or("");
      out.push_back(section);
    }
    return out;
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

TEST_F(BackgroundLoad, AFirstPageShowsBeforeTheWholeListAndIsItsBeginning) {
  showPaged(26, 10);  // 260 rows, more than a page
  ASSERT_EQ(tasks.size(), 1u);
  finish(0);
  ASSERT_TRUE(list->isShowingFirstPage());
  EXPECT_TRUE(list->isLoadingDataSource());
  const auto page = rowsShown();
  const uint64_t pageRows = list->query()->mediaItemCount();
  EXPECT_GE(pageRows, shell::OvTableViewController::kMinFirstPageRows);
  EXPECT_LT(pageRows, 260u);
  EXPECT_EQ(list->tableView()->view()->verticalScrollBar()->value(), 34) << "the search row scrolled away at once";

  ASSERT_EQ(tasks.size(), 2u) << "the whole query follows";
  finish(1);
  EXPECT_FALSE(list->isShowingFirstPage());
  EXPECT_FALSE(list->isLoadingDataSource());
  EXPECT_EQ(list->query()->mediaItemCount(), 260u);
  const auto whole = rowsShown();
  ASSERT_EQ(whole.size(), 26u);
  // Every section of the page is the whole list's, the last one cut where the page ends.
  ASSERT_FALSE(page.empty());
  for (size_t s = 0; s + 1 < page.size(); ++s) EXPECT_EQ(page[s], whole[s]);
  EXPECT_EQ(whole[page.size() - 1].rfind(page.back(), 0), 0u) << page.back();
}

TEST_F(BackgroundLoad, AListThatFitsItsFirstPageLoadsOnce) {
  showPaged(3, 2);
  finish(0);
  EXPECT_FALSE(list->isShowingFirstPage());
  EXPECT_FALSE(list->isLoadingDataSource());
  EXPECT_EQ(list->numberOfSections(), 1 + 3);
  EXPECT_EQ(tasks.size(), 1u) << "no second query";
}

TEST_F(BackgroundLoad, TheWholeListKeepsTheReadersPlaceWithinTheFirstPage) {
  showPaged(26, 10);
  finish(0);
  QScrollBar* bar = list->tableView()->view()->verticalScrollBar();
  const int place = std::min(bar->maximum(), 300);
  ASSERT_GT(place, 34);
  bar->setValue(place);
  finish(1);
  EXPECT_EQ(bar->value(), place);
  EXPECT_GT(bar->maximum(), place);
}

TEST_F(BackgroundLoad, ANewerLoadDropsAnOlderOnesPageAndWholeQuery) {
  showPaged(26, 10);
  finish(0);
  finish(1);
  // Two reloads: the first one's page is in after the second was asked for.
  list->sectionsToLoad = 20;
  list->setFilter(nullptr);
  list->sectionsToLoad = 22;
  list->setFilter(nullptr);
  ASSERT_EQ(tasks.size(), 4u);
  finish(2);
  EXPECT_EQ(tasks.size(), 4u) << "the older load's whole query is never queued";
  EXPECT_EQ(list->query()->mediaItemCount(), 260u) << "nor its page shown";
  finish(3);
  ASSERT_EQ(tasks.size(), 5u);
  EXPECT_TRUE(list->isShowingFirstPage());
  finish(4);
  EXPECT_EQ(list->query()->mediaItemCount(), 220u);
  EXPECT_EQ(list->numberOfSections(), 1 + 22);
}

TEST_F(BackgroundLoad, APageDoesNotReplaceRowsTheReaderScrolledPast) {
  showPaged(26, 10);
  finish(0);
  finish(1);
  QScrollBar* bar = list->tableView()->view()->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);  // far beyond a first page
  const int place = bar->value();
  static_cast<PagedList*>(list)->perSection = 11;
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  shelltest::drain();
  finish(2);
  EXPECT_EQ(list->query()->mediaItemCount(), 260u) << "the old rows stay meanwhile";
  EXPECT_EQ(bar->value(), place);
  finish(3);
  EXPECT_EQ(list->query()->mediaItemCount(), 286u);
  EXPECT_EQ(bar->value(), place);
}

TEST_F(BackgroundLoad, AScreenGoneBeforeItsLoadIsInIsLeftAlone) {
  show();
  stack.reset();  // deletes the list
  shelltest::drain();
  finish(0);  // under the address sanitizer a touch of the deleted screen fails here
  SUCCEED();
}

}  // namespace
