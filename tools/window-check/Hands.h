#pragma once
// A user's pointer and keyboard for the checks in real windows: XTest events go through the X
// server to the program's own connection, as a mouse's and a keyboard's do.

#include <QPoint>

#include <string>

class QWidget;
struct _XDisplay;

namespace windowcheck {

class Hands {
 public:
  // Without an X server that offers XTest, ok() is false.
  Hands();
  ~Hands();
  Hands(const Hands&) = delete;
  Hands& operator=(const Hands&) = delete;

  bool ok() const { return display_ != nullptr; }

  void moveTo(QPoint global);
  // Button 1 is the left, 3 the right one.
  void button(bool down, unsigned int which = 1);
  // The same, sent to the X server without letting the events into this program at once: for
  // steps run from the program's own event loop (a timer), where a nested loop that an event
  // starts (a drag's) must not run inside the step.
  void sendMove(QPoint global);
  void sendButton(bool down, unsigned int which = 1);
  void click(QWidget* widget, QPoint at, unsigned int which = 1);
  void click(QWidget* widget);
  // One key given by its keysym, Shift (and Control, Alt) held around it when asked.
  bool key(unsigned long keysym, bool shift = false);
  bool chord(unsigned long keysym, bool control, bool alt = false);
  // Letters, digits and spaces as typed on the keyboard.
  bool type(const std::string& text);

 private:
  void flush();
  _XDisplay* display_ = nullptr;
};

}  // namespace windowcheck
