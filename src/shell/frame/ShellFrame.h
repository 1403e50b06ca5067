// The window's content: the root navigation stack (bar hidden) with the tab container at its
// root, inside the window's presentation host; and the keyboard's way back through it.
#pragma once

#include <functional>

class QWidget;

namespace ui {
class NavStack;
class PresentationHost;
}  // namespace ui

namespace shell {

class TopTabViewController;

class ShellFrame {
 public:
  // Puts a new frame into `host` as its root content and returns its tab container.
  static TopTabViewController* install(ui::PresentationHost* host);

  // Back, as the back button of what is in front would go: the topmost presentation pops a
  // screen, or is dismissed when at its root; otherwise the root stack pops a covering stack
  // or the now-playing screen; otherwise the shown tab's stack pops. False when nothing
  // could go back.
  static bool goBack(ui::PresentationHost* host);

  // Ctrl+F: the search field of the list in front (the library tab's when nothing in front has
  // one). False when none could be focused.
  static bool startSearch(ui::PresentationHost* host, TopTabViewController* tabs);

  // The window's keys: Alt+1, Alt+2 and Alt+3 pick the tabs (only while nothing is presented
  // over them, and not a tab the picker has made inert); Alt+Left and Escape go back; Ctrl+F
  // searches; Ctrl+Q closes the window (which ends the program); Space, outside text fields
  // and while no dialog is open, calls `playPause`.
  static void installKeys(QWidget* window, ui::PresentationHost* host, TopTabViewController* tabs,
                          std::function<void()> playPause = {});
};

}  // namespace shell
