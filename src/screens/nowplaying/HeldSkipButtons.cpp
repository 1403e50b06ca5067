#include "screens/nowplaying/HeldSkipButtons.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "screens/nowplaying/MusicViewParts.h"

namespace nowplaying {
namespace {

// The test's seam for the wait before a hold winds: a child timer of the pressed button.
const QString kWaitName = QStringLiteral("longPressTimer");

void stopWaits(QPushButton* button) {
  for (QTimer* t : button->findChildren<QTimer*>(kWaitName, Qt::FindDirectChildrenOnly)) {
    t->stop();
    t->deleteLater();
  }
}

// While a button is held, every mouse event belongs to it: one that reaches another widget, or
// a popup that opens (it takes the pointer), means the button will get no release. A touch
// press cancelled by the system ends it too.
class PointerTakenWatch final : public QObject {
 public:
  PointerTakenWatch(std::function<bool(QObject*)> isOurs, std::function<void()> taken)
      : isOurs_(std::move(isOurs)), taken_(std::move(taken)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool taken = false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        taken = watched->isWidgetType() && !isOurs_(watched);
        break;
      case QEvent::Show:
        taken = watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup;
        break;
      case QEvent::TouchCancel:
        taken = true;
        break;
      default:
        break;
    }
    if (taken) taken_();
    return false;
  }

 private:
  std::function<bool(QObject*)> isOurs_;
  std::function<void()> taken_;
};

}  // namespace

HeldSkipButtons::HeldSkipButtons(QPushButton* previous, QPushButton* next, std::function<void(bool, bool)> wind,
                                 QObject* parent)
    : QObject(parent), previous_(previous), next_(next), wind_(std::move(wind)) {
  for (QPushButton* b : {previous, next}) b->installEventFilter(this);
}

HeldSkipButtons::~HeldSkipButtons() { cancel(); }

void HeldSkipButtons::cancel() {
  watchPointer(false);
  QPushButton* button = pressed_;
  if (!button || cancelled_) return;
  cancelled_ = true;
  stopWaits(button);
  button->setDown(false);
  if (held_) {
    held_ = false;
    wind_(button == previous_, false);
  }
}

void HeldSkipButtons::press(QPushButton* button) {
  if (pressed_ && pressed_ != button) cancel();
  pressed_ = button;
  held_ = false;
  cancelled_ = false;
  stopWaits(button);
  watchPointer(true);
  QPointer<QPushButton> guard(button);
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
  watchPointer(false);
  stopWaits(button);
  pressed_ = nullptr;
  cancelled_ = false;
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
      const bool wound = held_;
      release(button);
      return wound;  // the release of a hold is not a tap
    }
    // Ways a press ends without a release: the button hidden (with the screen or the window
    // minimised) or disabled, the window no longer active.
    case QEvent::WindowDeactivate:
      cancel();
      return false;
    case QEvent::Hide:
      if (button == pressed_) cancel();
      return false;
    case QEvent::EnabledChange:
      if (button == pressed_ && !button->isEnabled()) cancel();
      return false;
    default:
      return false;
  }
}

void HeldSkipButtons::watchPointer(bool watch) {
  if (!watch) {
    pointerWatch_.reset();
    return;
  }
  if (pointerWatch_) return;
  pointerWatch_ = std::make_unique<PointerTakenWatch>(
      [this](QObject* o) { return o == previous_ || o == next_; },
      [this] {
        // Posted: cancelling removes this watch, which is still filtering.
        QTimer::singleShot(0, this, [this] { cancel(); });
      });
  qApp->installEventFilter(pointerWatch_.get());
}

}  // namespace nowplaying
