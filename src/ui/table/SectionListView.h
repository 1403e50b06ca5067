// The scrolling view of a TableView: a TableModel's section headers and rows stacked in one
// column, placed by a RowGeometry built once per reload, so a list of any length opens and
// scrolls in time that depends on what shows, not on how many rows there are. Only the rows
// in sight are painted, through the item delegate. Selection, clicks, index widgets, keyboard
// moves and drags come from QAbstractItemView.
//
// A plain item view, not a tree: a tree lays out and measures every row of the model, which is
// what made long lists slow, and it builds a header view (a scroll area of its own) that a list
// never shows. Style sheets address it as ui--SectionListView.
#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

#include "ui/table/RowGeometry.h"
#include "ui/table/RowText.h"
#include "ui/table/TableModel.h"

namespace ui {

class SectionListView : public QAbstractItemView {
  Q_OBJECT
 public:
  explicit SectionListView(QWidget* parent = nullptr);

  // Row heights come from here (row -1: the section's header); without it every row is 44.
  void setHeightSource(std::function<int(IndexPath)> heightOf) { heightOf_ = std::move(heightOf); }
  // Some rows' heights follow the list's width (wrapped text): lay out again when it changes.
  void setLayoutFollowsWidth(bool follows) { layoutFollowsWidth_ = follows; }
  // Room below the last row that scrolls like rows do (a short list can still scroll its first
  // rows out of sight).
  void setBottomInset(int inset);
  int bottomInset() const { return bottomInset_; }
  // A view under the last row, as wide as the list and of its own height, that scrolls with the
  // rows; the list shows it until another one (or none) is set. Not owned: one taken away is
  // hidden and handed back to its parent.
  void setFooterView(QWidget* footer);
  QWidget* footerView() const { return footer_; }
  void setModel(QAbstractItemModel* model) override;
  TableModel* tableModel() const { return model_; }

  // Rebuilds the geometry from the model and the heights (after a reload or a height change).
  void relayout();
  const RowGeometry& geometry() const { return geometry_; }

  // The rows that tick (their cut texts scroll, see RowText.h): the row under the pointer and,
  // while the keyboard moves the focus, the current row. Seconds since `index` began to tick;
  // negative for a row that does not.
  double tickSecondsOf(const QModelIndex& index) const;
  // Every row ticks at once, from when this was set, as ticker labels do (a list of a few rows
  // whose cut texts keep moving without the pointer on them).
  void setEveryRowTicks(bool every);
  bool everyRowTicks() const { return everyRowTicks_; }
  // The ticking's clock in seconds (a steady clock unless set).
  void setTickClock(std::function<double()> clock) { tickClock_ = std::move(clock); }
  // One step of the ticking (the timer's): repaints a ticking row only when one of its cut texts
  // moved since it was painted, and stops once no ticking row has a cut text.
  void tick();
  bool isTicking() const { return tickTimer_.isActive(); }
  // Where the row being painted for the list notes what it drew; none outside such a paint.
  RowNotes* paintNotes() { return notesOpen_ ? &notes_ : nullptr; }
  // Told after each row painted for the list, with what it noted.
  void setRowPainted(std::function<void(const QModelIndex&, const RowNotes&)> told) { rowPainted_ = std::move(told); }
  // The whole text of the cut text at `point` of the viewport, and its box; empty when none.
  std::pair<QString, QRect> cutTextAt(const QPoint& point);

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;
  void doItemsLayout() override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  QSize viewportSizeHint() const override;
  void paintEvent(QPaintEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The drag image is painted from the geometry, and a move within the list offers no copy.
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  struct Ticking {
    QPersistentModelIndex index;
    double start = 0;
    double paintedAt = -1;       // when it was last painted, by the ticking's clock
    std::vector<double> widths;  // of its cut texts then
  };
  double tickNow() const;
  // Makes `index` (a row, or none) the ticking row `ticking`.
  void setTicking(Ticking& ticking, const QModelIndex& index);
  // The current row when the keyboard moved the focus to it.
  QModelIndex keyedRow() const;
  // Paints a row for the list: what it notes goes to its ticking and to rowPainted_.
  void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index);

  // The current index is a row a key may open.
  bool openableCurrent() const;
  RowGeometry::Heights heightsOf(TableDataSource* source) const;
  QModelIndex indexOf(IndexPath path) const;
  QRect rectOf(IndexPath path) const;
  // The nearest selectable row from `path` on in the direction `step` (+1 down, -1 up).
  IndexPath selectableFrom(IndexPath path, int step) const;

  TableModel* model_ = nullptr;
  std::function<int(IndexPath)> heightOf_;
  int bottomInset_ = 0;
  QPointer<QWidget> footer_;
  QPointer<QWidget> footerParent_;
  // Height of the footer while one is set.
  int footerHeight() const;
  void placeFooter();
  bool layoutFollowsWidth_ = false;
  int laidOutWidth_ = -1;
  RowGeometry geometry_;
  QRect dropIndicator_;
  QPoint pressedAt_;  // where the last press landed, in the viewport
  Ticking hovered_, keyed_;
  QTimer tickTimer_;
  std::function<double()> tickClock_;
  RowNotes notes_;
  bool notesOpen_ = false;
  bool everyRowTicks_ = false;
  double everyStart_ = 0;
  // The cut texts' widths the rows had when last painted, and when that was.
  std::vector<double> everyWidths_;
  double everyPaintedAt_ = -1;
  std::function<void(const QModelIndex&, const RowNotes&)> rowPainted_;
};

}  // namespace ui
