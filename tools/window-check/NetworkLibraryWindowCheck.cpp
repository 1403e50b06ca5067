// network-library-window: the Network Library left by the mouse alone, in the program's real
// window with real pointer events (XTest). The peer rig of the media-server tests runs minidlna
// in a network namespace joined to this process's own; once the program found the server, the
// library tab's source selector offers the network button. Clicked, the Network Library covers
// the tabs: its first screen shows one back control, and so does the server's screen a row
// opens (which goes back to the first). The first screen's back control leads back to the
// library tab, its tab bar and its source buttons, every one inside the window. At 1280 and 440
// px wide; the language is the environment's (ctest runs it in English and in Japanese).
//   network-library-window [--out DIR]      (run as root under X: ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 when the peers cannot run here or the X server offers
// no XTest (the reason on stderr).
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NASPeerRig.h"
#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/ui/NASCellRenderers.h"
#include "playback/ui/OvNASDeviceListViewController.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "screens/library/OvLibraryViewController.h"
#include "shell/container/DeviceTabView.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"

namespace {

using playbackui::OvNASDeviceListViewController;
using playbackui::OvNASDeviceObjectListViewController;
using windowcheck::Hands;
using windowcheck::visible;
using windowcheck::waitFor;

constexpr const char* kWho = "network-library-window";
constexpr int kSkip = 77;

int fail(const std::string& what, NASPeerRig* rig = nullptr) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  if (rig)
    if (const std::string ended = rig->peerEnded(); !ended.empty()) std::fprintf(stderr, "%s: %s", kWho, ended.c_str());
  return 1;
}

// The back controls the window shows, where nothing covers them.
std::vector<QToolButton*> backControls(MainWindow& window) {
  std::vector<QToolButton*> found;
  for (auto* button : window.findChildren<QToolButton*>(QStringLiteral("oBackBtn"))) {
    if (!button->isVisible() || !button->isEnabled()) continue;
    QWidget* top = QApplication::widgetAt(button->mapToGlobal(button->rect().center()));
    if (top && (top == button || button->isAncestorOf(top))) found.push_back(button);
  }
  return found;
}

// The one back control of the screen shown, clicked once it is there; "" once clicked.
std::string clickBack(Hands& hands, MainWindow& window, const char* what, const QString& out, const std::string& shot) {
  std::vector<QToolButton*> backs;
  if (!waitFor([&] {
        windowcheck::settle();
        backs = backControls(window);
        return !backs.empty();
      }))
    return std::string(what) + " shows no back control: only Escape leaves it";
  windowcheck::screenshot(out, shot.c_str());
  if (backs.size() != 1) return std::string(what) + " shows " + std::to_string(backs.size()) + " back controls";
  QToolButton* back = backs.front();
  if (!windowcheck::clickWhenSteady(hands, [&] { return back; }, true))
    return "the back control of " + std::string(what) + " could not be clicked";
  return "";
}

// The library tab in front again: its tab bar and its source buttons with the network button.
bool libraryInFront(MainWindow& window) {
  shell::TopTabViewController* tabs = window.tabs();
  if (!tabs || !tabs->isVisible() || visible<OvNASDeviceListViewController>(window)) return false;
  QPushButton* library = tabs->itemButton(TabTypeLibrary);
  auto* categories = visible<screens::OvLibraryViewController>(window);
  QPushButton* network = windowcheck::shown<QPushButton>(
      [](QPushButton* b) { return b->objectName() == QLatin1String("oNASBtn") && b->isEnabled(); });
  return library && library->isVisible() && categories && network;
}

std::string atWidth(Hands& hands, MainWindow& window, int width, const QString& out) {
  const std::string tag = platform::preferredLanguage() + "-" + std::to_string(width);
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  if (!windowcheck::openLibrary(hands, window, DeviceTypeDocument, kWho)) return "the library tab did not show";
  QPushButton* network = nullptr;
  if (!waitFor([&] {
        network = windowcheck::shown<QPushButton>(
            [](QPushButton* b) { return b->objectName() == QLatin1String("oNASBtn") && b->isEnabled(); });
        return network != nullptr;
      }))
    return "the library source selector shows no network button";
  // Every source button stands inside the window, its name whole or cut with its whole name as
  // its tooltip ("ネットワークライブラリ" ran past a 440 px window).
  windowcheck::settle();
  for (QPushButton* source : network->parentWidget()->findChildren<QPushButton*>()) {
    if (!source->isVisible()) continue;
    const QRect at(source->mapTo(&window, QPoint(0, 0)), source->size());
    if (!window.rect().contains(at))
      return "the source button \"" + source->text().toStdString() + "\" runs past the window (" +
             std::to_string(at.left()) + "-" + std::to_string(at.right()) + " of " + std::to_string(window.width()) + ")";
    if (source->fontMetrics().horizontalAdvance(source->text()) > source->width())
      return "the source button \"" + source->text().toStdString() + "\" is wider than its button";
  }
  windowcheck::screenshot(out, ("sources-" + tag).c_str());
  if (!windowcheck::clickWhenSteady(hands, [&] { return network; }, true)) return "the network button could not be clicked";
  OvNASDeviceListViewController* list = nullptr;
  int serverRow = -1;
  if (!waitFor([&] {
        list = visible<OvNASDeviceListViewController>(window);
        serverRow = -1;
        for (int row = 0; list && row < list->numberOfRows(0); ++row)
          if (list->cellData({0, row}).value<NASDeviceCellContent>().title == NASPeerRig::kServerName) serverRow = row;
        return serverRow >= 0;
      }))
    return "the Network Library does not list the server";

  // The server's screen goes back to the first screen by its own back control.
  if (!windowcheck::clickRow(hands, list, {0, serverRow})) return "the server's row could not be clicked";
  if (!waitFor([&] { return visible<OvNASDeviceObjectListViewController>(window) != nullptr; }))
    return "the server's row opened nothing";
  if (std::string wrong = clickBack(hands, window, "the server's screen", out, "server-" + tag); !wrong.empty()) return wrong;
  if (!waitFor([&] { return !visible<OvNASDeviceObjectListViewController>(window) && visible<OvNASDeviceListViewController>(window); }))
    return "the server's back control did not go back to the Network Library's first screen";

  // The first screen's leads back to the library tab.
  if (std::string wrong = clickBack(hands, window, "the Network Library's first screen", out, "network-library-" + tag);
      !wrong.empty())
    return wrong;
  if (!waitFor([&] { return libraryInFront(window); }))
    return "the back control of the Network Library did not lead back to the library tab with its tabs and sources";
  windowcheck::settle();
  windowcheck::screenshot(out, ("library-again-" + tag).c_str());
  std::printf("%s: at %d px the Network Library and the server's screen are left by their back controls\n", kWho, width);
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  // First, before any thread: this thread moves into the rig's network, and every thread the
  // program makes (the UPnP stack's among them) follows it there.
  NASPeerRig rig;
  if (!rig.available()) {
    std::fprintf(stderr, "%s: SKIPPED: %s\n", kWho, rig.why().c_str());
    return kSkip;
  }
  // The program finds devices on the rig's link only.
  ::setenv("ORVALO_NET_INTERFACE", NASPeerRig::kAppInterface, 1);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  std::string failure;
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    auto& servers = UPnPContentDirectoryManager::sharedManager();
    const bool found = waitFor([&] {
      for (size_t i = 0; i < servers.numberOfDevices(); ++i)
        if (auto d = servers.deviceAtIndex(i); d && d->friendlyName() == NASPeerRig::kServerName) return true;
      return false;
    });
    if (!found) {
      failure = "the program never found the media server";
    } else {
      for (const int width : {1280, 440}) {
        failure = atWidth(hands, *window, width, out);
        if (!failure.empty()) {
          failure = "at " + std::to_string(width) + " px: " + failure;
          break;
        }
      }
    }
    program.quit();
  }
  if (!failure.empty()) return fail(failure, &rig);
  std::printf("%s: OK\n", kWho);
  return 0;
}
