#pragma once
// The monkey's hands and eyes on the X server: finds the program's window, moves and presses
// the pointer and types through XTest (as a user's devices would, so the program sees real
// input events), resizes the window, and asks whether the program still answers with the
// _NET_WM_PING a window manager sends (Qt answers it from the thread that handles its events,
// so a pong means the program's event loop runs).

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace monkey {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class XDriver {
 public:
  XDriver();
  ~XDriver();
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  bool ok() const { return display_ != nullptr && hasXTest_; }
  const std::string& error() const { return error_; }
  Rect screen() const;

  // The largest viewable, managed top-level window of process `pid`; none while there is none.
  std::optional<Window> findWindow(int pid);
  // The window's place on the screen; none when it went away.
  std::optional<Rect> geometry(Window window);

  void moveTo(int x, int y);
  void button(unsigned button, bool down);
  // Press and release of a key given by its keysym name ("Escape", "Left", "a"), with the
  // modifier keysyms held around it; false when the keyboard map has no such key.
  bool key(const std::string& name, const std::vector<std::string>& modifiers = {});
  void focus(Window window);
  void resize(Window window, int width, int height);
  // The rows of a list visible in `area` (on the screen), found by their look: bands between the
  // thin lines that separate a list's rows, read from the screen's pixels down a column at
  // `columnX`. A row is at least `minHeight` and at most `maxHeight` high (of the first, above the
  // first line, only its lowest `minHeight` is known); none when no list shows.
  std::vector<Rect> listRows(const Rect& area, int columnX, int minHeight, int maxHeight);
  // Sends a ping and waits up to `limit` for its answer.
  bool ping(Window window, std::chrono::milliseconds limit);
  void sync();

 private:
  Display* display_ = nullptr;
  bool hasXTest_ = false;
  std::string error_;
  Atom wmProtocols_ = 0, wmPing_ = 0, wmPid_ = 0;
  uint32_t pingSerial_ = 0;
};

}  // namespace monkey
