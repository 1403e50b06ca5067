// settings-widths-window: Settings at every width of the wide layout, and at 440 px, in the
// program's real window with real pointer events (XTest), with a Wi-Fi storage device present (the
// fake on 127.0.0.2 that the preferences point the program at), whose pass phrase and network rows
// join the list. At every width every settings list shown has every title whole: two columns where
// both have the room, one column across the window where they do not. Then the Library row opens
// the library settings, beside the list or over it, and every width holds again. The language is
// the environment's (ctest runs it in English and in Japanese).
//   settings-widths-window [--out DIR]      (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>

#include <cstdio>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "settings/models/SettingsTable.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/rows/SettingCells.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "shell/FormFactor.h"
#include "shell/frame/SplitViewController.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/wireless/DMProtocolWrapper.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "ui/kit/NavStack.h"
#include "ui/table/IndexPath.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"
#include "wifidisk/transport/WifiDiskConfig.h"

namespace {

using settingsui::OvUIUXSettingViewController;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "settings-widths-window";
constexpr int kSkip = 77;
// The phone layout, then from its widest width to a common laptop's.
const std::vector<int> kWidths = {440, 767, 768, 800, 850, 900, 950, 1000, 1024, 1050, 1100, 1180, 1280};

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

std::vector<settingsui::SettingsTableViewController*> shownSettingsLists() {
  std::vector<settingsui::SettingsTableViewController*> lists;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* list = qobject_cast<settingsui::SettingsTableViewController*>(widget); list && list->isVisible())
      lists.push_back(list);
  return lists;
}

// Every one-line title of every settings list shown, whole; a list alone spans the window. "" when so.
std::string titleFaults(MainWindow& window) {
  windowcheck::settle();
  const auto lists = shownSettingsLists();
  if (lists.empty()) return "no settings list is shown";
  auto* split = shown<shell::SplitViewController>();
  const bool twoColumns = split && !split->isFolded() && split->secondary()->isVisible();
  std::string faults;
  for (auto* list : lists) {
    const char* name = list->metaObject()->className();
    const int across = split ? split->width() : window.width();
    if (!twoColumns && list->width() < across * 9 / 10)
      faults += std::string(name) + " stands alone " + std::to_string(list->width()) + " px wide in " +
                std::to_string(across) + " px; ";
    QAbstractItemView* view = list->tableView()->view();
    const QFontMetrics metrics(view->font());
    for (int section = 0; section < list->numberOfSections(); ++section)
      for (int row = 0; row < list->numberOfRows(section); ++row) {
        const ui::IndexPath path{section, row};
        const QVariantMap cell = list->cellData(path).toMap();
        if (list->cellKind(path) != QLatin1String("SettingCell") || !cell.contains("cellType")) continue;
        // Titles that wrap are never cut.
        if (cell.value("cellType").toLongLong() == SettingCellTypeMultiLine) continue;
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

// Every width, each judged once the layout has followed; "" when all hold.
std::string everyWidth(MainWindow& window, const QString& out, const std::string& stage) {
  for (const int width : kWidths) {
    if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
    std::string faults;
    if (!waitFor([&] { return (faults = titleFaults(window)).empty(); }, std::chrono::seconds(10))) {
      windowcheck::screenshot(out, ("x-" + stage + "-" + std::to_string(width)).c_str());
      return stage + " at " + std::to_string(width) + " px: " + faults;
    }
    auto* split = shown<shell::SplitViewController>();
    const bool two = split && !split->isFolded();
    std::printf("%s: %s at %d px: %s, every title whole\n", kWho, stage.c_str(), width, two ? "two columns" : "one column");
    windowcheck::screenshot(out, (stage + "-" + platform::preferredLanguage() + "-" + std::to_string(width)).c_str());
  }
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  // The Wi-Fi storage device on this machine, and the preferences that lead the program to it.
  const uint16_t phonePort = windowcheck::freeUdpPort();
  FakeWifiDisk::Options options;
  options.httpPort = 0;
  options.phonePort = phonePort;
  FakeWifiDisk fake(options);
  fake.setDetails({{"device_name", "Fake Disk"}, {"mac", "02:00:00:00:00:02"}, {"device_id", "FAKE-0001"},
                   {"p2pUuid", "p2p-0001"}, {"port", int(fake.commandPort())}, {"suppServ", 7},
                   {"miscellaneous", "none"}, {"type", 1}});
  {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setString(fake.address(), DMProtocolWrapper::kBroadcastAddressKey);
    defaults.setInteger(fake.discoveryPort(), kWifiDiskDeviceDiscoveryPortKey);
    defaults.setInteger(fake.commandPort(), kWifiDiskDeviceCommandPortKey);
    defaults.setInteger(phonePort, kWifiDiskPhoneDiscoveryPortKey);
    defaults.setInteger(0, kWifiDiskPhoneStatusPortKey);
    defaults.setInteger(fake.httpPort(), OvWirelessStorageFileManager::kDeviceHttpPortKey);
    defaults.synchronize();
  }

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", kWho);
    return kSkip;
  }
  struct QuitFirst {
    windowcheck::Program& program;
    ~QuitFirst() { program.quit(); }
  } quitFirst{program};
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  // The device is looked for once the program is the active one.
  window->raise();
  window->activateWindow();
  if (!waitFor([&] { return window->isActiveWindow(); })) return fail("the window never became active");
  if (!waitFor([] {
        auto storage = AppStorageFileManager::installed();
        return storage && storage->isDiscoveredWirelessStorage();
      }))
    return fail("the program never found the Wi-Fi storage device");
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");
  auto* settings = windowcheck::openSettings(hands, *window);
  if (!settings) return fail("the settings button did not open Settings");
  // The device's rows join once its session has opened in the background.
  if (!waitFor([&] { return settings->indexPathFromSettingRow(OvUIUXSettingViewController::kRowWirelessNetwork).has_value(); }))
    return fail("the settings list never showed the Wi-Fi storage's rows");

  if (std::string wrong = everyWidth(*window, out, "settings"); !wrong.empty()) return fail(wrong);

  // The library settings opened from the list, beside it where there is room.
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px again");
  if (!windowcheck::clickListedSetting<OvUIUXSettingViewController>(hands, OvUIUXSettingViewController::kRowLibrary))
    return fail("the Library row could not be clicked");
  if (!waitFor([] { return shown<settingsui::OvSettingLibraryViewController>() != nullptr; }))
    return fail("the Library row opened no library settings");
  if (std::string wrong = everyWidth(*window, out, "library"); !wrong.empty()) return fail(wrong);
  std::printf("%s: OK\n", kWho);
  return 0;
}
