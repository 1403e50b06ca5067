// network-devices-window: a network player whose name is longer than its row, in the network
// device dialog of the program's real window with real pointer events (XTest). The UPnP peer rig
// runs minidlna and a gmediarender with that long name in a network namespace joined to this
// process's own; the program, started as main() starts it on that link, finds both. Settings'
// network device update row opens the dialog; the player's row shows its name cut, and resting the
// pointer on it shows the whole name in a tooltip. The language is the environment's (ctest runs it
// in English and in Japanese).
//   network-devices-window [--out DIR]      (run as root under X: ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 when the peers cannot run here or the X server offers
// no XTest (the reason on stderr).
#include <QAbstractItemView>
#include <QToolTip>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UPnPPeerRig.h"
#include "UserSteps.h"
#include "app/MainWindow.h"
#include "platform/LocalizedString.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "playback/ui/models/NASCellContent.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "network-devices-window";
constexpr const char* kLongName = "Listening Room Network Player Beside The Bookshelf Under The Stairs";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

std::string run(windowcheck::Hands& hands, MainWindow& window, const QString& out) {
  const std::string tag = platform::preferredLanguage();
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (!windowcheck::openSettings(hands, window)) return "the settings did not open";
  if (!windowcheck::clickListedSetting<settingsui::OvUIUXSettingViewController>(
          hands, settingsui::OvUIUXSettingViewController::kRowNetworkDeviceUpdate))
    return "the settings show no network device update row";
  playbackui::NetworkDeviceUpdateDialogView* dialog = nullptr;
  int row = -1;
  // The player is listed once the program has found it on the link.
  if (!waitFor(
          [&] {
            dialog = windowcheck::shown<playbackui::NetworkDeviceUpdateDialogView>();
            row = -1;
            for (int r = 0; dialog && r < dialog->numberOfRows(0); ++r)
              if (dialog->cellData({0, r}).value<NetworkDeviceCellContent>().title == kLongName) row = r;
            return row >= 0;
          },
          std::chrono::seconds(120)))
    return "the network device dialog never listed the player";
  windowcheck::settle();
  QAbstractItemView* list = dialog->oTableView()->view();
  const QRect box = list->visualRect(dialog->oTableView()->model()->indexFor({0, row}));
  if (box.isEmpty()) return "the player's row is not shown";
  windowcheck::screenshot(out, ("devices-" + tag).c_str());
  hands.moveTo(list->viewport()->mapToGlobal(box.center()));
  if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == QString::fromUtf8(kLongName); },
               std::chrono::seconds(10)))
    return "resting on the player's cut name shows no tooltip with it whole (it shows \"" + QToolTip::text().toStdString() +
           "\")";
  windowcheck::screenshot(out, ("devices-tooltip-" + tag).c_str());
  std::printf("%s: the player's cut name shows whole in its row's tooltip\n", kWho);
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  // First, before any thread: this thread moves into the rig's network, and every thread the
  // program makes (the UPnP stack's among them) follows it there.
  UPnPPeerRig rig(2, kLongName);
  if (!rig.available()) {
    std::fprintf(stderr, "%s: SKIPPED: %s\n", kWho, rig.why().c_str());
    return windowcheck::kSkipped;
  }
  // The program finds devices on the rig's link only.
  ::setenv("ORVALO_NET_INTERFACE", UPnPPeerRig::kAppInterface, 1);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) { return run(hands, window, out); });
}
