#pragma once

// What the scenarios that reach a screen as a user does share: the program's own window, clicks
// delivered as the window system delivers them, and the rows and buttons they land on.
#include <QApplication>
#include <QPoint>
#include <QSize>
#include <QWidget>

#include "ui/kit/Settle.h"
#include "ui/table/TableModel.h"

class MainWindow;
class MusicPlayManager;

namespace shell {
class OvTableViewController;
}
namespace settingsui {
class OvUIUXSettingViewController;
}

namespace shots {

struct Stage;

namespace reach {

// The program's main window at `size`, playing through `manager`, captured in place of the stage.
MainWindow* showProgramWindow(Stage& stage, QSize size, MusicPlayManager& manager);

// A left click at `at` in `widget`, then the events it caused.
void click(QWidget* widget, QPoint at);
void click(QWidget* widget);

// The row clicked where it shows, scrolled into sight first as a wheel would.
void clickRow(shell::OvTableViewController* list, ui::IndexPath path);

// The home tab's settings button clicked: the settings list.
settingsui::OvUIUXSettingViewController* openSettings(MainWindow* window);

template <typename W>
W* shownWidget() {
  ui::settle();
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* w = qobject_cast<W*>(widget); w && w->isVisible()) return w;
  return nullptr;
}

}  // namespace reach
}  // namespace shots
