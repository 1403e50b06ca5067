// narrow-settings-window: Settings in the program's real window as it narrows and widens, driven
// with real pointer events (XTest). Opened at the window's smallest width, Settings show their
// list alone across the window; widened to 1280 px they show two columns. A click on the Library
// row there opens the library settings in the second column. Narrowed to 440 px the settings
// fold to one column that keeps the library settings open, with Back to the list: every settings
// list shown spans the window and every row's title has the room its text needs (the two DAC
// notice switches read apart), at 440 px and at the smallest width. A click on the Library row in
// the one column opens the library settings there; widened again, they stand beside the list.
//   narrow-settings-window [--out DIR]      (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "library/model/OVUtilityMediaItem.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/table/TableView.h"

namespace {

using settingsui::OvUIUXSettingViewController;
using windowcheck::clickListedSetting;
using windowcheck::Hands;
using windowcheck::openSettings;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "narrow-settings-window";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// What is wrong with the settings shown in a narrow window: a list narrower than the window (a
// second column beside it), a row left highlighted, or a row whose title is cut. "" when nothing is.
std::string narrowFaults(MainWindow& window) {
  windowcheck::settle();
  const auto lists = windowcheck::shownSettingsLists();
  if (lists.empty()) return "no settings list is shown";
  std::string faults;
  for (auto* list : lists) {
    const char* name = list->metaObject()->className();
    if (list->width() < window.width() * 9 / 10)
      faults += std::string(name) + " is " + std::to_string(list->width()) + " px wide in a window of " +
                std::to_string(window.width()) + "; ";
    QAbstractItemView* view = list->tableView()->view();
    // A highlight marks the page shown beside a list; in one column there is none.
    if (view->selectionModel() && view->selectionModel()->hasSelection())
      faults += std::string(name) + " keeps a row highlighted in one column; ";
    faults += windowcheck::cutSettingTitles(*list, true);
  }
  return faults;
}

// Settings in two columns: the list in the first, about two fifths of the window, and a second
// column shown beside it.
bool twoColumns(MainWindow& window) {
  windowcheck::settle();
  auto* split = shown<shell::SplitViewController>();
  auto* list = shown<OvUIUXSettingViewController>();
  return split && split->secondary()->isVisible() && list && list->width() < window.width() * 6 / 10;
}

// The library settings shown in the second column, the settings list in the first.
bool libraryBesideTheList() {
  auto* split = shown<shell::SplitViewController>();
  auto* library = shown<settingsui::OvSettingLibraryViewController>();
  auto* list = shown<OvUIUXSettingViewController>();
  return split && library && list && split->secondary()->isAncestorOf(library) && split->primary()->isAncestorOf(list);
}

// The Back control of the settings' one column.
QWidget* backControl() {
  auto* split = shown<shell::SplitViewController>();
  return split ? shown<QToolButton>([split](QToolButton* b) {
    return b->objectName() == QLatin1String("oBackBtn") && split->primary()->isAncestorOf(b);
  })
               : nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  int programArgc = 1;
  windowcheck::Program program(programArgc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  // Opened narrow: the list alone, across the window; widened: two columns.
  if (!windowcheck::resizeWindow(*window, MainWindow::kMinimumWidth)) return fail("the window did not take its smallest width");
  if (!openSettings(hands, *window)) return fail("the settings button did not open Settings");
  std::string faults;
  if (!waitFor([&] { return (faults = narrowFaults(*window)).empty(); }, std::chrono::seconds(10)))
    return fail("Settings opened at the smallest width: " + faults);
  windowcheck::screenshot(out, "settings-opened-narrow");
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");
  if (!waitFor([&] { return twoColumns(*window); }))
    return fail("Settings opened narrow show one column across the window once it is 1280 px wide");
  windowcheck::screenshot(out, "settings-opened-narrow-then-1280");

  // Wide: the library settings in the second column after a click on their row.
  if (!clickListedSetting<OvUIUXSettingViewController>(hands, OvUIUXSettingViewController::kRowLibrary))
    return fail("the Library row could not be clicked");
  if (!waitFor([&] { return twoColumns(*window) && libraryBesideTheList(); }))
    return fail("the Library row opened no library settings beside the list");
  windowcheck::screenshot(out, "settings-library-1280");

  // Narrow: one column that keeps the library settings open, their titles whole, Back to the list.
  if (!windowcheck::resizeWindow(*window, 440)) return fail("the window did not take 440 px");
  if (!waitFor([] { return shown<settingsui::OvSettingLibraryViewController>() && !shown<OvUIUXSettingViewController>(); }))
    return fail("folded at 440 px, Settings show their list, not the library settings that were open");
  if (!waitFor([&] { return (faults = narrowFaults(*window)).empty(); }, std::chrono::seconds(10)))
    return fail("the library settings kept at 440 px: " + faults);
  windowcheck::screenshot(out, "settings-library-kept-440");
  if (!windowcheck::clickWhenSteady(hands, [] { return backControl(); }, true))
    return fail("the library settings kept at 440 px have no Back control");
  if (!waitFor([] { return shown<OvUIUXSettingViewController>() && !shown<settingsui::OvSettingLibraryViewController>(); }))
    return fail("Back from the kept library settings did not lead to the settings list");

  // Every title whole in the one column, at 440 px and at the smallest width.
  for (const int width : {440, MainWindow::kMinimumWidth}) {
    const std::string at = " at " + std::to_string(width) + " px";
    if (!windowcheck::resizeWindow(*window, width)) return fail("the window did not take" + at);
    if (!waitFor([&] { return (faults = narrowFaults(*window)).empty(); }, std::chrono::seconds(10)))
      return fail("Settings" + at + ": " + faults);
    if (width == 440) windowcheck::screenshot(out, "settings-440");
  }
  if (!windowcheck::resizeWindow(*window, 440)) return fail("the window did not take 440 px again");
  if (!clickListedSetting<OvUIUXSettingViewController>(hands, OvUIUXSettingViewController::kRowLibrary))
    return fail("the Library row could not be clicked in the narrow window");
  if (!waitFor([&] { return shown<settingsui::OvSettingLibraryViewController>() && !shown<OvUIUXSettingViewController>(); }))
    return fail("the Library row did not open the library settings in the one column");
  if (!waitFor([&] { return (faults = narrowFaults(*window)).empty(); }, std::chrono::seconds(10)))
    return fail("the library settings at 440 px: " + faults);
  windowcheck::screenshot(out, "settings-library-440");

  // Wide again: the library settings beside the list.
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not widen again");
  if (!waitFor([&] { return twoColumns(*window) && libraryBesideTheList(); }))
    return fail("widened again, Settings do not show the library settings beside the list");
  windowcheck::screenshot(out, "settings-1280-again");
  std::printf("%s: OK\n", kWho);
  program.quit();
  return 0;
}
