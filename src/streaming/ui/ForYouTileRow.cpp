/*
 * Lays tiles out in one sideways row and makes every kind of sideways move end on a tile. Mouse
 * drags, the scroll bar's release and sideways wheel moves all finish in snap(), which asks
 * snapOffset() for the target and animates the horizontal scroll bar to it. snapOffset() gathers
 * the view's geometry and leaves the arithmetic to forYouSnapOffset(), which needs no widget. The
 * scroll bar's value is the one record of where the row stands.
 */
#include "streaming/ui/ForYouTileRow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "shell/FormFactor.h"
#include "ui/kit/Anim.h"

namespace streamingui {

namespace {
// A sideways wheel has no release: the move counts as ended once the wheel has been still this long.
constexpr std::chrono::milliseconds kWheelQuiet{180};
constexpr int kSettleMs = 250;
}  // namespace

// In landscape the axes swap and pad plays no part: a 1200 by 800 window gives a width of 800 /
// 4.6875 = 170.7 and a height of 1200 / 3.5105 = 341.8.
ForYouTileMetrics forYouTileMetrics(double windowWidth, double windowHeight, bool pad) {
  ForYouTileMetrics metrics;
  if (windowWidth > windowHeight) {
    // Landscape: the short side is the one a phone held upright would have across.
    metrics.calculatedWidth = windowHeight / 4.6875;
    metrics.calculatedHeight = windowWidth / 3.5105;
  } else {
    metrics.calculatedWidth = windowWidth / (pad ? 8.34 : 4.6875);
    metrics.calculatedHeight = windowHeight / 3.5105;
  }
  return metrics;
}

double forYouTileDivisor(bool pad, bool landscape) {
  if (pad) return landscape ? 5.2 : 4.3;
  return landscape ? 3.45 : 2.3;
}

// Probes from the anchor point to the right until a tile is hit, then returns the offset that puts
// its centre on the anchor. With shift 80, centreX 200 and proposedX 100 the first probe is 220; a
// tile centred at 230 gives 230 + 80 - 200 = 110.
double forYouSnapOffset(const ForYouSnapInput& in) {
  // How far left of the middle the point lies whose tile is settled on.
  double shift = in.calculatedWidth;
  if (in.landscape) shift = in.pad ? 0 : in.calculatedHeight;
  // At least 1, or a zero spacing would keep the loop below from ending.
  const double step = std::max(1.0, in.spacing);
  for (double probe = in.proposedX + in.centreX - shift; probe <= in.contentWidth; probe += step) {
    const auto tile = in.tileAt ? in.tileAt(probe) : std::nullopt;
    if (tile) return tile->center().x() + shift - in.centreX;
  }
  return in.proposedX;
}

int forYouRowHeight(bool pad, bool landscape) {
  if (landscape) return pad ? 330 : 260;
  return pad ? 230 : 210;
}

ForYouTileRow::ForYouTileRow(QWidget* parent) : QListView(parent) {
  QScrollBar* bar = horizontalScrollBar();
  connect(bar, &QScrollBar::sliderReleased, this, &ForYouTileRow::snap);
  // Placed by the row (the insets), never moved by the user.
  setViewMode(QListView::IconMode);
  // setPositionForIndex ignores a Static view, so placeTiles() needs Free. setMovement also turns
  // dragging on, which is why the two calls that turn it off come after it.
  setMovement(QListView::Free);
  setDragEnabled(false);
  setDragDropMode(QAbstractItemView::NoDragDrop);
}

void ForYouTileRow::setTileSide(int side, int rowHeight) {
  if (iconSize() != QSize(side, side)) {
    setIconSize(QSize(side, side));
    // The extra 44 holds the label, the extra 12 the gap: a side of 150 makes cells of 162 by 194.
    setGridSize(QSize(side + 12, side + 44));
  }
  setFixedHeight(rowHeight);
  placeTiles();
}

// Does nothing before a model is set. With cells 162 wide the tiles start at 27, 189 and 351.
void ForYouTileRow::placeTiles() {
  if (!model()) return;
  const int step = gridSize().width();
  for (int row = 0; row < model()->rowCount(); ++row)
    setPositionForIndex(QPoint(kLeftInset + row * step, 0), model()->index(row, 0));
  updateGeometries();
}

// The base class sets its own scroll range, so it runs first and the range is then replaced.
// Content ending at 513 in a viewport 400 wide gives a maximum of 513 + 32 - 400 = 145.
void ForYouTileRow::updateGeometries() {
  QListView::updateGeometries();
  if (!model()) return;
  // The content ends the right inset after the last tile.
  int content = 0;
  for (int row = 0; row < model()->rowCount(); ++row)
    content = std::max(content, rectForIndex(model()->index(row, 0)).right() + 1);
  QScrollBar* bar = horizontalScrollBar();
  bar->setRange(0, std::max(0, content + kRightInset - viewport()->width()));
  bar->setPageStep(viewport()->width());
}

int ForYouTileRow::snapOffset(int proposedX) const {
  const QWidget* frame = window();
  ForYouSnapInput in;
  in.pad = shell::isPad();
  in.landscape = frame->width() > frame->height();
  const ForYouTileMetrics metrics = forYouTileMetrics(frame->width(), frame->height(), in.pad);
  in.calculatedWidth = metrics.calculatedWidth;
  in.calculatedHeight = metrics.calculatedHeight;
  // The row's middle, in the coordinates of the tiles' area.
  in.centreX = width() / 2.0 - viewport()->x();
  in.proposedX = proposedX;
  in.spacing = std::max(1, gridSize().width() - iconSize().width());
  const int offset = horizontalOffset();
  in.contentWidth = offset + viewport()->width() + horizontalScrollBar()->maximum() - horizontalScrollBar()->value();
  const int middleY = viewport()->height() / 2;
  // The probe works in content coordinates while indexAt and visualRect use the viewport's, so the
  // offset is taken off on the way in and added back on the way out.
  in.tileAt = [this, offset, middleY](double x) -> std::optional<QRectF> {
    const QModelIndex index = indexAt(QPoint(int(std::floor(x)) - offset, middleY));
    if (!index.isValid()) return std::nullopt;
    return QRectF(visualRect(index)).translated(offset, 0);
  };
  const QScrollBar* bar = horizontalScrollBar();
  // The first and last tiles often cannot reach the anchor; the clamp leaves them at the row's
  // ends.
  return std::clamp(int(std::lround(forYouSnapOffset(in))), bar->minimum(), bar->maximum());
}

void ForYouTileRow::snap() {
  // A pending wheel timer would otherwise settle the row a second time.
  wheelEnd_.cancelAll();
  wheeledSideways_ = false;
  QScrollBar* bar = horizontalScrollBar();
  const int from = bar->value();
  const int to = snapOffset(from);
  ui::Anim::stopAll(this);
  if (to == from) return;
  QPointer<QScrollBar> guard(bar);
  ui::Anim::run(this, kSettleMs, from, to, [guard](const QVariant& value) {
    if (guard) guard->setValue(value.toInt());
  }, {}, QEasingCurve::OutCubic);
}

void ForYouTileRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A press catches a row that is still settling, so the animation does not pull against the
    // pointer.
    ui::Anim::stopAll(this);
    pressed_ = true;
    dragging_ = false;
    pressAt_ = event->position().toPoint();
    pressOffset_ = horizontalScrollBar()->value();
  }
  QListView::mousePressEvent(event);
}

void ForYouTileRow::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ && (event->buttons() & Qt::LeftButton)) {
    const QPoint moved = event->position().toPoint() - pressAt_;
    // Only a mostly sideways move past the platform's drag distance starts a drag; once started,
    // it lasts until release whatever the direction.
    if (!dragging_ && std::abs(moved.x()) >= QApplication::startDragDistance() && std::abs(moved.x()) > std::abs(moved.y()))
      dragging_ = true;
    if (dragging_) {
      // The content follows the pointer, as a finger drags it.
      horizontalScrollBar()->setValue(pressOffset_ - moved.x());
      event->accept();
      return;
    }
  }
  QListView::mouseMoveEvent(event);
}

void ForYouTileRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    if (dragging_) {
      dragging_ = false;
      {
        // The view ends its press, but a drag is no click: the tile under the pointer stays shut.
        const QSignalBlocker quiet(this);
        QListView::mouseReleaseEvent(event);
      }
      // The press had already marked the tile under the pointer.
      clearSelection();
      setCurrentIndex({});
      snap();
      return;
    }
  }
  QListView::mouseReleaseEvent(event);
}

void ForYouTileRow::wheelEvent(QWheelEvent* event) {
  QListView::wheelEvent(event);
  // Stays set until snap(), so later events of the same gesture count even without a sideways
  // part.
  if (event->angleDelta().x() != 0 || event->pixelDelta().x() != 0) wheeledSideways_ = true;
  if (!wheeledSideways_) return;
  // A device that reports the end of its gesture settles at once, without the quiet time.
  if (event->phase() == Qt::ScrollEnd) {
    snap();
    return;
  }
  wheelEnd_.cancelAll();
  QPointer<ForYouTileRow> self(this);
  wheelEnd_.schedule(kWheelQuiet, [self] {
    if (self) self->snap();
  });
}

}  // namespace streamingui
