// A list screen whose query loads on a worker: what shows while the load is on its way, which
// of several loads wins, a long list's rest added in batches, one load per appearance, and a
// screen gone before its load is in. The worker is a queue of tasks the test runs itself, in
// the order it chooses; the main queue runs a turn at a time where batches are watched.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <functional>
#include <utility>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableModel.h"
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
  // No sections (sectionCount 0): `perSection` items in one plain list.
  void fill(int sectionCount, int perSection) {
    initialize();
    auto letters = sectionCount > 0 ? SectionedQuery::letters(sectionCount, perSection)
                                    : SectionedQuery::plain(perSection);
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
  // Runs one turn of the main queue, as the app's pump does between frames.
  void turn() { platform::RunLoop::main().performDueTasks(); }
  // Runs the queued load `i` on "the worker" only; its result waits on the main queue.
  void runLoad(size_t i) { std::exchange(tasks.at(i), [] {})(); }
  int tableRows() {
    const ui::TableModel* model = list->tableView()->model();
    int rows = 0;
    for (int s = 1; s < model->rowCount(); ++s) rows += model->rowCount(model->headerIndex(s));
    return rows;
  }
  std::vector<std::string> rowsShown() {
    std::vector<std::string> out;
    for (int s = 1; s < list->numberOfSections(); ++s) {
      std::string section = list->headerTitle(s).toStdString() + ":";
      for (int r = 0; r < list->numberOfRows(s); ++r)
        section.append(" ").append(list->mediaItemAtIndexPath({s, r})->title().value_or(""));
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

TEST_F(BackgroundLoad, TheRestOfALongListArrivesInBatchesWithoutAResetAndEndsAsTheWholeList) {
  constexpr uint64_t kBatch = shell::OvTableViewController::kAppendBatchRows;
  struct Case {
    const char* name;
    int sections, perSection;
  };
  for (const Case& c : {Case{"sectioned", 26, 400}, Case{"plain", 0, 10000}}) {
    SCOPED_TRACE(c.name);
    tasks.clear();
    showPaged(c.sections, c.perSection);
    const uint64_t total = uint64_t(std::max(1, c.sections)) * uint64_t(c.perSection);
    ASSERT_GT(total, 2 * kBatch);
    finish(0);
    ASSERT_TRUE(list->isShowingFirstPage());
    const int pageRows = tableRows();
    int resets = 0;
    QObject::connect(list->tableView()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    runLoad(1);
    turn();  // the whole query is in: the page's rows stay, nothing more yet
    EXPECT_TRUE(list->isAppendingRows());
    EXPECT_TRUE(list->isLoadingDataSource());
    EXPECT_FALSE(list->isShowingFirstPage());
    EXPECT_EQ(tableRows(), pageRows);
    int batches = 0;
    for (int before = tableRows(); list->isAppendingRows(); before = tableRows()) {
      turn();
      ++batches;
      EXPECT_GT(tableRows(), before);
      EXPECT_LE(uint64_t(tableRows() - before), kBatch);
      ASSERT_LT(batches, 100) << "batches never end";
    }
    EXPECT_GE(batches, 2);
    EXPECT_EQ(resets, 0) << "rows added, never the table reset";
    EXPECT_FALSE(list->isLoadingDataSource());
    EXPECT_EQ(uint64_t(tableRows()), total);

    // The rows and their places are those of the same list shown at once.
    const auto batched = rowsShown();
    const int64_t batchedHeight = list->tableView()->view()->geometry().totalHeight();
    list->tableView()->view()->relayout();
    EXPECT_EQ(list->tableView()->view()->geometry().totalHeight(), batchedHeight);
    auto whole = std::make_unique<PagedQuery>();
    whole->fill(c.sections, c.perSection);
    std::vector<std::string> titles;
    for (int s = 1; s < list->numberOfSections(); ++s)
      for (int r = 0; r < list->numberOfRows(s); ++r)
        titles.push_back(list->mediaItemAtIndexPath({s, r})->title().value_or(""));
    ASSERT_EQ(titles.size(), whole->items.size());
    for (size_t i = 0; i < titles.size(); ++i) ASSERT_EQ(titles[i], whole->items[i]->title().value_or("")) << i;
    if (c.sections > 0) {
      ASSERT_EQ(batched.size(), size_t(c.sections));
      for (size_t s = 0; s < batched.size(); ++s) EXPECT_EQ(batched[s].substr(0, batched[s].find(':')), *whole->sections[s].title);
    }
  }
}

TEST_F(BackgroundLoad, ThePlaceAndTheSelectionStayWhileBatchesLand) {
  showPaged(26, 400);
  finish(0);
  QAbstractItemView* view = list->tableView()->view();
  QScrollBar* bar = view->verticalScrollBar();
  const int place = std::min(bar->maximum(), 500);
  ASSERT_GT(place, 34);
  bar->setValue(place);
  const QModelIndex row = list->tableView()->model()->indexFor({1, 3});
  view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
  const std::string selected = list->mediaItemAtIndexPath({1, 3})->title().value_or("");

  runLoad(1);
  for (int turns = 0; turns < 100 && (turns == 0 || list->isAppendingRows()); ++turns) {
    turn();
    EXPECT_EQ(bar->value(), place);
    const auto chosen = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(ui::TableModel::pathOf(chosen.front()), (ui::IndexPath{1, 3}));
  }
  EXPECT_FALSE(list->isAppendingRows());
  EXPECT_EQ(list->mediaItemAtIndexPath({1, 3})->title().value_or(""), selected);
  EXPECT_GT(bar->maximum(), 100000);
}

TEST_F(BackgroundLoad, AListReplacedWhileScrolledDeepKeepsThePlaceAndAddsTheRestAfter) {
  showPaged(26, 400);
  finish(0);
  finish(1);
  ASSERT_FALSE(list->isLoadingDataSource());
  QScrollBar* bar = list->tableView()->view()->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  const int place = bar->value();
  static_cast<PagedList*>(list)->perSection = 401;
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  shelltest::drain();
  runLoad(2);  // its page, not shown: the reader is far past it
  turn();
  runLoad(3);
  turn();
  EXPECT_TRUE(list->isAppendingRows());
  EXPECT_EQ(bar->value(), place);
  EXPECT_LT(tableRows(), 26 * 401);
  for (int turns = 0; turns < 100 && list->isAppendingRows(); ++turns) turn();
  EXPECT_EQ(tableRows(), 26 * 401);
  EXPECT_EQ(bar->value(), place);
}

TEST_F(BackgroundLoad, AListLoadsOncePerAppearance) {
  // A list that loads on every appearance, as the library's lists do.
  class EveryAppearance : public PagedList {
    bool isNeedUpdateDataSourceWhenDisplay() const override { return true; }
  };
  auto* paged = new EveryAppearance;
  paged->sectionsToLoad = 26;
  list = paged;
  list->setDeviceType(1);
  stack = std::make_unique<shell::TabContentsNavigationController>(list);
  stack->resize(360, 600);
  stack->show();
  list->beginAppearanceTransition(true, false);
  list->endAppearanceTransition();
  shelltest::drain();
  EXPECT_EQ(tasks.size(), 1u) << "the first appearance asks for one load";
  finish(0);
  finish(1);
  list->beginAppearanceTransition(false, false);
  list->endAppearanceTransition();
  list->beginAppearanceTransition(true, false);
  list->endAppearanceTransition();
  shelltest::drain();
  EXPECT_EQ(tasks.size(), 3u) << "and each later one, one more";
}

TEST_F(BackgroundLoad, AScreenGoneBeforeItsLoadIsInIsLeftAlone) {
  show();
  stack.reset();  // deletes the list
  shelltest::drain();
  finish(0);  // under the address sanitizer a touch of the deleted screen fails here
  SUCCEED();
}

}  // namespace
