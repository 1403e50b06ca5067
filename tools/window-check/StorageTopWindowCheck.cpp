// storage-top-window: the external storage tab with the Wi-Fi storage as its only storage, in
// the real window with the real pointer, against the fake Wi-Fi storage device on 127.0.0.2 that
// the preferences point the program at. The tab's button clicked at 1280 px, then at 440 (the
// phone layout): a line above the sections says what the tab lists, seen whole; the storage
// section lists the device alone, the media-server section says none is connected. The device's
// row clicked opens its root as the Wi-Fi storage.
//   storage-top-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QLabel>
#include <cstdio>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/UserDefaults.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/ui/lists/OvStorageFileListViewController.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "storage/wireless/DMProtocolWrapper.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"
#include "wifidisk/transport/WifiDiskConfig.h"

namespace {

using storageui::OvExternalStorageViewController;
using windowcheck::waitFor;

constexpr const char* kWho = "storage-top-window";
constexpr const char* kDeviceName = "Fake Disk";

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

bool inside(const QWidget* inner, const QWidget* outer) {
  const QRect a(inner->mapToGlobal(QPoint(0, 0)), inner->size());
  const QRect b(outer->mapToGlobal(QPoint(0, 0)), outer->size());
  return inner->isVisible() && b.contains(a);
}

// The tab's top screen at `width`, its description and rows as a user sees them; "" when they hold.
std::string look(windowcheck::Hands& hands, MainWindow& window, int width, const QString& out, const char* shot,
                 OvExternalStorageViewController*& top) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  // The tab bar is laid out anew as the window changes: its button is looked up each time.
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeExternalStorage); }))
    return "the external storage tab's button could not be clicked";
  if (!waitFor([&] {
        top = windowcheck::visible<OvExternalStorageViewController>(window);
        if (top) top->reloadData();
        return top && top->storageNameList() == QStringList{QString::fromLatin1(kDeviceName)};
      }))
    return "the tab does not list the Wi-Fi storage alone at " + std::to_string(width) + " px";
  windowcheck::settle();
  auto* label = top->infoLabel();
  if (!label || !inside(top->topView(), top)) return "the tab shows no line above its sections";
  if (label->text() != ui::Strings::ids("IDS_ONLY_BREVANT_STORAGE_INFO") || label->text().startsWith(QLatin1String("IDS_")))
    return "the line says \"" + label->text().toStdString() + "\"";
  // Every line of it within its band, nothing cut.
  if (!inside(label, top->topView()) || label->height() < label->heightForWidth(label->width()))
    return "the line is cut at " + std::to_string(width) + " px";
  const QRect band(top->topView()->mapToGlobal(QPoint(0, 0)), top->topView()->size());
  const QRect table(top->tableView()->mapToGlobal(QPoint(0, 0)), top->tableView()->size());
  if (band.bottom() >= table.top()) return "the line lies over the sections";
  if (top->cellData({1, 0}).toMap().value("title").toString() != ui::Strings::ids("IDS_LBL_EXTERNAL_STORAGE_DEVICE_NOT_CONNECTED"))
    return "the media-server section does not say none is connected";
  windowcheck::screenshot(out, shot);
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
  fake.setDetails({{"device_name", kDeviceName}, {"mac", "02:00:00:00:00:02"}, {"device_id", "FAKE-0001"},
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
    return 77;
  }
  struct QuitFirst {
    windowcheck::Program& program;
    ~QuitFirst() { program.quit(); }
  } quitFirst{program};
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  window->raise();
  window->activateWindow();
  if (!waitFor([] {
        auto storage = AppStorageFileManager::installed();
        return storage && storage->isDiscoveredWirelessStorage();
      }))
    return fail("the program never found the Wi-Fi storage device");

  OvExternalStorageViewController* top = nullptr;
  for (const auto& [width, shot] : {std::pair{1280, "storage-top-1-1280"}, std::pair{440, "storage-top-2-440"}})
    if (auto wrong = look(hands, *window, width, out, shot, top); !wrong.empty()) {
      windowcheck::screenshot(out, "storage-top-failed");
      return fail(wrong);
    }

  // The device's row opens its root as the Wi-Fi storage.
  if (!windowcheck::clickRow(hands, top, {0, 0})) return fail("the device's row could not be clicked");
  storageui::OvStorageFileListViewController* root = nullptr;
  if (!waitFor([&] {
        root = nullptr;
        for (auto* list : window->findChildren<storageui::OvStorageFileListViewController*>())
          if (list->isVisible()) root = list;
        return root != nullptr;
      }))
    return fail("the device's row opened no folder list");
  auto* container = qobject_cast<shell::ListContainerViewController*>(root->parentWidget());
  for (QWidget* up = root->parentWidget(); !container && up; up = up->parentWidget())
    container = qobject_cast<shell::ListContainerViewController*>(up);
  if (root->deviceType() != DeviceTypeWirelessStorage)
    return fail("the device's row opened device type " + std::to_string(root->deviceType()) + ", not the Wi-Fi storage");
  if (root->viewType() != ViewTypeStorageFileList) return fail("the device's row opened another kind of list");
  if (!container || container->headerTitle() != QString::fromLatin1(kDeviceName) || container->filter())
    return fail("the device's list is not its root under its name");
  if (!waitFor([&] { return !root->loading(); })) return fail("the device's root never finished listing");
  windowcheck::settle();
  windowcheck::screenshot(out, "storage-top-3-device-root");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
