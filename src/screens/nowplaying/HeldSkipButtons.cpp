/*
 * Filters the mouse events of two buttons and turns a long press into a pair of wind_ calls, one
 * to start and one to stop. press() starts a single-shot timer whose timeout sets held_ and starts
 * the wind; release() or cancel() stops it. Both clear held_ before the stop call, so one wind is
 * not stopped twice.
 */
#include "screens/nowplaying/HeldSkipButtons.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "screens/nowplaying/CancelledPress.h"
#include "screens/nowplaying/MusicViewParts.h"

namespace nowplaying {
namespace {

// The test's seam for the wait before a hold winds: a child timer of the pressed button.
const QString kWaitName = QStringLiteral("longPressTimer");

void stopWaits(QPushButton* button) {
  for (QTimer* t : button->findChildren<QTimer*>(kWaitName, Qt::FindDirectChildrenOnly)) {
    // Stopped at once, since deleteLater() leaves the timer alive until control returns to the
    // event loop.
    t->stop();
    t->deleteLater();
  }
}

}  // namespace

HeldSkipButtons::HeldSkipButtons(QPushButton* previous, QPushButton* next, std::function<void(bool, bool)> wind,
                                 QObject* parent)
    : QObject(parent),
      previous_(previous),
      next_(next),
      wind_(std::move(wind)),
      cancelWatch_(new CancelledPress([this](QObject* o) { return o == previous_ || o == next_; },
                                      [this] { cancel(); }, this)) {
  for (QPushButton* b : {previous, next}) b->installEventFilter(this);
}

// A wind still running gets its stop call from here, so whatever wind_ captures must outlive this
// object.
HeldSkipButtons::~HeldSkipButtons() { cancel(); }

void HeldSkipButtons::cancel() {
  cancelWatch_->end();
  QPushButton* button = pressed_;
  if (!button || cancelled_) return;
  cancelled_ = true;
  stopWaits(button);
  // A QPushButton that is not down emits no clicked() when its release arrives; this is what keeps
  // a cancelled press from being a tap.
  button->setDown(false);
  if (held_) {
    held_ = false;
    wind_(button == previous_, false);
  }
}

void HeldSkipButtons::press(QPushButton* button) {
  // One set of flags serves both buttons, so a press left open on the other one must be closed
  // before they are reset.
  if (pressed_ && pressed_ != button) cancel();
  pressed_ = button;
  held_ = false;
  cancelled_ = false;
  stopWaits(button);
  cancelWatch_->begin(button);
  QPointer<QPushButton> guard(button);
  // As a child of the button the timer goes when the button does, and stopWaits() can find it by
  // name.
  auto* wait = new QTimer(button);
  wait->setObjectName(kWaitName);
  wait->setSingleShot(true);
  connect(wait, &QTimer::timeout, this, [this, guard, wait] {
    wait->deleteLater();
    if (!guard || guard != pressed_ || cancelled_ || !guard->isDown()) return;
    held_ = true;
    wind_(guard == previous_, true);
  });
  wait->start(kLongPressMs);
}

void HeldSkipButtons::release(QPushButton* button) {
  cancelWatch_->end();
  stopWaits(button);
  pressed_ = nullptr;
  cancelled_ = false;
  // A short press returns with the button still down, so the button's own handler makes the click.
  // After a hold the filter swallows the release, and the button has to be raised by hand.
  if (!held_) return;
  held_ = false;
  button->setDown(false);
  wind_(button == previous_, false);
}

bool HeldSkipButtons::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  if (!button || (button != previous_ && button != next_)) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) press(button);
      return false;
    case QEvent::MouseMove: {
      if (button != pressed_) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!(mouse->buttons() & Qt::LeftButton)) {
        // Its release went elsewhere: the press is over.
        if (cancelled_) pressed_ = nullptr, cancelled_ = false;
        return false;
      }
      // Dragged off, the press is cancelled; the button would take it up again on the way back.
      if (!cancelled_ && !button->rect().contains(mouse->position().toPoint())) cancel();
      return cancelled_;
    }
    case QEvent::MouseButtonRelease: {
      if (button != pressed_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      // Read before release() clears it.
      const bool wound = held_;
      release(button);
      return wound;  // the release of a hold is not a tap
    }
    default:
      return false;
  }
}

}  // namespace nowplaying
