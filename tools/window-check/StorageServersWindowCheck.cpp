// storage-servers-window: the external storage tab with a media server of the local network and
// no storage, in the real window with the real pointer. The peer rig of the media-server tests
// runs minidlna in a network namespace joined to this process's own; once the program found the
// server, the tab's button is clicked at 1280 px, then at 440 (the phone layout): the storage
// section says none is connected, over its line; the server's row, the section's last, ends
// without one; both headers are painted as their titles are written, in the small size. The
// server's row clicked opens the server's folders under its name.
//   storage-servers-window [--out DIR]   (run as root under X: ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 when the peers cannot run here or the X server offers
// no XTest (the reason on stderr).
#include <QFontMetrics>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Hands.h"
#include "NASPeerRig.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDevice.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using storageui::OvExternalStorageViewController;
using windowcheck::waitFor;

constexpr const char* kWho = "storage-servers-window";
constexpr int kSkip = 77;

int fail(const std::string& what, NASPeerRig* rig = nullptr) {
  const int rc = windowcheck::fail(kWho, what);
  // A peer that died is told from a fault of ours.
  if (rig)
    if (const std::string ended = rig->peerEnded(); !ended.empty()) std::fprintf(stderr, "%s: %s", kWho, ended.c_str());
  return rc;
}

// How many pixels of the line under `row` (from its separator's left inset to its right end)
// are drawn darker than the row's white, as the window shows them.
int linePixels(OvExternalStorageViewController* top, ui::IndexPath row) {
  auto* view = top->tableView()->view();
  const QRect rect = view->visualRect(top->tableView()->model()->indexFor(row));
  const QImage seen = view->viewport()->grab(QRect(rect.left() + 15, rect.bottom(), rect.width() - 15, 1)).toImage();
  int dark = 0;
  for (int x = 0; x < seen.width(); ++x) dark += seen.pixelColor(x, seen.height() - 1).value() < 245;
  return dark;
}

// The width of the ink of section `section`'s header title as the window paints it.
int headerInkWidth(OvExternalStorageViewController* top, int section) {
  auto* view = top->tableView()->view();
  const QRect rect = view->visualRect(top->tableView()->model()->headerIndex(section));
  const QImage seen = view->viewport()->grab(rect).toImage();
  const int band = seen.pixelColor(seen.width() - 2, 2).value();
  int left = seen.width(), right = -1;
  for (int y = 0; y < seen.height(); ++y)
    for (int x = 0; x < seen.width(); ++x)
      if (seen.pixelColor(x, y).value() + 60 < band) left = std::min(left, x), right = std::max(right, x);
  return right - left + 1;
}

std::string look(windowcheck::Hands& hands, MainWindow& window, int width, const QString& out, const char* shot,
                 OvExternalStorageViewController*& top) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeExternalStorage); }))
    return "the external storage tab's button could not be clicked";
  const QString server = QString::fromLatin1(NASPeerRig::kServerName);
  if (!waitFor([&] {
        top = windowcheck::visible<OvExternalStorageViewController>(window);
        if (top) top->reloadData();
        return top && top->numberOfRows(1) == 1 && top->cellData({1, 0}).toMap().value("title").toString() == server;
      }))
    return "the tab does not list the media server alone";
  windowcheck::settle();
  const QString notConnected = ui::Strings::ids("IDS_LBL_EXTERNAL_STORAGE_DEVICE_NOT_CONNECTED");
  if (top->cellData({0, 0}).toMap().value("title").toString() != notConnected)
    return "the storage section does not say none is connected";
  if (linePixels(top, {0, 0}) < 50) return "the storage section's row has no line under it";
  if (const int dark = linePixels(top, {1, 0}); dark != 0)
    return "the last server's row has a line under it (" + std::to_string(dark) + " pixels)";
  const QFontMetrics small(ui::TypeScale::font(10));
  for (int section : {0, 1}) {
    const QString title = top->headerTitle(section);
    const int expected = small.boundingRect(title).width();
    if (const int ink = headerInkWidth(top, section); std::abs(ink - expected) > 3)
      return "header " + std::to_string(section) + " is painted " + std::to_string(ink) + " px wide, not " +
             std::to_string(expected) + " as \"" + title.toStdString() + "\" in the small size";
  }
  windowcheck::screenshot(out, shot);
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
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  auto& servers = UPnPContentDirectoryManager::sharedManager();
  if (!waitFor([&] {
        for (size_t i = 0; i < servers.numberOfDevices(); ++i)
          if (auto d = servers.deviceAtIndex(i); d && d->friendlyName() == NASPeerRig::kServerName) return true;
        return false;
      }))
    return fail("the program never found the media server", &rig);

  OvExternalStorageViewController* top = nullptr;
  for (const auto& [width, shot] : {std::pair{1280, "storage-servers-1-1280"}, std::pair{440, "storage-servers-2-440"}})
    if (auto wrong = look(hands, *window, width, out, shot, top); !wrong.empty()) {
      windowcheck::screenshot(out, "storage-servers-failed");
      return fail(wrong, &rig);
    }

  // The server's row opens its folders under its name.
  if (!windowcheck::clickRow(hands, top, {1, 0})) return fail("the server's row could not be clicked");
  playbackui::OvNASDeviceObjectListViewController* folders = nullptr;
  if (!waitFor([&] {
        folders = windowcheck::visible<playbackui::OvNASDeviceObjectListViewController>(*window);
        return folders != nullptr;
      }))
    return fail("the server's row opened no folder list", &rig);
  auto* container = qobject_cast<shell::ListContainerViewController*>(folders->parentWidget());
  for (QWidget* up = folders->parentWidget(); !container && up; up = up->parentWidget())
    container = qobject_cast<shell::ListContainerViewController*>(up);
  if (!container || container->headerTitle() != QString::fromLatin1(NASPeerRig::kServerName))
    return fail("the server's folders are not under its name", &rig);
  windowcheck::settle();
  windowcheck::screenshot(out, "storage-servers-3-folders");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
