/*
 * Turns a left-button drag over the content into scroll bar movement, using one event filter on
 * the viewport and the widgets below it. A press records the pointer, both scroll values and the
 * pressed widget; moves are measured against that record and a release ends it. Once a drag
 * starts, moves and the final release are swallowed, since the pressed widget has already been
 * sent a release.
 */
#include "ui/controls/ScrollInsideScrollView.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QScrollBar>

ScrollInsideScrollView::ScrollInsideScrollView(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  watch(viewport());
}

bool ScrollInsideScrollView::touchesShouldBegin(const QList<QPoint>& points) const {
  for (const QPoint& point : points)
    for (const QRect& rect : scrollAcceptRects_)
      if (rect.contains(point)) return true;
  return false;
}

void ScrollInsideScrollView::watch(QWidget* widget) {
  widget->installEventFilter(this);
  // Installing the same filter again on a widget only moves it to the front, so nothing is handled
  // twice.
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) watch(child);
}

void ScrollInsideScrollView::cancelContentPress() {
  if (!pressTarget_) return;
  // A release far outside the target ends its press without a click.
  const QPoint outside(-100000, -100000);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(outside),
                      QPointF(pressTarget_->mapToGlobal(outside)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // The sent release passes through eventFilter too; without this flag it would count as the end
  // of the drag and never reach the target.
  cancelling_ = true;
  QApplication::sendEvent(pressTarget_, &release);
  cancelling_ = false;
}

bool ScrollInsideScrollView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(child);
    return false;
  }
  if (cancelling_ || !widget()) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !target) return false;
      const QPoint global = mouse->globalPosition().toPoint();
      tracking_ = !touchesShouldBegin({widget()->mapFromGlobal(global)});
      dragging_ = false;
      pressGlobal_ = global;
      startScroll_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
      // An ignored press travels on to the parent and comes here again, so the last widget offered
      // it is kept.
      pressTarget_ = target;
      return false;  // the content has the press at once
    }
    case QEvent::MouseMove: {
      if (!tracking_) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint delta = mouse->globalPosition().toPoint() - pressGlobal_;
      if (!dragging_) {
        if (delta.manhattanLength() < QApplication::startDragDistance()) return false;
        dragging_ = true;
        cancelContentPress();
      }
      // Measured from the press, not the last move: from value 100, dragging up 30 pixels gives
      // 130.
      horizontalScrollBar()->setValue(startScroll_.x() - delta.x());
      verticalScrollBar()->setValue(startScroll_.y() - delta.y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const bool wasDragging = dragging_;
      tracking_ = dragging_ = false;
      pressTarget_ = nullptr;
      return wasDragging;
    }
    default:
      return false;
  }
}
