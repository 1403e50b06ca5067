/*
 * Checks how a list treats texts too long for their row: how far they have scrolled at a given
 * time, which row scrolls and repaints, the tooltip with the whole text, and the mark laid over a
 * playing row. Lines supplies the text and playing flag, LineRenderer draws them and logs its
 * paints, and Fixture shows both in a table. The view takes its time from Fixture::clock, so a
 * test adds seconds to it, then calls tick() or grabs a row to see the effect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <vector>

#include "UiTestSupport.h"
#include "ui/kit/FocusRing.h"
#include "ui/table/RowText.h"
#include "ui/table/TableView.h"

namespace {

// Rows of one line each; the rows named in `playing` note a playing mark at their right edge.
class Lines : public ui::TableDataSource {
 public:
  std::vector<QString> rows;
  std::vector<int> playing;
  int numberOfSections() const override { return 1; }
  int numberOfRows(int) const override { return int(rows.size()); }
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("line"); }
  QVariant cellData(ui::IndexPath p) const override {
    const bool on = std::find(playing.begin(), playing.end(), p.row) != playing.end();
    // LineRenderer::paint() reads this list by position, the text first and the flag second.
    return QVariantList{rows[size_t(p.row)], on};
  }
};

// Paints its text through the rows' text drawing, counting the rows it painted.
class LineRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kTextWidth = 200;
  // Mutable since paint() is const. Grabs of a row end up here too, which is why repaintedAfter()
  // clears it first.
  mutable std::vector<QString> painted;
  int height() const override { return 40; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QVariantList row = data.toList();
    painted.push_back(row[0].toString());
    painter.fillRect(rect, Qt::white);
    painter.setPen(Qt::black);
    // The text box runs from 10 to 210 pixels in from the row's left edge; the tooltip test picks
    // its points by this.
    ui::rowtext::draw(painter, state, QRect(rect.left() + 10, rect.top(), kTextWidth, rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, row[0].toString());
    if (row[1].toBool()) {
      const QRect mark(rect.right() - 40, rect.top() + 10, 24, 20);
      // When notes are asked for, the renderer only records where the mark belongs and the table
      // lays a widget there; otherwise it paints the mark itself.
      if (state.notes)
        state.notes->playingMark = mark;
      else
        painter.fillRect(mark, Qt::red);
    }
  }
  QWidget* makePlayingMark(QWidget* parent) const override {
    auto* mark = new QWidget(parent);
    mark->setObjectName(QStringLiteral("mark"));
    return mark;
  }
};

const QString kLong = QStringLiteral("A title far too long to show in two hundred pixels of its row");

struct Fixture {
  // Declared before the table, which is given its address, so that it is destroyed after the
  // table.
  Lines source;
  std::shared_ptr<LineRenderer> renderer = std::make_shared<LineRenderer>();
  std::unique_ptr<ui::TableView> table;
  double clock = 100;
  Fixture() {
    // Rows 0 and 2 are too long for the text box, rows 1 and 3 fit. The 40 rows that follow make
    // the list long enough to scroll.
    source.rows = {kLong, QStringLiteral("Short"), kLong + QStringLiteral(" too"), QStringLiteral("Short too")};
    for (int i = 0; i < 40; ++i) source.rows.push_back(QStringLiteral("Row %1").arg(i));
    table = std::make_unique<ui::TableView>(&source);
    table->registerRenderer(QStringLiteral("line"), renderer);
    // The clock callback captures this, so a Fixture must stay where it was built.
    table->view()->setTickClock([this] { return clock; });
    table->resize(320, 400);
    table->show();
    uitest::drain();
  }
  ui::SectionListView* view() const { return table->view(); }
  QRect rowRect(int row) const { return view()->visualRect(table->model()->indexFor({0, row})); }
  void hover(int row) {
    QMouseEvent move(QEvent::MouseMove, QPointF(rowRect(row).center()), view()->viewport()->mapToGlobal(rowRect(row).center()),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &move);
    uitest::drain();
  }
  // A grab paints the row anew, so the image follows the clock as it stands, even without a
  // tick().
  QImage rowImage(int row) { return view()->viewport()->grab(rowRect(row)).toImage(); }
  // The rows painted by the next paint.
  std::vector<QString> repaintedAfter(auto step) {
    // Forgets earlier paints, so that the result holds only those made by the step and the event
    // pass after it.
    renderer->painted.clear();
    step();
    QApplication::processEvents();
    return renderer->painted;
  }
};

TEST(RowText, ACutTextRestsTwoSecondsThenPassesAtTwentyPixelsASecondAndRestsAgain) {
  // A round at width 100 is 2 s of rest and 8 s of passing. At 9.99 s the text has moved for 7.99
  // s, 159.8 pixels, cut to 159; 12.05 s is 2.05 s into the second round, so 0.05 * 20 = 1. No
  // width, or a negative time such as tickSecondsOf() gives for a row that does not scroll, yields
  // 0.
  struct Case {
    double seconds, width;
    int offset;
  } cases[] = {
      {0, 100, 0},       {1.99, 100, 0},     {2.5, 100, 10},   {9.99, 100, 159},  // a pass: (100 + 60) / 20 = 8 s
      {10.0, 100, 0},    {11.9, 100, 0},     {12.05, 100, 1},  {2.5, 99.2, 10},   // the width rounds up
      {3, 0, 0},         {-1, 100, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::rowtext::offsetAt(c.seconds, c.width), c.offset) << c.seconds << " s, " << c.width << " px";
}

TEST(RowText, OnlyTheRowUnderThePointerScrollsItsCutTextAndOnlyThatRowRepaints) {
  Fixture f;
  const QImage resting0 = f.rowImage(0), resting2 = f.rowImage(2);
  f.hover(0);
  EXPECT_TRUE(f.view()->isTicking());
  EXPECT_GE(f.view()->tickSecondsOf(f.table->model()->indexFor({0, 0})), 0);
  EXPECT_LT(f.view()->tickSecondsOf(f.table->model()->indexFor({0, 2})), 0);
  // Resting: as every other row draws it; a step of the clock inside the rest repaints nothing.
  EXPECT_EQ(f.rowImage(0), resting0);
  EXPECT_TRUE(f.repaintedAfter([&] {
                 // One second after the hover is still within the two seconds of rest, so the
                 // offset stays 0.
                 f.clock += 1;
                 f.view()->tick();
                 QApplication::processEvents();
               }).empty());
  // Passing: the hovered row moves, alone.
  const auto painted = f.repaintedAfter([&] {
    // Three seconds after the hover the text is one second past its rest, 20 pixels along. The
    // list must hold exactly one paint, so a second paint of the same row would fail as well.
    f.clock += 2;
    f.view()->tick();
    QApplication::processEvents();
  });
  EXPECT_EQ(painted, std::vector<QString>{kLong});
  const QImage moved = f.rowImage(0);
  EXPECT_NE(moved, resting0);
  EXPECT_EQ(f.rowImage(2), resting2) << "a row not under the pointer stays cut";
  f.clock += 1;
  EXPECT_NE(f.rowImage(0), moved) << "it keeps moving";
  // The pointer leaves: the row rests again.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f.view()->viewport(), &leave);
  EXPECT_LT(f.view()->tickSecondsOf(f.table->model()->indexFor({0, 0})), 0);
  EXPECT_EQ(f.rowImage(0), resting0);
}

TEST(RowText, ARowWhoseTextsFitStopsTheTicking) {
  Fixture f;
  f.hover(1);
  // Ticking is judged after a tick, so the test allows it to start on the hover and asks only that
  // it has stopped by then. The hover on a cut row must start it again.
  f.view()->tick();
  EXPECT_FALSE(f.view()->isTicking());
  f.hover(0);
  f.view()->tick();
  EXPECT_TRUE(f.view()->isTicking());
}

TEST(RowText, TheRowTheKeyboardMovedToScrollsToo) {
  ui::FocusRing::install();
  Fixture f;
  f.view()->setFocus();
  // Starting from row 1, the Down key lands on row 2, whose text is cut.
  f.view()->setCurrentIndex(f.table->model()->indexFor({0, 1}));
  const QImage resting = f.rowImage(2);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(f.view(), &down);
  uitest::drain();
  ASSERT_TRUE(ui::FocusRing::keyboardFocus());
  EXPECT_GE(f.view()->tickSecondsOf(f.table->model()->indexFor({0, 2})), 0);
  // Three seconds take the text past its two seconds of rest, so the image has to differ.
  f.clock += 3;
  EXPECT_NE(f.rowImage(2), resting);
}

TEST(RowText, ACutTextShowsItsWholeTextAsATooltipAndAFittingOneNone) {
  Fixture f;
  auto tipAt = [&](QPoint point) {
    // The tooltip is shared by the whole application, so the one from the call before is told to
    // go first. A text counts only if this event was accepted too.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, point, f.view()->viewport()->mapToGlobal(point));
    QApplication::sendEvent(f.view()->viewport(), &help);
    // A point with no cut text leaves the event to others and shows nothing.
    return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(f.rowRect(0).topLeft() + QPoint(20, 20)), kLong);
  EXPECT_EQ(tipAt(f.rowRect(2).topLeft() + QPoint(20, 20)), kLong + QStringLiteral(" too"));
  EXPECT_EQ(tipAt(f.rowRect(1).topLeft() + QPoint(20, 20)), QString()) << "the text fits";
  EXPECT_EQ(tipAt(f.rowRect(0).topLeft() + QPoint(290, 20)), QString()) << "beside the text";
  EXPECT_EQ(f.view()->cutTextAt(f.rowRect(0).topLeft() + QPoint(20, 20)).first, kLong);
}

TEST(RowText, ThePlayingMarkLiesOverThePlayingRowOnlyWhileItIsInSight) {
  Fixture f;
  EXPECT_EQ(f.table->playingMark(), nullptr) << "made once a row plays";
  f.source.playing = {1};
  f.table->reloadData();
  uitest::drain();
  QWidget* mark = f.table->playingMark();
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->geometry(), QRect(f.rowRect(1).right() - 40, f.rowRect(1).top() + 10, 24, 20));
  // Another row plays: the same mark moves there.
  f.source.playing = {3};
  f.table->relayoutRows();
  uitest::drain();
  EXPECT_EQ(f.table->playingMark(), mark);
  EXPECT_EQ(mark->geometry().top(), f.rowRect(3).top() + 10);
  // Scrolled out of sight it hides (and with it stops its work); back in sight it shows again.
  f.view()->verticalScrollBar()->setValue(f.view()->verticalScrollBar()->maximum());
  uitest::drain();
  EXPECT_FALSE(mark->isVisible());
  f.view()->verticalScrollBar()->setValue(0);
  uitest::drain();
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->geometry().top(), f.rowRect(3).top() + 10);
  // Nothing plays: it goes.
  f.source.playing.clear();
  f.table->relayoutRows();
  uitest::drain();
  EXPECT_FALSE(mark->isVisible());
}

}  // namespace
