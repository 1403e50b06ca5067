#include "XDriver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>

namespace monkey {

XDriver::XDriver() {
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
  XSync(display_, False);
}

XDriver::~XDriver() {
  if (display_) XCloseDisplay(display_);
}

Rect XDriver::screen() const {
  if (!display_) return {};
  return {0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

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
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return Rect{x, y, attributes.width, attributes.height};
}

void XDriver::moveTo(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void XDriver::button(unsigned button, bool down) {
  XTestFakeButtonEvent(display_, button, down, CurrentTime);
  XFlush(display_);
}

bool XDriver::key(const std::string& name, const std::vector<std::string>& modifiers) {
  const auto code = [&](const std::string& keysym) -> KeyCode {
    const KeySym sym = XStringToKeysym(keysym.c_str());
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
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  XFlush(display_);
  return true;
}

void XDriver::focus(Window window) {
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XFlush(display_);
}

void XDriver::resize(Window window, int width, int height) {
  XMoveResizeWindow(display_, window, 0, 0, unsigned(std::max(1, width)), unsigned(std::max(1, height)));
  XFlush(display_);
}

void XDriver::sync() { XSync(display_, False); }

bool XDriver::ping(Window window, std::chrono::milliseconds limit) {
  const uint32_t serial = ++pingSerial_;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(wmPing_);
  event.xclient.data.l[1] = long(serial);
  event.xclient.data.l[2] = long(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent answer;
      XNextEvent(display_, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == wmProtocols_ &&
          Atom(answer.xclient.data.l[0]) == wmPing_ && uint32_t(answer.xclient.data.l[1]) == serial)
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&p, 1, int(std::min<long>(left.count(), 200)));
  }
}

}  // namespace monkey
