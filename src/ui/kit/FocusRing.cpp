/*
 * Tracks whether the keyboard or the mouse was used last and shows the focus accordingly. One
 * object, a child of the application, filters its events: a moving key or a mouse press goes to
 * setKeyboard(), while focusChanged goes to follow(), which gives the newly focused control a ring
 * of its own. Both end in place(), which alone decides where the ring sits and whether it shows.
 * Item views get no ring widget, so they are repainted when the state flips.
 */
#include "ui/kit/FocusRing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "ui/dialogs/DialogBaseView.h"

namespace ui {

namespace {

FocusRing* gRing = nullptr;

QColor ringColour(const QWidget* widget) {
  QColor colour = (widget ? widget->palette() : QApplication::palette()).color(QPalette::Highlight);
  colour.setAlpha(220);
  return colour;
}

// Drawn over the focused control, inside its edges (a parent's layout may leave no room
// outside), letting every click through.
class RingView final : public QWidget {
 public:
  explicit RingView(QWidget* target) : QWidget(target) {
    setObjectName(QStringLiteral("oFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ringColour(parentWidget()), 2.0));
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen is centred on its path, so an inset of 1.5 paints from 0.5 to 2.5 px inside the
    // edge and nothing is clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
  }
};

bool movesFocus(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    // With Alt or Control these keys are commands (Alt+Left, Ctrl+Tab) and leave the state alone;
    // Shift still counts, as in Shift+Tab.
    case Qt::Key_PageDown: return !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
    default: return false;
  }
}

}  // namespace

FocusRing::FocusRing() : QObject(qApp) {
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::install() {
  if (!gRing && qApp) gRing = new FocusRing;
}

bool FocusRing::keyboardFocus() { return gRing && gRing->keyboard_; }

bool FocusRing::spaceForFocus() { return gRing && gRing->keyboard_ && gRing->spaceForFocus_; }

void FocusRing::rowOpenedByKey() {
  if (gRing) gRing->spaceForFocus_ = false;
}

void FocusRing::hideUntilKeyboardMoves() {
  if (gRing) gRing->setKeyboard(false);
}

bool FocusRing::ringsWidget(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QLineEdit*>(widget);
}

void FocusRing::focusContentLater(QWidget* screen) {
  QPointer<QWidget> guard(screen);
  // The zero timer waits for the event loop, so visibility and focus are judged after the caller
  // has finished; with `screen` as context it is dropped if the screen dies first.
  QTimer::singleShot(0, screen, [guard] {
    if (!guard || !guard->isVisible()) return;
    QWidget* focus = QApplication::focusWidget();
    // A list of the screen already has it; a field keeps it while typed into. A button the
    // focus fell to when the last screen went is no place for the arrows.
    if (focus && ((guard->isAncestorOf(focus) && qobject_cast<QAbstractItemView*>(focus)) || qobject_cast<QLineEdit*>(focus)))
      return;
    if (DialogBaseView::keyDialog(guard->window())) return;
    for (auto* view : guard->findChildren<QAbstractItemView*>())
      if (view->isVisible() && view->isEnabled() && (view->focusPolicy() & Qt::TabFocus)) {
        view->setFocus(Qt::OtherFocusReason);
        return;
      }
  });
}

void FocusRing::paintRowFrame(QPainter& painter, QRect rect, const QWidget* view) {
  // The painter is the caller's: without save and restore, this pen and brush would leak into
  // whatever it draws next.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ringColour(view), 2.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 4, 4);
  painter.restore();
}

void FocusRing::setKeyboard(bool keyboard) {
  // Set before the early return: after rowOpenedByKey() keyboard_ is still true, and the next
  // arrow key must give Space back to the control.
  spaceForFocus_ = keyboard;
  if (keyboard_ == keyboard) return;
  keyboard_ = keyboard;
  place();
  // Lists draw their row frame themselves.
  if (auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget())) view->viewport()->update();
}

// `widget` is null when no widget has the focus; the old ring then goes and none replaces it.
void FocusRing::follow(QWidget* widget) {
  if (target_) target_->removeEventFilter(this);
  delete ring_.data();
  target_ = ringsWidget(widget) ? widget : nullptr;
  if (target_) {
    target_->installEventFilter(this);
    ring_ = new RingView(target_);
  }
  place();
}

void FocusRing::place() {
  if (!ring_ || !target_) return;
  ring_->setGeometry(target_->rect());
  ring_->setVisible(keyboard_ && target_->hasFocus());
  ring_->raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // Seen before the control handles the key, so when Tab then moves the focus, follow()
      // already finds keyboard_ true.
      if (movesFocus(static_cast<QKeyEvent*>(event))) setKeyboard(true);
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      setKeyboard(false);
      break;
    case QEvent::ShortcutOverride: {
      // Space on a control the keyboard reached is that control's, not the window's.
      auto* key = static_cast<QKeyEvent*>(event);
      auto* widget = qobject_cast<QWidget*>(watched);
      if (spaceForFocus() && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && widget &&
          widget == QApplication::focusWidget() &&
          (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget))) {
        // An accepted ShortcutOverride makes Qt deliver Space as a plain key press instead of
        // triggering a shortcut.
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::Resize:
    case QEvent::Show:
      if (watched == target_) place();
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ui
