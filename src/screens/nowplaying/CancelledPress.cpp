#include "screens/nowplaying/CancelledPress.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <utility>

namespace nowplaying {

CancelledPress::CancelledPress(std::function<bool(QObject*)> ours, std::function<void()> cancelled, QObject* parent)
    : QObject(parent), ours_(std::move(ours)), cancelled_(std::move(cancelled)) {}

CancelledPress::~CancelledPress() { end(); }

void CancelledPress::begin(QWidget* pressed) {
  pressed_ = pressed;
  if (watching_) return;
  watching_ = true;
  // The whole program: the pointer may be taken anywhere, and the key goes to whatever has focus.
  qApp->installEventFilter(this);
}

void CancelledPress::end() {
  pressed_ = nullptr;
  if (!watching_) return;
  watching_ = false;
  // Safe while filtering: the application skips a filter removed during its own pass.
  qApp->removeEventFilter(this);
}

void CancelledPress::cancel() {
  if (!watching_) return;
  end();
  cancelled_();
}

bool CancelledPress::eventFilter(QObject* watched, QEvent* event) {
  if (!watching_) return false;
  switch (event->type()) {
    // While the press lasts every mouse event belongs to its widget: one that reaches another
    // widget means the release will not come.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (watched->isWidgetType() && !ours_(watched)) cancel();
      return false;
    // A popup takes the pointer.
    case QEvent::Show:
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup) cancel();
      return false;
    case QEvent::TouchCancel:
      cancel();
      return false;
    // Escape calls the press off, and is used up doing it: the window's own Escape (back) does
    // not run as well. Taking the override keeps the key from the window's shortcuts.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
      event->accept();
      if (event->type() == QEvent::KeyPress) cancel();
      return true;
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
      if (watched == pressed_) cancel();
      return false;
    case QEvent::EnabledChange:
      if (watched == pressed_ && !pressed_->isEnabled()) cancel();
      return false;
    default:
      return false;
  }
}

}  // namespace nowplaying
