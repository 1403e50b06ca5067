// OvTableViewController: the list's load, its first page shown first, the whole list after it
// and its rows added a batch at a time.
#include "shell/list/OvTableViewController.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <algorithm>
#include <iterator>
#include <utility>

#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaQuery.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "ui/table/SectionIndexBar.h"
#include "ui/table/TableView.h"

namespace shell {

namespace {

ListLoadExecutor& installedLoadExecutor() {
  static ListLoadExecutor executor;
  return executor;
}

ListLoadExecutor listLoadExecutor() {
  if (installedLoadExecutor()) return installedLoadExecutor();
  return [](std::function<void()> task) { platform::DispatchQueue::globalAsync(std::move(task)); };
}

}  // namespace

void installListLoadExecutor(ListLoadExecutor executor) { installedLoadExecutor() = std::move(executor); }

void OvTableViewController::loadDataSource() { loadDataSource(backgroundQueryLoad()); }

void OvTableViewController::loadDataSource(std::function<void(BaseMediaQuery&)> load) {
  std::shared_ptr<BaseMediaQuery> page = load ? createMediaQuery() : nullptr;
  if (!page) {
    // Loaded here and now: a load still on its way is of no use any more.
    latestLoad_->store(++loadGeneration_);
    loading_ = false;
    showingFirstPage_ = false;
    appending_ = false;
    updateDataSource();
    return;
  }
  std::shared_ptr<BaseMediaQuery> whole = createMediaQuery();
  const uint64_t generation = ++loadGeneration_;
  latestLoad_->store(generation);
  loading_ = true;
  page->setRowLimit(firstPageRowCount());
  // The rows about the reader's place, read with a whole list laid out before its rows so that
  // a list replaced in place shows them at once.
  const std::pair<uint64_t, uint64_t> place = readerPlaceItems();
  std::weak_ptr<int> alive = alive_;
  auto latest = latestLoad_;
  auto executor = listLoadExecutor();
  // The first rows are read and shown first; the whole query follows as a load of its own, so
  // that a newer load asked for meanwhile spares the worker the long one.
  executor([this, page, whole, load, generation, alive, latest, executor, place] {
    load(*page);
    const bool more = page->isCutShort() && whole;
    platform::MainQueue::async([this, page, generation, alive, more] {
      if (alive.expired() || generation != loadGeneration_) return;
      publishLoad(page, !more, generation);
    });
    if (!more || latest->load() != generation) return;
    executor([this, whole, load, generation, alive, latest, place] {
      if (latest->load() != generation) return;
      load(*whole);
      whole->readRows(place.first, place.second);
      // Not handed on yet: the reader is made here, and reads on after the list is shown.
      const auto readRest = whole->unreadRowsReader();
      platform::MainQueue::async([this, whole, generation, alive] {
        if (alive.expired() || generation != loadGeneration_) return;
        publishLoad(whole, true, generation);
      });
      if (!readRest || latest->load() != generation) return;
      std::shared_ptr<DatabaseRows> rows;
      {
        // On side connections, outside the lock the next list's load and the main thread take,
        // and given up as soon as the list is gone or loads anew.
        const DatabaseManager::SideReadScope reads(
            [alive, latest, generation] { return alive.expired() || latest->load() != generation; });
        rows = std::make_shared<DatabaseRows>(readRest());
      }
      if (rows->empty() || latest->load() != generation) return;
      platform::MainQueue::async([this, whole, rows, alive] {
        whole->adoptReadRows(std::move(*rows));
        if (!alive.expired() && query_ == whole) table_->view()->viewport()->update();
      });
    });
  });
}

std::pair<uint64_t, uint64_t> OvTableViewController::readerPlaceItems() const {
  if (!viewLoaded_ || !table_) return {0, 0};
  // Item rows are a row high and a header at most one lies above each section: the item at the
  // top is at most this far down, and no more than a header per section above it. A screen
  // more on either side covers it.
  const QAbstractItemView* view = table_->view();
  const double row = std::max(1.0, heightForRowAtIndexPath({}));
  const auto top = uint64_t(std::max(0, view->verticalScrollBar()->value()) / row);
  const auto screen = uint64_t(std::max(1, view->viewport()->height()) / row) + 1;
  const uint64_t above = screen + uint64_t(shape_.sections.size()) + 1;
  return {top > above ? top - above : 0, top + 2 * screen};
}

OvTableViewController::ItemList OvTableViewController::wholeListMediaItems() {
  if (!query_) return {};
  ItemList items = query_->allMediaItems();
  if (!showingFirstPage_) return items;
  const auto load = backgroundQueryLoad();
  std::shared_ptr<BaseMediaQuery> whole = load ? createMediaQuery() : nullptr;
  if (!whole) return items;
  // The page is the whole list's first rows, in its order.
  load(*whole);
  ItemList all = whole->allMediaItems();
  if (all.size() > items.size()) items.insert(items.end(), std::make_move_iterator(all.begin() + ptrdiff_t(items.size())), std::make_move_iterator(all.end()));
  return items;
}

uint64_t OvTableViewController::firstPageRowCount() const {
  // Two screens' worth, so a first scroll still finds rows.
  const double row = std::max(1.0, heightForRowAtIndexPath({}));
  const double screen = std::max(tableViewHeight_, double(height()));
  return std::max<uint64_t>(kMinFirstPageRows, uint64_t(2 * screen / row) + 1);
}

void OvTableViewController::publishLoad(const std::shared_ptr<BaseMediaQuery>& loaded, bool complete,
                                        uint64_t generation) {
  if (!complete && viewLoaded_ && !loaded->isCutShort()) complete = true;
  if (complete && viewLoaded_) {
    publishWhole(loaded, generation);
    return;
  }
  if (!complete && viewLoaded_ && query_ && query_->mediaItemCount() > 0) {
    // Rows of an earlier load are on screen: the page replaces them only if the reader's place
    // lies within it, else the old rows stay until the whole list keeps the place.
    const QScrollBar* bar = table_->view()->verticalScrollBar();
    const double pageHeight = double(loaded->mediaItemCount()) * heightForRowAtIndexPath({});
    if (bar->value() + table_->view()->viewport()->height() > pageHeight) return;
  }
  query_ = loaded;
  loading_ = !complete;
  showingFirstPage_ = !complete;
  appending_ = false;
  pageGeneration_ = complete ? 0 : generation;
  reloadNow();
}

void OvTableViewController::publishWhole(const std::shared_ptr<BaseMediaQuery>& loaded, uint64_t generation) {
  const listlayout::QueryShape whole = listlayout::shapeOf(loaded.get());
  const bool grows = showingFirstPage_ && pageGeneration_ == generation && query_ &&
                     listlayout::prefixOf(whole, query_->mediaItemCount()) == listlayout::shapeOf(query_.get());
  uint64_t shown = whole.itemCount;
  if (grows) {
    // The page shown is the whole list's beginning: its rows stay, the rest is added to them.
    shown = query_->mediaItemCount();
  } else if (whole.itemCount > kAppendBatchRows) {
    // A list replaced at once shows the rows down to the reader's place and a screen more
    // (every row at least a row high bounds how many that takes), the rest added after.
    const QAbstractItemView* view = table_->view();
    const double row = std::max(1.0, heightForRowAtIndexPath({}));
    const double reach = double(view->verticalScrollBar()->value()) + 2.0 * double(view->viewport()->height());
    shown = std::clamp<uint64_t>(uint64_t(reach / row) + 1, firstPageRowCount(), whole.itemCount);
  }
  // The page's rows are this load's own: the whole list shows them rather than stand-ins.
  if (grows) loaded->takeReadRows(*query_);
  query_ = loaded;
  fullShape_ = whole;
  shownItems_ = shown;
  appending_ = shown < whole.itemCount;
  loading_ = appending_;
  showingFirstPage_ = false;
  pageGeneration_ = 0;
  if (grows) {
    // The counts are the page's: only the rows' items changed, for equal ones.
    shape_ = listlayout::prefixOf(fullShape_, shownItems_);
    table_->view()->viewport()->update();
  } else {
    reloadNow();
  }
  if (appending_) appendLater(generation);
}

void OvTableViewController::appendLater(uint64_t generation) {
  std::weak_ptr<int> alive = alive_;
  // One batch per turn of the main queue, so the window paints and answers in between.
  platform::MainQueue::async([this, alive, generation] {
    if (alive.expired() || generation != loadGeneration_ || !appending_) return;
    appendBatch();
    if (appending_) appendLater(generation);
  });
}

void OvTableViewController::appendBatch() {
  const uint64_t target = std::min(fullShape_.itemCount, shownItems_ + kAppendBatchRows);
  const int offset = optionSection().offset();
  ui::TableModel* model = table_->model();
  const auto showUpTo = [this](uint64_t items) {
    shownItems_ = items;
    shape_ = listlayout::prefixOf(fullShape_, items);
  };
  if (fullShape_.sections.empty() || shape_.sections.empty()) {
    if (!fullShape_.sections.empty()) {
      // No section shown yet to grow: the table takes them in one reload.
      showUpTo(target);
      table_->reloadData();
    } else {
      model->appendRows(offset, int(shownItems_), int(target) - 1, [&] { showUpTo(target); });
    }
  } else {
    // First the last section shown grows, then the sections after it come.
    const size_t last = shape_.sections.size() - 1;
    const auto& full = fullShape_.sections[last];
    const uint64_t lastEnd = full.exists ? full.location + full.length : shownItems_;
    const uint64_t grown = std::min(target, std::max(lastEnd, shownItems_));
    if (grown > shownItems_) {
      const int rows = numberOfRows(int(last) + offset);
      const auto next = listlayout::prefixOf(fullShape_, grown);
      model->appendRows(int(last) + offset, rows, int(next.sections[last].length) - 1, [&] { showUpTo(grown); });
    }
    const size_t sections = shape_.sections.size();
    const auto next = listlayout::prefixOf(fullShape_, target);
    model->appendSections(int(sections) + offset, int(next.sections.size()) + offset - 1, [&] { showUpTo(target); });
    if (next.sections.size() > sections) table_->indexBar()->setTitles(sectionIndexTitles());
  }
  if (shownItems_ >= fullShape_.itemCount) {
    appending_ = false;
    loading_ = false;
  }
}

}  // namespace shell
