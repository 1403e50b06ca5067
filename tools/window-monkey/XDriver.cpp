/*
 * Drives and observes windows over one Xlib connection: input goes out through XTest, window
 * look-ups and screen pixels come back as replies, and ping() tests whether a client still handles
 * its messages. Xlib buffers requests, so the input and window-changing methods flush before they
 * return. Check ok() first, since apart from screen() the methods use the display without testing
 * it. Events are read in ping() alone, which discards those it is not waiting for.
 */
#include "XDriver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>

namespace monkey {

namespace {

// A window that goes away between a look-up and a request is no fault of the monkey's: the error
// is passed over instead of ending the process, as Xlib's default handler would.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XDriver::XDriver() {
  // The handler is process-wide, so it covers every Xlib connection in this process.
  XSetErrorHandler(ignoreError);
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    error_ = "cannot open the X display (is DISPLAY set? run under xvfb-run)";
    return;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
  if (!hasXTest_) error_ = "the X server has no XTest extension";
  wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  wmPing_ = XInternAtom(display_, "_NET_WM_PING", False);
  wmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
  // The program answers a ping by sending it back to the root window for a window manager
  // (structure masks); any client selecting one of them on the root receives it.
  XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask | SubstructureNotifyMask);
  // Waits until the server has handled the selection above, so that it is in force before the
  // first ping.
  XSync(display_, False);
}

XDriver::~XDriver() {
  if (display_) XCloseDisplay(display_);
}

Rect XDriver::screen() const {
  if (!display_) return {};
  return {0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

// Looks at the root's direct children, not deeper, so a window inside another client's frame is
// not found. On equal areas the first one listed wins.
std::optional<Window> XDriver::findWindow(int pid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> best;
  long bestArea = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, children[i], wmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success)
      continue;
    // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the value is read
    // as an unsigned long and not as a 32-bit integer.
    const bool ours = data && items == 1 && format == 32 && int(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    const long area = long(attributes.width) * attributes.height;
    if (ours && area > bestArea) {
      best = children[i];
      bestArea = area;
    }
  }
  if (children) XFree(children);
  return best;
}

std::optional<Rect> XDriver::geometry(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent window; translating the window's own
  // origin gives it relative to the root, as the pointer calls need.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return Rect{x, y, attributes.width, attributes.height};
}

// Grabs one strip of the screen, starting at columnX and top, and scans it downwards for
// separators. Positions inside the image are relative to that corner, so top is added back for
// each row returned.
std::vector<Rect> XDriver::listRows(const Rect& area, int columnX, int minHeight, int maxHeight) {
  std::vector<Rect> rows;
  const Rect whole = screen();
  const int left = std::max(area.x, whole.x), top = std::max(area.y, whole.y);
  // Clipped to the screen, because XGetImage fails for a rectangle that reaches outside it.
  const int right = std::min(area.x + area.width, whole.width), bottom = std::min(area.y + area.height, whole.height);
  // A separator spans the row's width: it is checked over a stretch right of the column.
  const int span = std::min(160, right - columnX - 1);
  if (columnX < left || span < 40 || bottom - top < 3 * minHeight) return rows;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), columnX, top, unsigned(span), unsigned(bottom - top),
                            AllPlanes, ZPixmap);
  if (!image) return rows;
  // The mask keeps the 24 colour bits, so that unused high bits cannot make equal colours differ.
  auto pixel = [&](int x, int y) { return XGetPixel(image, x, y) & 0xffffff; };
  auto light = [](unsigned long p) { return ((p >> 16) & 0xff) > 0xa0 && ((p >> 8) & 0xff) > 0xa0 && (p & 0xff) > 0xa0; };
  // A separator: a line one or two pixels thin, one light colour all along, set off from the
  // (also even) background above and below it.
  auto separator = [&](int y) {
    if (y < 2 || y + 3 >= image->height) return false;
    // The samples two above and three below leave room for a line covering y and y + 1, with a
    // pixel to spare on either side.
    const unsigned long line = pixel(0, y), above = pixel(0, y - 2), below = pixel(0, y + 3);
    if (!light(line) || line == above || line == below || above != below) return false;
    for (int x = 0; x < span; x += 4) {
      if (pixel(x, y) != line || pixel(x, y - 2) != above || pixel(x, y + 3) != below) return false;
    }
    return true;
  };
  int previous = -1;
  // With minHeight 36 and maxHeight 140, lines at 50 and 106 give a first row at top + 14, 36
  // high, and a second at top + 51, 55 high.
  for (int y = 2; y + 3 < image->height; ++y) {
    if (!separator(y)) continue;
    if (previous < 0) {
      // The first row has a header or a bar above it, no line: at least its lowest part counts.
      if (y > minHeight) rows.push_back({area.x, top + y - minHeight, area.width, minHeight});
    } else if (const int height = y - previous; height >= minHeight && height <= maxHeight) {
      rows.push_back({area.x, top + previous + 1, area.width, height - 1});
    }
    // Moved on even when the gap was no valid row, so that the next row is measured from the
    // nearest line above it.
    previous = y;
    y += 2;  // past a line two pixels thin
  }
  XDestroyImage(image);
  return rows;
}

void XDriver::moveTo(int x, int y) {
  // Screen -1 means the one the pointer is on; x and y are relative to its root window, not to the
  // program's window.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void XDriver::button(unsigned button, bool down) {
  XTestFakeButtonEvent(display_, button, down, CurrentTime);
  XFlush(display_);
}

// Nothing is sent when the main key is missing from the keymap, while a missing modifier is left
// out and the key still pressed.
bool XDriver::key(const std::string& name, const std::vector<std::string>& modifiers) {
  const auto code = [&](const std::string& keysym) -> KeyCode {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    // The keycode names a physical key without its shift level: "A" gives the same key as "a", so
    // a capital needs "Shift_L" among the modifiers.
    return sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  };
  const KeyCode main = code(name);
  if (!main) return false;
  std::vector<KeyCode> held;
  for (const std::string& modifier : modifiers)
    if (KeyCode c = code(modifier)) held.push_back(c);
  for (KeyCode c : held) XTestFakeKeyEvent(display_, c, True, CurrentTime);
  XTestFakeKeyEvent(display_, main, True, CurrentTime);
  XTestFakeKeyEvent(display_, main, False, CurrentTime);
  // Released in reverse order, so the modifier pressed first is held around all the others.
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  XFlush(display_);
  return true;
}

void XDriver::focus(Window window) {
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XFlush(display_);
}

void XDriver::resize(Window window, int width, int height) {
  // Moving to the screen's corner leaves the most room for the new size. Zero is an invalid size
  // for X and a negative one would turn into a huge unsigned number, hence the minimum of 1.
  XMoveResizeWindow(display_, window, 0, 0, unsigned(std::max(1, width)), unsigned(std::max(1, height)));
  XFlush(display_);
}

void XDriver::sync() { XSync(display_, False); }

bool XDriver::ping(Window window, std::chrono::milliseconds limit) {
  // A fresh number for each ping keeps a late answer to one that timed out from passing as the
  // answer to this one.
  const uint32_t serial = ++pingSerial_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(wmPing_);
  event.xclient.data.l[1] = long(serial);
  event.xclient.data.l[2] = long(window);
  // With an empty event mask the message goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Xlib's queue must be emptied before poll(), which watches the socket alone: an answer
    // already read into the queue would not wake it.
    while (XPending(display_) > 0) {
      XEvent answer;
      XNextEvent(display_, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == wmProtocols_ &&
          Atom(answer.xclient.data.l[0]) == wmPing_ && uint32_t(answer.xclient.data.l[1]) == serial)
        return true;
    }
    // The time left is worked out anew on each turn, so unrelated events cannot stretch the limit.
    // With 3500 ms left poll() waits at most 200, with 50 left at most 50.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&p, 1, int(std::min<long>(left.count(), 200)));
  }
}

}  // namespace monkey
