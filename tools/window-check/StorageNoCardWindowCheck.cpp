// storage-no-card-window: a Wi-Fi storage that does not open (the fake device with no card in
// it), in the real window with the real pointer, at 1280 and 440 px. The external storage tab
// opened: the device is asked to open once, the tab's row says it could not be read, and no
// further open follows while the tab stays shown. A click on that row tries once more; leaving
// the tab and coming back tries once more.
//   storage-no-card-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <chrono>
#include <cstdio>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WifiDiskSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "platform/LocalizedString.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "ui/stores/Strings.h"

namespace {

using storageui::OvExternalStorageViewController;
using windowcheck::waitFor;

constexpr const char* kWho = "storage-no-card-window";
constexpr const char* kDeviceName = "Fake Disk";
// The command that starts every open: the log-in.
constexpr int kLogin = 2;
// How long a reopen loop had to show itself (it ran back to back): a bound on a fault's sign,
// never on a pass.
constexpr auto kQuietWait = std::chrono::seconds(6);

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

bool showsFailure(OvExternalStorageViewController& top) {
  top.reloadData();
  return top.numberOfRows(0) == 1 &&
         top.cellData({0, 0}).toMap().value("title").toString() == ui::Strings::ids("IDS_LBL_STORAGE_RECOGNITION_FAIL");
}

// Waits until `logins` log-ins have come and the row says the storage could not be read, then
// that no further log-in comes; "" when so.
std::string oneOpen(FakeWifiDisk& device, OvExternalStorageViewController*& top, MainWindow& window, size_t logins,
                    const std::string& when) {
  if (!waitFor([&] {
        top = windowcheck::visible<OvExternalStorageViewController>(window);
        return top && device.received(kLogin) >= logins && showsFailure(*top);
      }))
    return when + ": the tab never said the storage could not be read (" + std::to_string(device.received(kLogin)) +
           " log-ins)";
  // Nothing more may come now: a loop shows within a moment.
  device.waitUntil([&] { return device.received(kLogin) > logins; }, kQuietWait);
  if (device.received(kLogin) != logins)
    return when + ": the storage was opened " + std::to_string(device.received(kLogin)) + " times, not " +
           std::to_string(logins);
  return "";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, FakeWifiDisk& device, const QString& out) {
  const std::string tag = platform::preferredLanguage();
  OvExternalStorageViewController* top = nullptr;
  for (int width : {1280, 440}) {
    const std::string at = std::to_string(width) + " px";
    if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + at;
    // A visit: the tab's button, from another tab.
    if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeHome); }))
      return "the home tab's button could not be clicked";
    windowcheck::settle();
    size_t logins = device.received(kLogin);
    if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeExternalStorage); }))
      return "the external storage tab's button could not be clicked";
    if (std::string wrong = oneOpen(device, top, window, logins + 1, at + ", the tab opened"); !wrong.empty()) return wrong;
    ++logins;
    windowcheck::settle();
    windowcheck::screenshot(out, ("storage-no-card-" + tag + "-" + std::to_string(width)).c_str());
    // The user's own try: the row clicked.
    if (!windowcheck::clickRow(hands, top, {0, 0})) return at + ": the storage's row could not be clicked";
    if (std::string wrong = oneOpen(device, top, window, logins + 1, at + ", the row clicked"); !wrong.empty()) return wrong;
    ++logins;
    std::printf("%s: %s: one open per visit and per click, the row says the storage could not be read\n", kWho, at.c_str());
  }
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  // The device on this machine, with no card in it.
  const auto nearby = windowcheck::nearbyWifiDisk(kDeviceName);
  nearby->withState([](FakeWifiDisk::DeviceState& state) { state.disks = {}; });

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  if (!windowcheck::programFoundWifiDisk()) return fail("the program never found the Wi-Fi storage device");
  if (std::string wrong = run(hands, *window, *nearby, out); !wrong.empty()) {
    windowcheck::screenshot(out, "storage-no-card-failed");
    return fail(wrong);
  }
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
