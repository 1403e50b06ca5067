// narrow-settings-window: Settings in the program's real window as it narrows, driven with real
// pointer events (XTest). Settings opened in the wide window shows two columns, the library
// settings in the second after a click on their row. Narrowed to 440 px and then to the window's
// smallest width, the settings fold to one column: every settings list shown spans the window and
// every row's title has the room its text needs (the two DAC notice switches read apart). A click
// on the Library row there opens the library settings in that one column, their rows whole too.
// Widened again, the two columns come back.
//   narrow-settings-window [--out DIR]      (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>

#include <cstdio>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/rows/SettingCells.h"
#include "ui/table/IndexPath.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "library/model/OVUtilityMediaItem.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using settingsui::OvUIUXSettingViewController;
using windowcheck::clickListedSetting;
using windowcheck::Hands;
using windowcheck::openSettings;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "narrow-settings-window";
constexpr int kSkip = 77;

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

// The settings lists on screen.
std::vector<settingsui::SettingsTableViewController*> shownSettingsLists() {
  std::vector<settingsui::SettingsTableViewController*> lists;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* list = qobject_cast<settingsui::SettingsTableViewController*>(widget); list && list->isVisible())
      lists.push_back(list);
  return lists;
}

// What is wrong with the settings shown in a narrow window: a list narrower than the window (a
// second column beside it), or a row whose title is cut. "" when nothing is.
std::string narrowFaults(MainWindow& window) {
  windowcheck::settle();
  const auto lists = shownSettingsLists();
  if (lists.empty()) return "no settings list is shown";
  std::string faults;
  for (auto* list : lists) {
    const char* name = list->metaObject()->className();
    if (list->width() < window.width() * 9 / 10)
      faults += std::string(name) + " is " + std::to_string(list->width()) + " px wide in a window of " +
                std::to_string(window.width()) + "; ";
    QAbstractItemView* view = list->tableView()->view();
    const QFontMetrics metrics(view->font());
    for (int section = 0; section < list->numberOfSections(); ++section)
      for (int row = 0; row < list->numberOfRows(section); ++row) {
        const ui::IndexPath path{section, row};
        const QVariantMap cell = list->cellData(path).toMap();
        // Rows painted as setting cells; notes and check lists are drawn otherwise.
        if (list->cellKind(path) != QLatin1String("SettingCell") || !cell.contains("cellType")) continue;
        const QString title = cell.value("title").toString().trimmed();
        if (title.isEmpty()) continue;
        const QRect rect = view->visualRect(list->tableView()->model()->indexFor(path));
        const QRectF room = settingsui::SettingCellRenderer::titleRect(rect, cell, view->font());
        if (metrics.horizontalAdvance(title) > room.width())
          faults += std::string(name) + " cuts \"" + title.toStdString() + "\" to " + std::to_string(int(room.width())) +
                    " px; ";
      }
  }
  return faults;
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  int programArgc = 1;
  windowcheck::Program program(programArgc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", kWho);
    return kSkip;
  }
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");

  // Wide: two columns, the library settings in the second after a click on their row.
  if (!openSettings(hands, *window)) return fail("the settings button did not open Settings");
  if (!waitFor([] { return shown<shell::SplitViewController>() != nullptr; }))
    return fail("Settings in the wide window shows no two columns");
  windowcheck::screenshot(out, "settings-1280");
  if (!clickListedSetting<OvUIUXSettingViewController>(hands, OvUIUXSettingViewController::kRowLibrary))
    return fail("the Library row could not be clicked");
  if (!waitFor([] { return shown<settingsui::OvSettingLibraryViewController>() != nullptr; }))
    return fail("the Library row opened no library settings beside the list");
  windowcheck::screenshot(out, "settings-library-1280");

  // Narrow: one column, every title whole.
  for (const int width : {440, MainWindow::kMinimumWidth}) {
    const std::string at = " at " + std::to_string(width) + " px";
    if (!windowcheck::resizeWindow(*window, width)) return fail("the window did not take" + at);
    std::string faults;
    if (!waitFor([&] { return (faults = narrowFaults(*window)).empty(); }, std::chrono::seconds(10)))
      return fail("Settings" + at + ": " + faults);
    if (width == 440) windowcheck::screenshot(out, "settings-440");
  }
  if (!windowcheck::resizeWindow(*window, 440)) return fail("the window did not take 440 px again");
  if (!clickListedSetting<OvUIUXSettingViewController>(hands, OvUIUXSettingViewController::kRowLibrary))
    return fail("the Library row could not be clicked in the narrow window");
  settingsui::OvSettingLibraryViewController* library = nullptr;
  if (!waitFor([&] {
        library = shown<settingsui::OvSettingLibraryViewController>();
        return library && !shown<settingsui::OvUIUXSettingViewController>();
      }))
    return fail("the Library row did not open the library settings in the one column");
  std::string faults;
  if (!waitFor([&] { return (faults = narrowFaults(*window)).empty(); }, std::chrono::seconds(10)))
    return fail("the library settings at 440 px: " + faults);
  windowcheck::screenshot(out, "settings-library-440");

  // Wide again: the two columns are back.
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not widen again");
  if (!waitFor([] {
        auto* split = shown<shell::SplitViewController>();
        return split && split->secondary()->isVisible();
      }))
    return fail("widened again, Settings shows no second column");
  windowcheck::screenshot(out, "settings-1280-again");
  std::printf("%s: OK\n", kWho);
  program.quit();
  return 0;
}
