/*
 * Feeds synthetic pointer and key events to the X server through XTest, over a display connection
 * opened and closed with the object. The methods pass that connection to Xlib unchecked, so ok()
 * must hold before any of them is called. Most finish in flush(), which also runs this program's
 * event loop briefly, so handlers may run before the call returns; sendMove() and sendButton()
 * stop at XFlush().
 */
#include "Hands.h"

#include <QCoreApplication>
#include <QWidget>

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace windowcheck {

Hands::Hands() : display_(XOpenDisplay(nullptr)) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    // Null makes ok() false and keeps the destructor from closing the display twice.
    display_ = nullptr;
  }
}

Hands::~Hands() {
  if (display_) XCloseDisplay(display_);
}

void Hands::moveTo(QPoint global) {
  XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
  flush();
}

void Hands::button(bool down, unsigned int which) {
  XTestFakeButtonEvent(display_, which, down ? True : False, CurrentTime);
  flush();
}

void Hands::sendMove(QPoint global) {
  XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
  XFlush(display_);
}

void Hands::sendButton(bool down, unsigned int which) {
  XTestFakeButtonEvent(display_, which, down ? True : False, CurrentTime);
  XFlush(display_);
}

void Hands::click(QWidget* widget, QPoint at, unsigned int which) {
  // The widget is read only here, before any event goes out, so a handler that deletes it does not
  // disturb the press and release.
  moveTo(widget->mapToGlobal(at));
  button(true, which);
  button(false, which);
}

void Hands::click(QWidget* widget) { click(widget, widget->rect().center()); }

bool Hands::key(unsigned long keysym, bool shift) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
  // Checked before the first press, so a false return leaves no key held down.
  if (code == 0 || (shift && shiftCode == 0)) return false;
  if (shift) XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
  flush();
  return true;
}

bool Hands::chord(unsigned long keysym, bool control, bool alt) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  const KeyCode controlCode = XKeysymToKeycode(display_, XK_Control_L);
  const KeyCode altCode = XKeysymToKeycode(display_, XK_Alt_L);
  if (code == 0 || (control && controlCode == 0) || (alt && altCode == 0)) return false;
  if (control) XTestFakeKeyEvent(display_, controlCode, True, CurrentTime);
  if (alt) XTestFakeKeyEvent(display_, altCode, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // Modifiers are released in reverse order, after the key itself.
  if (alt) XTestFakeKeyEvent(display_, altCode, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display_, controlCode, False, CurrentTime);
  flush();
  return true;
}

bool Hands::type(const std::string& text) {
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    // XStringToKeysym() takes names, and a letter or digit is its own: 'B' becomes "b" with Shift
    // held. '-' is named "minus", so it yields NoSymbol and ends the typing, with the earlier
    // characters already sent.
    const KeySym symbol =
        c == ' ' ? XK_space : XStringToKeysym(std::string(1, char(upper ? c - 'A' + 'a' : c)).c_str());
    if (symbol == NoSymbol || !key(symbol, upper)) return false;
  }
  return true;
}

void Hands::flush() {
  XFlush(display_);
  // Waits until the server has handled the requests.
  XSync(display_, False);
  // The events reach the program through its own connection; let them in.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace windowcheck
