/*
 * Stacks headers and rows in content coordinates held by a RowGeometry; the scroll bar's value is
 * the distance from these to viewport coordinates. Model changes rebuild or extend the geometry,
 * then updateGeometries() sets the scroll range and places the footer, and painting, hit testing,
 * selection and cursor moves look rows up in it. Cut texts move in a loop: setTicking() asks for a
 * paint, paintRow() records the widths it met, and tick() asks for the next paint once an offset
 * has changed. A path with row -1 is a section header.
 */
#include "ui/table/SectionListView.h"

#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QImage>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

#include "ui/kit/FocusRing.h"
#include "ui/kit/Screen.h"
#include "ui/kit/ScreenTrace.h"

namespace ui {

SectionListView::SectionListView(QWidget* parent) : QAbstractItemView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row under the pointer ticks: moves without a button pressed are wanted too.
  setMouseTracking(true);
  // A step of 1 px at 20 px a second.
  tickTimer_.setInterval(50);
  connect(&tickTimer_, &QTimer::timeout, this, &SectionListView::tick);
}

// Only differences between readings matter, so the clock's origin is free, but a clock that is set
// must not give negative times: a paintedAt below 0 means not painted yet.
double SectionListView::tickNow() const {
  if (tickClock_) return tickClock_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SectionListView::setEveryRowTicks(bool every) {
  everyRowTicks_ = every;
  everyStart_ = tickNow();
  everyWidths_.clear();
  everyPaintedAt_ = -1;
  // The timer is not started here: the paint this asks for collects the widths, and paintRow()
  // starts the timer once a row notes a cut text.
  viewport()->update();
}

double SectionListView::tickSecondsOf(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  if (everyRowTicks_) return TableModel::pathOf(index).row >= 0 ? tickNow() - everyStart_ : -1;
  // Of two ticking rows that are one, the one that began first.
  double seconds = -1;
  // The longest time belongs to the earliest start: hovered since 10 and keyed since 12, a row at
  // time 15 has ticked for 5 seconds, not 3.
  for (const Ticking* t : {&hovered_, &keyed_})
    if (t->index.isValid() && t->index == index) seconds = std::max(seconds, tickNow() - t->start);
  return seconds;
}

// Swaps the row held by hovered_ or keyed_ and restarts its clock. A header counts as none.
void SectionListView::setTicking(Ticking& ticking, const QModelIndex& index) {
  QModelIndex row = index;
  if (row.isValid() && TableModel::pathOf(row).row < 0) row = {};
  // Pointer moves within one row end here, otherwise each of them would send its text back to the
  // start.
  if (ticking.index == row) return;
  // The row that stops is repainted too: by the time the paint comes it has no ticking seconds
  // unless the other entry holds it, so its text returns to rest.
  if (ticking.index.isValid()) viewport()->update(visualRect(ticking.index));
  ticking.index = row;
  ticking.start = tickNow();
  ticking.paintedAt = -1;
  ticking.widths.clear();
  if (!row.isValid()) return;
  // Its first paint tells whether it has anything to move.
  viewport()->update(visualRect(row));
  if (!tickTimer_.isActive()) tickTimer_.start();
}

QModelIndex SectionListView::keyedRow() const {
  const QModelIndex current = currentIndex();
  return hasFocus() && FocusRing::keyboardFocus() && current.isValid() ? current : QModelIndex();
}

void SectionListView::tick() {
  const double now = tickNow();
  // Decides whether the timer runs on. It is set for a row with cut texts even when no offset
  // changed in this step, since a later step may change one.
  bool moving = false;
  if (everyRowTicks_) {
    // A hidden list lets the timer stop; the next paint that notes a cut text starts it again in
    // paintRow().
    moving = isVisible() && !everyWidths_.empty();
    for (double width : everyWidths_) {
      // Compares the offset due now with the one at the last paint. One changed width is enough,
      // as the whole viewport is repainted.
      if (rowtext::offsetAt(now - everyStart_, width) != rowtext::offsetAt(everyPaintedAt_ - everyStart_, width)) {
        viewport()->update();
        break;
      }
    }
  }
  for (Ticking* t : {&hovered_, &keyed_}) {
    if (!t->index.isValid()) continue;
    if (t->paintedAt < 0) {
      moving = true;  // not painted yet
      continue;
    }
    // Painted and found to have no cut text: such a row does not keep the timer alive.
    if (t->widths.empty()) continue;
    moving = true;
    for (double width : t->widths) {
      if (rowtext::offsetAt(now - t->start, width) != rowtext::offsetAt(t->paintedAt - t->start, width)) {
        viewport()->update(visualRect(t->index));
        break;
      }
    }
  }
  if (!moving) tickTimer_.stop();
}

void SectionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  setTicking(keyed_, keyedRow());
}

void SectionListView::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  setTicking(keyed_, keyedRow());
}

void SectionListView::focusOutEvent(QFocusEvent* event) {
  QAbstractItemView::focusOutEvent(event);
  setTicking(keyed_, {});
}

// Paints one row through its delegate and collects what the delegate notes. The delegate reaches
// notes_ through paintNotes(), which is null unless notesOpen_ is set, so the flag is raised just
// around the paint call.
void SectionListView::paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
  notes_.clear();
  // Must be set after clear() and before the paint, since the delegate reads it while it draws.
  notes_.wantsCuts = tickSecondsOf(index) >= 0;
  notesOpen_ = true;
  itemDelegateForIndex(index)->paint(&painter, option, index);
  notesOpen_ = false;
  if (everyRowTicks_ && !notes_.cuts.empty()) {
    for (const RowNotes::Cut& cut : notes_.cuts) everyWidths_.push_back(cut.width);
    if (!tickTimer_.isActive()) tickTimer_.start();
  }
  // Both entries are brought up to date when the pointer and the keyboard are on the same row.
  for (Ticking* t : {&hovered_, &keyed_}) {
    if (!t->index.isValid() || t->index != index) continue;
    // Recorded even when the row has no cut text: this turns "not painted yet" into "nothing to
    // move" for tick(), which could not stop otherwise.
    t->paintedAt = tickNow();
    t->widths.clear();
    for (const RowNotes::Cut& cut : notes_.cuts) t->widths.push_back(cut.width);
  }
  if (rowPainted_) rowPainted_(index, notes_);
}

// Finds the text by painting the row once more and looking through the boxes it notes. It borrows
// notes_ but leaves the ticking entries alone and does not call rowPainted_.
std::pair<QString, QRect> SectionListView::cutTextAt(const QPoint& point) {
  const QModelIndex index = indexAt(point);
  if (!index.isValid() || TableModel::pathOf(index).row < 0) return {};
  // The row painted where nothing shows, for what it notes.
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  scratch.setDevicePixelRatio(viewport()->devicePixelRatioF());
  QPainter painter(&scratch);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // The row keeps its place in the viewport, although none of it needs to land in the image, so
  // that the noted boxes can be compared with the point directly.
  option.rect = visualRect(index);
  notes_.clear();
  notes_.wantsCuts = true;
  notesOpen_ = true;
  itemDelegateForIndex(index)->paint(&painter, option, index);
  notesOpen_ = false;
  for (const RowNotes::Cut& cut : notes_.cuts)
    if (cut.box.contains(point)) return {cut.text, cut.box};
  return {};
}

void SectionListView::setModel(QAbstractItemModel* model) {
  // The same model again keeps its connections (the item view's among them).
  if (model == this->model()) return;
  // Drops every connection from the old model to this view; the base class makes its own anew for
  // the next model below.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  // Set before the base class call, which resets the view and so lays out from model_. A model
  // that is not a TableModel leaves this null, and the list is laid out empty.
  model_ = qobject_cast<TableModel*>(model);
  QAbstractItemView::setModel(model);
  if (model_) {
    // Inserts come through rowsInserted; the rest of the changes that move rows lay out again.
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &SectionListView::relayout);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &SectionListView::relayout);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &SectionListView::relayout);
  }
  relayout();
}

// Row counts come from the source and heights from heightOf_, which is asked with row -1 for a
// header. Without heightOf_ a header takes no height.
RowGeometry::Heights SectionListView::heightsOf(TableDataSource* source) const {
  RowGeometry::Heights heights;
  heights.header = [this](int s) { return heightOf_ ? heightOf_({s, -1}) : 0; };
  heights.rows = [source](int s) { return source->numberOfRows(s); };
  heights.row = [this](IndexPath p) { return heightOf_ ? heightOf_(p) : 44; };
  return heights;
}

void SectionListView::relayout() {
  // The width these heights were made for; viewportEvent() compares it on a resize and skips the
  // layout when only the height changed.
  laidOutWidth_ = viewport()->width();
  TableDataSource* source = model_ ? model_->dataSource() : nullptr;
  if (!source) {
    geometry_.clear();
  } else {
    geometry_.build(source->numberOfSections(), heightsOf(source));
  }
  // Must follow the build, since the scroll range and the footer's place come from the new total
  // height.
  updateGeometries();
  viewport()->update();
}

void SectionListView::reset() {
  QAbstractItemView::reset();
  relayout();
}

void SectionListView::doItemsLayout() {
  // Laid out before the base class call, which updates the scroll range and the editors from the
  // geometry it finds.
  relayout();
  QAbstractItemView::doItemsLayout();
}

void SectionListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  TableDataSource* source = model_ ? model_->dataSource() : nullptr;
  // The geometry still has the counts from before the insert while the source already gives the
  // new ones. With 3 sections and 50 rows in the last, rows starting at 50 under section 2 are at
  // the end, and so are sections starting at 3; rows starting at 10 are not.
  const int sections = geometry_.sectionCount();
  // Rows added at the end (a list arriving in batches) measure only what was added.
  const bool atEnd = parent.isValid() ? parent.internalId() == 0 && parent.row() == sections - 1 &&
                                            start == geometry_.rowCount(parent.row())
                                      : start == sections;
  if (source && atEnd) {
    // The last argument is the first section that changed: the existing last one when it gained
    // rows, or the first of the new sections.
    geometry_.extend(source->numberOfSections(), heightsOf(source), parent.isValid() ? parent.row() : start);
    updateGeometries();
    viewport()->update();
  } else {
    relayout();
  }
  // The base class comes last, so that it places editors by the new geometry.
  QAbstractItemView::rowsInserted(parent, start, end);
}

void SectionListView::mousePressEvent(QMouseEvent* event) {
  // Kept for startDrag(): a drag begins only after the pointer has moved some way, and the image
  // should hang from the point that was pressed.
  pressedAt_ = event->position().toPoint();
  QAbstractItemView::mousePressEvent(event);
}
namespace {
// Enter opens the focused row; Space does while the focus shows on it (else it plays and pauses).
bool opensRow(const QKeyEvent* key) {
  // The keypad's Enter carries the keypad modifier, so that one is allowed; any other modifier
  // leaves the key to its usual meaning.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
  return key->key() == Qt::Key_Space && ui::FocusRing::spaceForFocus();
}
}  // namespace

bool SectionListView::openableCurrent() const {
  const QModelIndex current = currentIndex();
  return current.isValid() && TableModel::pathOf(current).row >= 0 && (current.flags() & Qt::ItemIsEnabled) &&
         (current.flags() & Qt::ItemIsSelectable);
}

bool SectionListView::event(QEvent* event) {
  // Accepting the override makes Qt send the key here as a key press instead of giving it to a
  // shortcut for the same key.
  if (event->type() == QEvent::ShortcutOverride && opensRow(static_cast<QKeyEvent*>(event)) && openableCurrent()) {
    event->accept();
    return true;
  }
  return QAbstractItemView::event(event);
}

void SectionListView::keyPressEvent(QKeyEvent* event) {
  if (opensRow(event) && openableCurrent()) {
    event->accept();
    // A held key opens the row once; its repeats are swallowed rather than passed on.
    if (event->isAutoRepeat()) return;
    ui::FocusRing::rowOpenedByKey();
    // Reported as a click is, so whoever listens to clicked() handles the keys as well.
    emit clicked(currentIndex());
    return;
  }
  // Space that opens nothing is the window's (play and pause), not a search for " ".
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    event->ignore();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}
bool SectionListView::viewportEvent(QEvent* event) {
  // Done before the base class handles the resize, and only if the width differs from the one last
  // laid out for, as measuring again covers the whole list.
  if (event->type() == QEvent::Resize && layoutFollowsWidth_ && viewport()->width() != laidOutWidth_) relayout();
  switch (event->type()) {
    case QEvent::MouseMove:
      setTicking(hovered_, indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
      break;
    case QEvent::Leave:
      setTicking(hovered_, {});
      break;
    case QEvent::ToolTip: {
      // A cut text shows its whole text; anything else no tooltip.
      auto* help = static_cast<QHelpEvent*>(event);
      const auto [text, box] = cutTextAt(help->pos());
      if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
      } else {
        // The box is in viewport coordinates and makes the tooltip go away when the pointer leaves
        // the cut text.
        QToolTip::showText(help->globalPos(), text, viewport(), box);
      }
      // Handled in both cases, so the base class does not show a tooltip from the model.
      return true;
    }
    default:
      break;
  }
  return QAbstractItemView::viewportEvent(event);
}
QSize SectionListView::viewportSizeHint() const {
  return {viewport()->width(), int(std::min<int64_t>(geometry_.totalHeight() + footerHeight(), INT_MAX))};
}

int SectionListView::footerHeight() const { return footer_ ? footer_->height() : 0; }

// Hands the old footer back before taking the new one. Both pointers are QPointers, so a footer or
// a former parent destroyed meanwhile reads as null.
void SectionListView::setFooterView(QWidget* footer) {
  if (footer == footer_) return;
  if (footer_) {
    footer_->hide();
    footer_->setParent(footerParent_);
  }
  footer_ = footer;
  // Read before the footer moves to the viewport, which would otherwise be noted as its parent.
  footerParent_ = footer ? footer->parentWidget() : nullptr;
  if (footer) {
    footer->setParent(viewport());
    // Changing a widget's parent hides it, so it has to be shown again.
    footer->show();
  }
  updateGeometries();
}

void SectionListView::placeFooter() {
  if (!footer_) return;
  // With 880 pixels of rows scrolled by 700 the footer stands at 180. The clamp to half the int
  // range keeps a far position from overflowing when the height is added.
  const int64_t top = geometry_.totalHeight() - verticalOffset();
  footer_->setGeometry(0, int(std::clamp<int64_t>(top, INT_MIN / 2, INT_MAX / 2)), viewport()->width(), footer_->height());
}

void SectionListView::setBottomInset(int inset) {
  inset = std::max(0, inset);
  if (inset == bottomInset_) return;
  bottomInset_ = inset;
  updateGeometries();
}

// The range is what does not fit: rows of 1000, a footer of 50 and an inset of 30 in a page of 400
// give 680, and content shorter than the page gives 0.
void SectionListView::updateGeometries() {
  const int page = viewport()->height();
  const int64_t range = std::max<int64_t>(0, geometry_.totalHeight() + footerHeight() + bottomInset_ - page);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(page);
  bar->setSingleStep(20);
  // A smaller range can pull the scroll value back, so it is set before the base class places its
  // editors and before placeFooter() reads the offset.
  bar->setRange(0, int(std::min<int64_t>(range, INT_MAX)));
  QAbstractItemView::updateGeometries();
  placeFooter();
}

int SectionListView::verticalOffset() const { return verticalScrollBar()->value(); }

void SectionListView::scrollContentsBy(int, int dy) {
  // Rows are exactly as wide as the viewport, so there is nothing to move sideways.
  if (dy == 0) return;
  // Moves the painted rows and the row widgets together; only the uncovered band repaints.
  viewport()->scroll(0, dy);
  // Rows moved under a pointer that stayed: the one under it now ticks.
  if (hovered_.index.isValid() && viewport()->underMouse())
    setTicking(hovered_, indexAt(viewport()->mapFromGlobal(QCursor::pos())));
}

QModelIndex SectionListView::indexOf(IndexPath path) const {
  if (!model_ || path.section < 0) return {};
  return path.row < 0 ? model_->headerIndex(path.section) : model_->indexFor(path);
}

QRect SectionListView::rectOf(IndexPath path) const {
  if (!geometry_.contains(path)) return {};
  const int64_t y = geometry_.top(path) - verticalOffset();
  // Widget coordinates are ints while content positions are 64-bit. A row 1,500,000,000 pixels
  // away gets an empty rectangle rather than one whose sums could wrap round.
  if (y < INT_MIN / 2 || y > INT_MAX / 2) return {};
  return QRect(0, int(y), viewport()->width(), geometry_.height(path));
}

QRect SectionListView::visualRect(const QModelIndex& index) const {
  // An index of another model is turned away before pathOf() reads a place out of it that would
  // mean nothing here.
  if (!index.isValid() || index.model() != model_) return {};
  return rectOf(TableModel::pathOf(index));
}

QModelIndex SectionListView::indexAt(const QPoint& point) const {
  if (point.x() < 0 || point.x() >= viewport()->width()) return {};
  return indexOf(geometry_.at(int64_t(point.y()) + verticalOffset()));
}

// Works out the wanted offset in content coordinates, then limits it to the scroll bar's range, so
// rows near either end may not reach the place the hint names.
void SectionListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const IndexPath path = TableModel::pathOf(index);
  if (!geometry_.contains(path)) return;
  const int64_t top = geometry_.top(path);
  const int64_t bottom = top + geometry_.height(path);
  const int64_t page = viewport()->height();
  const int64_t offset = verticalOffset();
  int64_t value = offset;
  switch (hint) {
    case PositionAtTop:
      value = top;
      break;
    case PositionAtBottom:
      value = bottom - page;
      break;
    case PositionAtCenter:
      // A row of 44 at 1420 in a page of 400 gives 1420 - 178 = 1242, which leaves 178 pixels on
      // either side.
      value = top - (page - (bottom - top)) / 2;
      break;
    case EnsureVisible:
      // Scrolls as little as possible. At offset 1000 with a page of 400, a row from 1420 to 1464
      // gives 1064, its bottom on the page's bottom. For one from 1420 to 2000, taller than the
      // page, the smaller value 1420 wins and its top shows.
      if (top < offset)
        value = top;
      else if (bottom > offset + page)
        value = std::min(top, bottom - page);
      break;
  }
  verticalScrollBar()->setValue(int(std::clamp<int64_t>(value, 0, verticalScrollBar()->maximum())));
}

// The starting path itself may be the answer, so a caller that wants to leave the current row
// passes the one after or before it. Headers are passed over, and section -1 says that the list
// ran out.
IndexPath SectionListView::selectableFrom(IndexPath path, int step) const {
  for (; path.section >= 0; path = step > 0 ? geometry_.next(path) : geometry_.previous(path)) {
    if (path.row < 0) continue;
    const QModelIndex index = indexOf(path);
    if (index.flags() & Qt::ItemIsSelectable) return path;
  }
  return {-1, -1};
}

QModelIndex SectionListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  // An empty list has no last pixel to look up below.
  if (geometry_.totalHeight() == 0) return {};
  const IndexPath first = geometry_.at(0);
  const IndexPath last = geometry_.at(geometry_.totalHeight() - 1);
  const IndexPath current = TableModel::pathOf(currentIndex());
  const bool hasCurrent = geometry_.contains(current);
  IndexPath target{-1, -1};
  switch (action) {
    case MoveUp:
    case MovePrevious:
      // With no current row, moving up starts from the end of the list and moving down from its
      // beginning.
      target = hasCurrent ? selectableFrom(geometry_.previous(current), -1) : selectableFrom(last, -1);
      break;
    case MoveDown:
    case MoveNext:
      target = hasCurrent ? selectableFrom(geometry_.next(current), +1) : selectableFrom(first, +1);
      break;
    case MoveHome:
      target = selectableFrom(first, +1);
      break;
    case MoveEnd:
      target = selectableFrom(last, -1);
      break;
    case MovePageUp:
    case MovePageDown: {
      // A page is measured in pixels from the current row's top, or from the scroll offset without
      // one: from 880 with a page of 400, down lands at 1280 and up at 480.
      const int64_t from = hasCurrent ? geometry_.top(current) : verticalOffset();
      const int64_t page = viewport()->height();
      const int64_t y = std::clamp<int64_t>(action == MovePageUp ? from - page : from + page, 0,
                                            geometry_.totalHeight() - 1);
      const IndexPath landing = geometry_.at(y);
      target = selectableFrom(landing, action == MovePageUp ? -1 : +1);
      // When nothing selectable lies further on, the search turns back from the landing place, so
      // a page move near an end still reaches the closest row it can.
      if (target.section < 0) target = selectableFrom(landing, action == MovePageUp ? +1 : -1);
      break;
    }
    default:
      return currentIndex();
  }
  // With no target the current row stays, so a move past the last selectable row changes nothing.
  return target.section >= 0 ? indexOf(target) : currentIndex();
}

// The rectangle is in viewport coordinates: at offset 500, one from 10 to 60 covers the content
// from 510 to 560. A row counts as soon as the area touches it.
void SectionListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel()) return;
  const QRect area = rect.normalized();
  const int64_t offset = verticalOffset();
  const int64_t bottom = std::min<int64_t>(geometry_.totalHeight() - 1, offset + area.bottom());
  QItemSelection selection;
  for (IndexPath path = geometry_.at(std::max<int64_t>(0, offset + area.top()));
       path.section >= 0 && geometry_.top(path) <= bottom; path = geometry_.next(path)) {
    if (path.row < 0) continue;
    const QModelIndex index = indexOf(path);
    if (index.flags() & Qt::ItemIsSelectable) selection.select(index, index);
  }
  // Applied even when no row was met, so a command that clears first still clears the old
  // selection.
  selectionModel()->select(selection, command);
}

QRegion SectionListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect visible = viewport()->rect();
  for (const QItemSelectionRange& range : selection) {
    const QRect top = visualRect(range.topLeft());
    const QRect bottom = visualRect(range.bottomRight());
    // A range holds consecutive rows of one parent, so joining its first and last rectangles
    // covers those between.
    if (top.isValid() && bottom.isValid()) region += top.united(bottom).intersected(visible);
  }
  return region;
}

void SectionListView::paintEvent(QPaintEvent* event) {
  if (!model_) return;
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int64_t offset = verticalOffset();
  // QRect::bottom() is the last pixel inside the area, hence the <= in the loop: a row starting on
  // that very pixel is painted too.
  const int64_t bottom = offset + area.bottom();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State base = option.state;
  const QModelIndex current = currentIndex();
  // No signal here tells when keyboardFocus() changes, so the keyed row is settled again before
  // each paint, and the rows below already see the result.
  setTicking(keyed_, keyedRow());
  // The whole viewport is painted again when one of them moves: what this paint notes is all.
  if (everyRowTicks_) {
    everyWidths_.clear();
    everyPaintedAt_ = tickNow();
  }
  for (IndexPath path = geometry_.at(offset + std::max(0, area.top()));
       path.section >= 0 && geometry_.top(path) <= bottom; path = geometry_.next(path)) {
    const QModelIndex index = indexOf(path);
    option.rect = rectOf(path);
    // Starts afresh for each row, or the disabled or selected state of one would carry over to the
    // next.
    option.state = base;
    const Qt::ItemFlags flags = index.flags();
    if (!(flags & Qt::ItemIsEnabled)) option.state &= ~QStyle::State_Enabled;
    if (selectionModel() && selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    paintRow(painter, option, index);
  }
  // Drawn after the rows, so that a neighbour's background cannot cover the frame.
  if (hasFocus() && FocusRing::keyboardFocus() && current.isValid() && geometry_.contains(TableModel::pathOf(current)))
    FocusRing::paintRowFrame(painter, rectOf(TableModel::pathOf(current)), this);
  if (!dropIndicator_.isNull() && state() == DraggingState) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // A height of 0 marks a gap between rows, drawn as a line; it still has a width, so it is not
    // null. A full rectangle marks a drop onto the row, drawn one pixel inside to keep the 2-pixel
    // pen within it.
    if (dropIndicator_.height() == 0)
      painter.drawLine(dropIndicator_.topLeft(), dropIndicator_.topRight());
    else
      painter.drawRect(dropIndicator_.adjusted(1, 1, -1, -1));
  }
}

void SectionListView::dragMoveEvent(QDragMoveEvent* event) {
  // The base class goes first: it decides whether the drop is accepted and sets the indicator
  // position read below.
  QAbstractItemView::dragMoveEvent(event);
  const QRect rect = visualRect(indexAt(event->position().toPoint()));
  QRect indicator;
  if (event->isAccepted() && rect.isValid()) {
    switch (dropIndicatorPosition()) {
      case AboveItem:
        indicator = QRect(rect.left(), rect.top(), rect.width(), 0);
        break;
      case BelowItem:
        // One past the last pixel: below a row covering 100 to 143 the line is at 144, the same
        // place as above the next row, so crossing between the two repaints nothing.
        indicator = QRect(rect.left(), rect.bottom() + 1, rect.width(), 0);
        break;
      case OnItem:
        indicator = rect;
        break;
      case OnViewport:
        break;
    }
  }
  if (indicator != dropIndicator_) {
    dropIndicator_ = indicator;
    viewport()->update();
  }
}

void SectionListView::dragLeaveEvent(QDragLeaveEvent* event) {
  QAbstractItemView::dragLeaveEvent(event);
  dropIndicator_ = {};
  viewport()->update();
}

void SectionListView::dropEvent(QDropEvent* event) {
  QAbstractItemView::dropEvent(event);
  dropIndicator_ = {};
  viewport()->update();
}

void SectionListView::startDrag(Qt::DropActions supportedActions) {
  if (!model_) return;
  QModelIndexList indexes;
  for (const QModelIndex& index : selectedIndexes())
    if (index.flags() & Qt::ItemIsDragEnabled) indexes.append(index);
  if (indexes.isEmpty()) return;
  QMimeData* data = model_->mimeData(indexes);
  if (!data) return;
  // The image: the dragged rows that are in sight, painted as the list paints them.
  QRect area;
  // Rows scrolled out of sight add nothing, so the image is never larger than the viewport however
  // many rows are dragged.
  for (const QModelIndex& index : indexes) area |= visualRect(index).intersected(viewport()->rect());
  const qreal ratio = devicePixelRatioF();
  QPixmap pixmap;
  if (area.isValid()) {
    pixmap = QPixmap(area.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (const QModelIndex& index : indexes) {
      const QRect rect = visualRect(index);
      if (!rect.intersects(area)) continue;
      // Moves the row from the viewport into the image. Rows of 44 at 88 and 220 make an image 176
      // high, with the rows at 0 and 132 and the gap between them transparent.
      option.rect = rect.translated(-area.topLeft());
      option.state |= QStyle::State_Selected;
      itemDelegateForIndex(index)->paint(&painter, option, index);
    }
  }
  auto* drag = new QDrag(this);
  // The drag owns the data from here on.
  drag->setMimeData(data);
  if (!pixmap.isNull()) {
    drag->setPixmap(pixmap);
    // The pressed point within the image: a press at y 100 with the area starting at 88 gives 12,
    // so the rows stay where they were under the pointer.
    drag->setHotSpot(pressedAt_ - area.topLeft());
  }
  if (dragDropMode() == InternalMove) supportedActions &= ~Qt::CopyAction;
  // The default action is preferred only if it is still on offer, as copying may just have been
  // taken out.
  const Qt::DropAction preferred =
      (supportedActions & defaultDropAction()) ? defaultDropAction() : Qt::IgnoreAction;
  // The screen or dialog the list belongs to names the list being sorted.
  const char* where = "?";
  // Looked up before the drag, while the parents surely exist. The class name is static data, so
  // it can still be written after the drag even if its object has gone.
  if (screenTrace().isDebugEnabled()) {
    for (QObject* p = parent(); p; p = p->parent()) {
      if (qobject_cast<Screen*>(p) || p->inherits("DialogBaseView")) {
        where = p->metaObject()->className();
        break;
      }
    }
    qCDebug(screenTrace).noquote() << "row drag in" << where;
  }
  // The model moves the rows itself when they are dropped, so nothing is removed here after a
  // move: removing the sources again would lose rows.
  // The drag runs an event loop of its own: whatever closes the list's screen meanwhile (a
  // popup such as Up Next closing, a screen leaving) destroys this view before it returns.
  QPointer<SectionListView> self(this);
  drag->exec(supportedActions, preferred);
  // A click that comes before the drop is part of the drag: whoever drives the window by its
  // trace waits for this line.
  qCDebug(screenTrace).noquote() << "row drop in" << where;
  // From here on members are touched, which is possible only if the view outlived the drag.
  if (!self) return;
  dropIndicator_ = {};
  viewport()->update();
}

}  // namespace ui
