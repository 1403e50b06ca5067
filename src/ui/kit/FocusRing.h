// Focus shown the way desktop programs show it: once the keyboard moves the focus (Tab, the
// arrows), the focused button, field or slider gets a ring drawn around it and a list its
// current row framed; a click hides both until the keyboard moves again. Right after such a
// move, Space belongs to the focused control (a button clicks, a list opens its row); once the
// row is opened (or after a click) the window's own Space (play and pause) takes it again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QPainter;
class QWidget;

namespace ui {

class FocusRing : public QObject {
  Q_OBJECT
 public:
  // Installed once on the application; later calls do nothing.
  static void install();
  // Whether the keyboard moved the focus since the last click (false before install()): the
  // focus is drawn.
  static bool keyboardFocus();
  // Whether Space goes to the focused control: the keyboard moved the focus and nothing was
  // opened by key since.
  static bool spaceForFocus();
  // A list opened its row by key: the next Space plays and pauses again (the focus still shows).
  static void rowOpenedByKey();
  // The focus drawn no more until the keyboard moves it again.
  static void hideUntilKeyboardMoves();
  // The frame a list draws around its current row while the ring shows.
  static void paintRowFrame(QPainter& painter, QRect rect, const QWidget* view);
  // After a screen came in front (pushed, popped back to, a tab picked): its first list takes
  // the focus on the next turn, so the arrows move in it at once. Nothing moves while a list of
  // the screen already holds the focus, a text field holds it, or a dialog is open in the window.
  static void focusContentLater(QWidget* screen);
  // Whether `widget` is one the ring is drawn around.
  static bool ringsWidget(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FocusRing();
  void setKeyboard(bool keyboard);
  void follow(QWidget* widget);
  void place();

  bool keyboard_ = false;
  bool spaceForFocus_ = false;
  QPointer<QWidget> target_;
  QPointer<QWidget> ring_;
};

}  // namespace ui
