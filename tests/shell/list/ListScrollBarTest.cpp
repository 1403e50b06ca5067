// The list screen's scroll bar against what the list shows: a short list hides its bar, a long
// one's thumb starts at the top with the search row out of sight, and dragging the thumb down
// moves the rows up.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>

#include "shell/ShellTestSupport.h"
#include "playback/control/ControllerTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/list/ListTestSupport.h"
#include "shell/list/OvTableViewController.h"
#include "ui/ScrollBarDrag.h"
#include "ui/kit/Appearance.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

using listtest::SectionedQuery;

namespace {

class Letters : public shell::OvTableViewController {
 public:
  std::unique_ptr<SectionedQuery> nextQuery;
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override { return std::move(nextQuery); }
  void updateCell(QVariant& cell, ui::IndexPath, const Item& item) override {
    cell = QString::fromStdString(item ? item->title().value_or("") : "?");
  }
};

class ListScrollBar : public testing::Test {
 protected:
  ListScrollBar() { shell::installListPlayManager(controller.manager.get()); }
  ~ListScrollBar() override {
    stack.reset();
    shelltest::drain();
    shell::installListPlayManager(nullptr);
  }

  void show(int sections, int rows, bool shuffle, int height = 400) {
    list = new Letters;
    list->nextQuery = SectionedQuery::letters(sections, rows);
    list->setDeviceType(1);
    list->setShowShuffleCell(shuffle);
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->resize(360, height);
    stack->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    shelltest::drain();
  }
  QAbstractItemView* view() const { return list->tableView()->view(); }
  QScrollBar* bar() const { return view()->verticalScrollBar(); }
  // The first row drawn at the viewport's top.
  ui::IndexPath topRow() const {
    return ui::TableModel::pathOf(view()->indexAt(QPoint(view()->viewport()->width() / 2, 1)));
  }

  QRect thumb() const { return uitest::scrollBarThumb(bar()); }
  void dragThumb(int dy) {
    uitest::dragScrollBarThumb(bar(), dy);
    shelltest::drain();
  }

  controltest::Controller controller;
  Letters* list = nullptr;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(ListScrollBar, ShowsOnlyWhenTheRowsOverflow) {
  qApp->setStyleSheet(ui::Appearance::styleSheet());
  struct Case {
    int sections, rows;
    bool shuffle, bar;
  } cases[] = {
      {1, 3, false, false},  // the album screen: a few songs under a hidden search row
      {1, 3, true, false},
      {2, 3, true, false},
      {10, 5, false, true},
      {10, 5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sections << "x" << c.rows << (c.shuffle ? " shuffle" : ""));
    show(c.sections, c.rows, c.shuffle);
    EXPECT_EQ(bar()->isVisible(), c.bar);
    // The rows start at the top with the search row out of sight either way.
    EXPECT_EQ(bar()->value(), 34);
    // The shuffle row when there is one, else the first song.
    EXPECT_EQ(topRow().section, c.shuffle ? 0 : 1);
    EXPECT_EQ(topRow().row, c.shuffle ? 1 : 0);
    stack.reset();
    shelltest::drain();
  }
  qApp->setStyleSheet({});
}

TEST_F(ListScrollBar, ThumbStartsAtTheTopAndADragDownMovesTheRowsUp) {
  qApp->setStyleSheet(ui::Appearance::styleSheet());
  show(10, 5, true);
  ASSERT_TRUE(bar()->isVisible());
  // Only the hidden search row lies above: the thumb is within a few pixels of the top.
  EXPECT_LT(thumb().top(), bar()->height() / 20);
  const int start = bar()->value();
  dragThumb(60);
  EXPECT_GT(bar()->value(), start);
  const ui::IndexPath down = topRow();
  EXPECT_GT(down.section, 0);
  const int moved = bar()->value();
  dragThumb(-30);
  EXPECT_LT(bar()->value(), moved);
  const ui::IndexPath up = topRow();
  EXPECT_TRUE(up.section < down.section || (up.section == down.section && up.row < down.row));
  qApp->setStyleSheet({});
}

}  // namespace
