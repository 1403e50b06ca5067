/*
 * Paints one of two pixmaps, turned by an angle taken from progress_. No timer runs here: the
 * caller drives setProgress(), and each call schedules a repaint.
 */
#include "screens/nowplaying/FlipView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <utility>

namespace nowplaying {

FlipView::FlipView(const QPixmap& from, const QPixmap& to, QWidget* parent) : QWidget(parent), from_(from), to_(to) {
  setObjectName(QStringLiteral("oFlipView"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void FlipView::setProgress(double progress) {
  progress_ = std::clamp(progress, 0.0, 1.0);
  update();
}

void FlipView::turnRound() {
  std::swap(from_, to_);
  // With the faces swapped, progress 0.25 becomes 0.75: the same face stays up, and running on to
  // 1 lays it flat.
  setProgress(1.0 - progress_);
}

void FlipView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  // From the right: the face being left turns its right edge away, the new face comes in
  // with its left edge last.
  const double angle = progress_ * 180.0;
  const bool leaving = angle < 90.0;
  const QPixmap& face = leaving ? from_ : to_;
  // The second face runs from -90 to 0 degrees, so it ends unmirrored: progress 0.75 is 135
  // degrees, drawn at -45.
  const double turned = leaving ? angle : angle - 180.0;
  if (std::abs(turned) >= 89.5) return;  // edge-on: nothing to see
  const QPointF middle = QRectF(rect()).center();
  QTransform turn;
  // Qt applies the last of these calls first: centre to origin, turn, then back.
  turn.translate(middle.x(), middle.y());
  turn.rotate(-turned, Qt::YAxis);
  turn.translate(-middle.x(), -middle.y());
  painter.setTransform(turn);
  painter.drawPixmap(rect(), face);
}

void FlipView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace nowplaying
