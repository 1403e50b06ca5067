#include <gtest/gtest.h>

#include "platform/LocalizedString.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "ui/kit/FocusRing.h"
#include "ui/table/GridView.h"
#include "ui/table/ScrollPager.h"
#include "ui/table/TableView.h"

namespace {

// Two sections of letters; section 1 rows can move; every row offers Delete.
class Letters : public ui::TableDataSource {
 public:
  std::vector<std::vector<QString>> rows{{"Abba", "Air"}, {"Bach", "Bjork", "Blur"}};
  std::vector<ui::IndexPath> selected;
  std::vector<std::pair<ui::IndexPath, int>> committed;

  int numberOfSections() const override { return int(rows.size()); }
  int numberOfRows(int s) const override { return int(rows[s].size()); }
  QString cellKind(ui::IndexPath p) const override {
    return p.section == 0 ? QStringLiteral("tall") : QStringLiteral("text");
  }
  QVariant cellData(ui::IndexPath p) const override { return rows[p.section][p.row]; }
  bool isRowEnabled(ui::IndexPath p) const override { return rows[p.section][p.row] != "Air"; }
  int headerHeight(int s) const override { return s == 0 ? 0 : 28; }
  QString headerTitle(int s) const override { return s == 0 ? QString() : QStringLiteral("B"); }
  QStringList sectionIndexTitles() const override { return {"A", "B", "C"}; }
  int sectionForSectionIndexTitle(const QString& t, int i) const override { return std::min(i, 1); }
  void didSelectRow(ui::IndexPath p) override { selected.push_back(p); }
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override {
    return {{QStringLiteral("Delete"), true}};
  }
  void commitEditAction(ui::IndexPath p, int i) override { committed.push_back({p, i}); }
  bool canMoveRow(ui::IndexPath p) const override { return p.section == 1; }
  void moveRow(ui::IndexPath from, ui::IndexPath to) override {
    auto& list = rows[from.section];
    QString moved = list[from.row];
    list.erase(list.begin() + from.row);
    list.insert(list.begin() + to.row, moved);
  }
};

class TallRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 80; }
  void paint(QPainter&, const QRect&, const QVariant&, const ui::CellState&) const override {}
};

// A long list: `sections` sections of `rows` rows under 28-point headers, counting what the
// table asks of it.
class LongList final : public ui::TableDataSource {
 public:
  LongList(int sections, int rows) : sections_(sections), rows_(rows) {}
  int numberOfSections() const override { return sections_; }
  int numberOfRows(int) const override { return rows_; }
  QString cellKind(ui::IndexPath) const override {
    ++kindsAsked;
    return QStringLiteral("text");
  }
  QVariant cellData(ui::IndexPath p) const override {
    ++dataAsked;
    return QStringLiteral("Song %1.%2").arg(p.section).arg(p.row);
  }
  int headerHeight(int) const override { return 28; }
  QString headerTitle(int s) const override { return QString::number(s); }

  mutable int kindsAsked = 0;
  mutable int dataAsked = 0;
  int sections_, rows_;
};

void click(QWidget* viewport, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
}

void key(QWidget* view, Qt::Key k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
}

QAction* actionNamed(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions())
    if (a->text() == text) return a;
  return nullptr;
}

}  // namespace

TEST(TableView, ModelMirrorsSectionsRowsHeadersAndHeights) {
  Letters source;
  ui::TableView table(&source);
  table.registerRenderer(QStringLiteral("tall"), std::make_shared<TallRenderer>());
  ui::TableModel& model = *table.model();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.rowCount(model.headerIndex(1)), 3);
  EXPECT_EQ(model.indexFor({1, 2}).data().toString(), QStringLiteral("Blur"));
  EXPECT_FALSE(model.indexFor({1, 3}).isValid());
  EXPECT_FALSE(model.indexFor({2, 0}).isValid());
  EXPECT_EQ(ui::TableModel::pathOf(model.indexFor({1, 1})), (ui::IndexPath{1, 1}));
  EXPECT_EQ(ui::TableModel::pathOf(model.headerIndex(1)), (ui::IndexPath{1, -1}));
  EXPECT_FALSE(model.flags(model.indexFor({0, 1})) & Qt::ItemIsEnabled) << "disabled row";

  EXPECT_EQ(table.heightOf({0, 0}), 80) << "height by kind";
  EXPECT_EQ(table.heightOf({1, 0}), 44);
  EXPECT_EQ(table.heightOf({0, -1}), 0) << "a header of height 0 is hidden";
  EXPECT_EQ(table.heightOf({1, -1}), 28);
}

TEST(TableView, EditMenuCommitsActionsAndMovesRowsInsideTheirSection) {
  Letters source;
  ui::TableView table(&source);
  auto menu = table.editMenuFor({1, 0});
  ASSERT_NE(actionNamed(*menu, "Delete"), nullptr);
  actionNamed(*menu, "Delete")->trigger();
  ASSERT_EQ(source.committed.size(), 1u);
  EXPECT_EQ(source.committed[0].first, (ui::IndexPath{1, 0}));
  EXPECT_EQ(source.committed[0].second, 0);

  EXPECT_FALSE(actionNamed(*menu, "Move Up")->isEnabled()) << "first row cannot move up";
  actionNamed(*menu, "Move Down")->trigger();
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Bjork", "Bach", "Blur"}));
  EXPECT_EQ(table.model()->indexFor({1, 1}).data().toString(), QStringLiteral("Bach"));
  // Through Qt's move interface, as a drag would: the last row to the top.
  EXPECT_TRUE(table.model()->moveRows(table.model()->headerIndex(1), 2, 1,
                                      table.model()->headerIndex(1), 0));
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Blur", "Bjork", "Bach"}));
  EXPECT_FALSE(table.model()->moveRow({0, 0}, {0, 1})) << "rows of section 0 do not move";
  EXPECT_FALSE(table.model()->moveRow({1, 0}, {0, 0})) << "never across sections";
  EXPECT_EQ(actionNamed(*table.editMenuFor({0, 0}), "Move Up"), nullptr);
}

// The move entries speak the user's language, as every other menu entry does.
TEST(TableView, TheMoveEntriesAreInTheUsersLanguage) {
  Letters source;
  ui::TableView table(&source);
  platform::setPreferredLanguage("ja");
  auto menu = table.editMenuFor({1, 1});
  platform::setPreferredLanguage("en");
  EXPECT_NE(actionNamed(*menu, "上へ移動"), nullptr);
  EXPECT_NE(actionNamed(*menu, "下へ移動"), nullptr);
  EXPECT_EQ(actionNamed(*menu, "Move Up"), nullptr);
}

TEST(TableView, DraggedRowsMoveOnlyInsideTheirSection) {
  Letters source;
  ui::TableView table(&source);
  ui::TableModel& model = *table.model();
  auto drag = [&](ui::IndexPath from) {
    return std::unique_ptr<QMimeData>(model.mimeData({model.indexFor(from)}));
  };
  EXPECT_TRUE(model.flags(model.indexFor({1, 0})) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(model.flags(model.indexFor({0, 0})) & Qt::ItemIsDragEnabled);

  // Between rows: "Bach" dropped before row 2 lands at row 1.
  EXPECT_TRUE(model.dropMimeData(drag({1, 0}).get(), Qt::MoveAction, 2, 0, model.headerIndex(1)));
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Bjork", "Bach", "Blur"}));
  // At the end of the section (row -1), then onto the first row.
  EXPECT_TRUE(model.dropMimeData(drag({1, 0}).get(), Qt::MoveAction, -1, 0, model.headerIndex(1)));
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Bach", "Blur", "Bjork"}));
  EXPECT_TRUE(model.dropMimeData(drag({1, 2}).get(), Qt::MoveAction, -1, 0, model.indexFor({1, 0})));
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Bjork", "Bach", "Blur"}));

  EXPECT_FALSE(model.canDropMimeData(drag({1, 0}).get(), Qt::MoveAction, 0, 0, model.headerIndex(0)))
      << "never into another section";
  EXPECT_FALSE(model.dropMimeData(drag({1, 0}).get(), Qt::CopyAction, 2, 0, model.headerIndex(1)));
  QMimeData garbage;
  garbage.setData(model.mimeTypes().front(), QByteArray("\x01"));
  EXPECT_FALSE(model.dropMimeData(&garbage, Qt::MoveAction, 0, 0, model.headerIndex(1)));
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Bjork", "Bach", "Blur"}));
}

// Lists such as Up Next reload their table from their own moveRow: the reload waits for the end
// of the move, so a view holding a selection and a current row sees one move, then one reset.
TEST(TableView, ARowDroppedOnAListThatReloadsAsItMovesLandsOnceWithNoStaleIndex) {
  class Reloading final : public Letters {
   public:
    ui::TableView* table = nullptr;
    int reloads = 0;
    void moveRow(ui::IndexPath from, ui::IndexPath to) override {
      Letters::moveRow(from, to);
      ++reloads;
      table->model()->reload();
      table->model()->relayout();
    }
  };
  Reloading source;
  ui::TableView table(&source);
  source.table = &table;
  table.resize(320, 480);
  table.show();
  uitest::drain();
  ui::TableModel& model = *table.model();
  ui::SectionListView* view = table.view();
  int resets = 0, moves = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] {
    ++moves;
    EXPECT_EQ(resets, 0) << "the reset comes after the move it was asked in";
  });
  const struct {
    ui::IndexPath from;
    int row;
    ui::IndexPath onto;  // {-1, -1}: between rows of section 1
    std::vector<QString> expected;
  } cases[] = {
      {{1, 1}, -1, {1, 0}, {"Bjork", "Bach", "Blur"}},  // row 2 onto row 1, as a user drops it
      {{1, 0}, 3, {-1, -1}, {"Bach", "Blur", "Bjork"}},  // to the end
      {{1, 2}, 0, {-1, -1}, {"Bjork", "Bach", "Blur"}},  // to the top
  };
  for (const auto& c : cases) {
    resets = moves = 0;
    view->setCurrentIndex(model.indexFor(c.from));
    std::unique_ptr<QMimeData> data(model.mimeData({model.indexFor(c.from)}));
    const QModelIndex parent = c.onto.row >= 0 ? model.indexFor(c.onto) : model.headerIndex(1);
    EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, c.row, 0, parent));
    uitest::drain();
    EXPECT_EQ(source.rows[1], c.expected);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(model.headerIndex(1)), 3);
    EXPECT_FALSE(view->currentIndex().isValid() && !model.checkIndex(view->currentIndex()));
  }
  EXPECT_EQ(source.reloads, 3);
  // Outside a move a reload is at once.
  resets = 0;
  model.reload();
  EXPECT_EQ(resets, 1);
}

// A row dragged with the mouse starts a real drag: the view's own drag image, not the tree's
// row layout that this view never builds. The offscreen platform ends the drag unanswered, so
// the rows stay as they were and no row is removed.
TEST(TableView, DraggingARowWithTheMouseStartsADragAndLosesNoRow) {
  Letters source;
  ui::TableView table(&source);
  table.resize(320, 480);
  table.show();
  uitest::drain();
  ui::SectionListView* view = table.view();
  QWidget* viewport = view->viewport();
  for (const ui::IndexPath from : {ui::IndexPath{1, 0}, ui::IndexPath{1, 2}}) {
    const QPoint at = view->visualRect(table.model()->indexFor(from)).center();
    const QPoint to = at + QPoint(0, 3 * QApplication::startDragDistance() + 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // The first move arms the drag, the second one starts it.
    for (const QPoint step : {at + QPoint(0, 1), to}) {
      QMouseEvent move(QEvent::MouseMove, step, viewport->mapToGlobal(step), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    uitest::drain();
  }
  EXPECT_EQ(source.rows[1], (std::vector<QString>{"Bach", "Bjork", "Blur"}));
  EXPECT_EQ(table.model()->rowCount(table.model()->headerIndex(1)), 3);
}

TEST(TableView, ClicksSelectEnabledRowsAndTheIndexBarMapsEntries) {
  Letters source;
  ui::TableView table(&source);
  table.resize(320, 480);
  emit table.view()->clicked(table.model()->indexFor({1, 2}));
  emit table.view()->clicked(table.model()->indexFor({0, 1}));  // disabled
  emit table.view()->clicked(table.model()->headerIndex(1));
  EXPECT_EQ(source.selected, (std::vector<ui::IndexPath>{{1, 2}}));

  ui::SectionIndexBar& bar = *table.indexBar();
  bar.resize(16, 18 * 3);
  EXPECT_EQ(bar.entryAt(0), 0);
  EXPECT_EQ(bar.entryAt(18), 1);
  EXPECT_EQ(bar.entryAt(1000), 2) << "past the end: the last entry";
  std::vector<int> entries;
  QObject::connect(&bar, &ui::SectionIndexBar::entrySelected, [&](int i, const QString&) { entries.push_back(i); });
  emit bar.entrySelected(2, "C");
  EXPECT_EQ(entries, std::vector<int>{2});
}

TEST(ScrollPager, AsksOnceAtATimeAndStopsWhenTheSourceHasNoMore) {
  int requests = 0;
  ui::ScrollPager pager([&] { ++requests; });
  pager.willDisplay(5, 20);
  EXPECT_EQ(requests, 0) << "not the last item";
  pager.willDisplay(19, 20);
  pager.willDisplay(19, 20);  // a relayout shows the last tile again
  EXPECT_EQ(requests, 1);
  pager.pageFailed();
  pager.willDisplay(19, 20);
  EXPECT_EQ(requests, 2) << "a failed page is asked for again";
  pager.pageLoaded(20, false);
  pager.willDisplay(39, 40);
  EXPECT_EQ(requests, 2) << "no more";
  pager.reset();
  pager.willDisplay(0, 0);
  EXPECT_EQ(requests, 3) << "an empty list asks for its first page";
}

TEST(ScrollPager, EmptyPagesAskOnWhileMoreRemainButNotForever) {
  int requests = 0;
  ui::ScrollPager pager([&] { ++requests; });
  pager.willDisplay(0, 0);
  pager.pageLoaded(0, true);
  EXPECT_EQ(requests, 2) << "a page without tiles asks for the next at once";
  pager.pageLoaded(3, true);
  EXPECT_EQ(requests, 2);
  pager.willDisplay(2, 3);
  for (int i = 0; i < 20; ++i) pager.pageLoaded(0, true);
  EXPECT_TRUE(pager.noMore());
  EXPECT_EQ(requests, 3 + ui::ScrollPager::kMaxEmptyPagesInARow - 1);
}

TEST(GridView, AsksForTheNextPageWhenTheLastTileShowsAndNotAgainWhileItIsOnItsWay) {
  QStandardItemModel tiles;
  for (int i = 0; i < 3; ++i) tiles.appendRow(new QStandardItem(QStringLiteral("Album %1").arg(i)));
  ui::GridView grid;
  int requests = 0;
  grid.pager().setRequestNextPage([&] { ++requests; });
  grid.setModel(&tiles);
  grid.setColumns(3);
  grid.resize(375, 600);
  grid.show();
  uitest::drain();
  EXPECT_EQ(requests, 1) << "three tiles fill less than the grid: the last one shows";
  grid.resize(375, 620);  // a relayout shows the last tile again
  grid.checkLastVisible();
  uitest::drain();
  EXPECT_EQ(requests, 1);

  // The page arrives: 30 more tiles, so the last one is out of sight until scrolled to.
  for (int i = 0; i < 30; ++i) tiles.appendRow(new QStandardItem(QStringLiteral("More %1").arg(i)));
  grid.pager().pageLoaded(30, true);
  grid.checkLastVisible();
  EXPECT_EQ(requests, 1);
  grid.scrollToBottom();
  grid.checkLastVisible();
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(grid.iconSize(), QSize(grid.viewport()->width() / 3 - 8, grid.viewport()->width() / 3 - 8));
}

TEST(TableView, ALongListIsAskedOnlyForTheRowsInSight) {
  LongList source(100, 1000);  // 100,000 rows
  ui::TableView table(&source);
  table.resize(375, 600);
  table.show();
  uitest::drain();
  QScrollBar* bar = table.view()->verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 100 * (28 + 1000 * 44) - table.view()->viewport()->height());
  const int rowsInSight = table.view()->viewport()->height() / 28 + 2;

  // Painting and scrolling ask for the rows on show, never the whole list again.
  source.kindsAsked = source.dataAsked = 0;
  for (int value : {0, bar->maximum() / 2, bar->maximum() / 2 + 300, bar->maximum()}) {
    bar->setValue(value);
    table.view()->viewport()->repaint();
  }
  EXPECT_LE(source.dataAsked, 4 * rowsInSight);
  EXPECT_LE(source.kindsAsked, 8 * rowsInSight);
  EXPECT_EQ(table.view()->indexAt({5, table.view()->viewport()->height() - 1}),
            table.model()->indexFor({99, 999}))
      << "the end of the list is its last row";
}

TEST(TableView, RowsArePlacedByTheirKindsAndFoundUnderAPoint) {
  Letters source;  // section 0: two 80-point rows, no header; section 1: a header and three rows
  ui::TableView table(&source);
  table.registerRenderer(QStringLiteral("tall"), std::make_shared<TallRenderer>());
  table.resize(320, 60);
  table.show();
  uitest::drain();
  ui::SectionListView* view = table.view();
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 160 + 28 + 3 * 44 - view->viewport()->height());
  EXPECT_EQ(view->visualRect(table.model()->indexFor({1, 1})), QRect(0, 160 + 28 + 44, view->viewport()->width(), 44));

  // An index entry leads to its section's header at the top (the source maps "C" to section 1).
  emit table.indexBar()->entrySelected(2, QStringLiteral("C"));
  EXPECT_EQ(view->verticalScrollBar()->value(), 160);
  table.scrollToRow({0, 1});
  table.scrollToSection(1);
  EXPECT_EQ(view->verticalScrollBar()->value(), 160);
  EXPECT_EQ(view->indexAt({5, 0}), table.model()->headerIndex(1));
  EXPECT_EQ(view->indexAt({5, 28}), table.model()->indexFor({1, 0}));
  table.scrollToRow({1, 1});
  EXPECT_EQ(view->indexAt({5, 0}), table.model()->indexFor({1, 1}));
  EXPECT_EQ(view->visualRect(table.model()->indexFor({1, 1})).top(), 0);
  EXPECT_FALSE(view->indexAt({5, 1000}).isValid()) << "below the last row";
  // A header of height 0 takes no place: the top of the list is the first row.
  table.scrollToRow({0, 0});
  EXPECT_EQ(view->indexAt({5, 0}), table.model()->indexFor({0, 0}));
  EXPECT_FALSE(view->visualRect(table.model()->headerIndex(0)).isValid());
}

TEST(TableView, ClicksAndKeysReachOnlySelectableRows) {
  Letters source;
  ui::TableView table(&source);
  table.resize(320, 480);
  table.show();
  uitest::drain();
  ui::SectionListView* view = table.view();
  auto centreOf = [&](ui::IndexPath p) {
    return view->visualRect(p.row < 0 ? table.model()->headerIndex(p.section) : table.model()->indexFor(p)).center();
  };
  click(view->viewport(), centreOf({1, 2}));
  click(view->viewport(), centreOf({0, 1}));   // disabled
  click(view->viewport(), centreOf({1, -1}));  // a header
  EXPECT_EQ(source.selected, (std::vector<ui::IndexPath>{{1, 2}}));

  // Down from the first row passes over the disabled row and the header.
  view->setCurrentIndex(table.model()->indexFor({0, 0}));
  key(view, Qt::Key_Down);
  EXPECT_EQ(ui::TableModel::pathOf(view->currentIndex()), (ui::IndexPath{1, 0}));
  key(view, Qt::Key_Up);
  EXPECT_EQ(ui::TableModel::pathOf(view->currentIndex()), (ui::IndexPath{0, 0}));
  key(view, Qt::Key_End);
  EXPECT_EQ(ui::TableModel::pathOf(view->currentIndex()), (ui::IndexPath{1, 2}));
  key(view, Qt::Key_Down);
  EXPECT_EQ(ui::TableModel::pathOf(view->currentIndex()), (ui::IndexPath{1, 2})) << "stays at the end";
  key(view, Qt::Key_Home);
  EXPECT_EQ(ui::TableModel::pathOf(view->currentIndex()), (ui::IndexPath{0, 0}));
}

TEST(TableView, EnterOpensTheCurrentRowAndSpaceOnlyWhileTheKeyboardFocusShows) {
  ui::FocusRing::install();
  Letters source;
  ui::TableView table(&source);
  table.resize(320, 480);
  table.show();
  uitest::drain();
  ui::SectionListView* view = table.view();
  view->setCurrentIndex(table.model()->indexFor({1, 0}));
  // As after a click: Space is the window's (play and pause), Enter opens the row.
  ui::FocusRing::hideUntilKeyboardMoves();
  key(view, Qt::Key_Space);
  EXPECT_TRUE(source.selected.empty());
  key(view, Qt::Key_Return);
  key(view, Qt::Key_Enter);
  EXPECT_EQ(source.selected, (std::vector<ui::IndexPath>{{1, 0}, {1, 0}}));
  // The arrows show the focus: Space opens the row it moved to, then is the window's again.
  key(view, Qt::Key_Down);
  EXPECT_TRUE(ui::FocusRing::keyboardFocus());
  key(view, Qt::Key_Space);
  EXPECT_EQ(source.selected.back(), (ui::IndexPath{1, 1}));
  EXPECT_FALSE(ui::FocusRing::spaceForFocus());
  EXPECT_TRUE(ui::FocusRing::keyboardFocus()) << "the focus still shows on the opened row";
  key(view, Qt::Key_Space);
  EXPECT_EQ(source.selected.size(), 3u);
}

TEST(TableView, RowWidgetsFollowTheirRowsAndGoWithAReload) {
  Letters source;
  ui::TableView table(&source);
  table.resize(320, 120);
  table.show();
  uitest::drain();
  ui::SectionListView* view = table.view();
  QPointer<QWidget> widget = new QWidget;
  const QModelIndex row = table.model()->indexFor({1, 1});
  view->setIndexWidget(row, widget);
  uitest::drain();
  EXPECT_EQ(widget->geometry().top(), view->visualRect(row).top());
  view->verticalScrollBar()->setValue(30);
  uitest::drain();
  EXPECT_EQ(widget->geometry().top(), view->visualRect(row).top());
  EXPECT_EQ(view->visualRect(row).top(), 2 * 44 + 28 + 44 - 30);

  // More rows after a reload: the range grows, the row widgets are let go.
  source.rows[1].push_back("Brel");
  const int maximum = view->verticalScrollBar()->maximum();
  table.reloadData();
  uitest::drain();
  EXPECT_EQ(view->verticalScrollBar()->maximum(), maximum + 44);
  EXPECT_TRUE(widget.isNull());
}

namespace {

// A row kind whose height is one 20-pixel line per 10 characters that fit the width, as a
// wrapped note's would be; counts what it is asked.
class NoteRenderer final : public ui::CellRenderer {
 public:
  int height() const override { return 20; }
  bool heightFollowsText() const override { return true; }
  int heightFor(const QVariant& data, int width, const QFont&) const override {
    ++asked;
    const int perLine = std::max(1, width / 10);
    const int chars = int(data.toString().size());
    return 20 * std::max(1, (chars + perLine - 1) / perLine);
  }
  void paint(QPainter&, const QRect&, const QVariant&, const ui::CellState&) const override {}
  mutable int asked = 0;
};

// Section 0: two text rows, then a note of 100 characters; section 1: one text row.
class WithNote final : public ui::TableDataSource {
 public:
  int numberOfSections() const override { return 2; }
  int numberOfRows(int s) const override { return s == 0 ? 3 : 1; }
  QString cellKind(ui::IndexPath p) const override {
    return p == ui::IndexPath{0, 2} ? QStringLiteral("note") : QStringLiteral("text");
  }
  QVariant cellData(ui::IndexPath p) const override {
    return p == ui::IndexPath{0, 2} ? QVariant(QString(100, QLatin1Char('x'))) : QVariant(QStringLiteral("row"));
  }
  bool isRowEnabled(ui::IndexPath p) const override { return p != ui::IndexPath{0, 2}; }
};

}  // namespace

TEST(TableView, RowsWhoseHeightFollowsTheirTextAreLaidOutAgainWhenTheWidthChanges) {
  WithNote source;
  ui::TableView table(&source);
  auto note = std::make_shared<NoteRenderer>();
  table.registerRenderer(QStringLiteral("note"), note);
  ui::SectionListView* view = table.view();
  const QModelIndex noteIndex = table.model()->indexFor({0, 2});
  const QModelIndex after = table.model()->indexFor({1, 0});
  table.resize(400, 600);
  table.show();
  uitest::drain();
  // The view's frame: the rows are as wide as the viewport inside it (no scroll bar: short list).
  const int frame = table.width() - view->viewport()->width();
  struct Case {
    int width;  // of the viewport
    int noteHeight;
  };
  for (const Case& c : {Case{500, 40}, Case{250, 80}, Case{1000, 20}, Case{250, 80}}) {
    table.resize(c.width + frame, 600);
    uitest::drain();
    ASSERT_EQ(view->viewport()->width(), c.width);
    EXPECT_EQ(view->visualRect(noteIndex).height(), c.noteHeight) << c.width;
    // What follows moves with it: nothing overlaps the note, no gap opens under it.
    EXPECT_EQ(view->visualRect(after).top(), 2 * 44 + c.noteHeight) << c.width;
    EXPECT_EQ(view->indexAt({5, 2 * 44 + c.noteHeight - 1}), noteIndex) << c.width;
  }
  // The fixed kinds are not measured one by one; a resize to the same width measures nothing.
  note->asked = 0;
  table.resize(250 + frame, 500);
  uitest::drain();
  EXPECT_EQ(note->asked, 0);
  EXPECT_EQ(view->visualRect(noteIndex).height(), 80);
}
