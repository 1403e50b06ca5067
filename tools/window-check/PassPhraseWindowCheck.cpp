// passphrase-window: the Wi-Fi storage's pass phrase changed through the real window with real
// pointer and key events (XTest), against the fake Wi-Fi storage device on 127.0.0.2 that the
// preferences point the program at. Settings, the device's Pass phrase row: 64 characters typed
// stay 64 in the field, OK is taken, nothing reaches the device (its pass phrase is as it was)
// and a notice says the pass phrase was not changed; then 63 characters typed reach the device
// exactly as typed, without a notice, and the dialog opened again shows them.
//   passphrase-window [--out DIR]     (under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <functional>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WifiDiskSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/wifidisk/FakeJson.h"
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace {

using settingsui::OvUIUXSettingViewController;
using windowcheck::Hands;
using windowcheck::openSettings;
using windowcheck::screenshot;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "passphrase-window";
constexpr int kSetWifiCommand = 22;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

std::string devicePassPhrase(const FakeWifiDisk& fake) {
  const fakejson::Value wifi(fake.state().wifi);
  const auto* member = wifi.member("wifi_password");
  return member && member->string() ? *member->string() : std::string("(none)");
}

// The Pass phrase row clicked: the dialog, once it shows the device's pass phrase.
EditPasswordTextDialogView* openDialog(Hands& hands, OvUIUXSettingViewController& settings, const std::string& current) {
  // The Wi-Fi storage's rows join the list once its session has opened in the background.
  if (!waitFor([&] {
        const auto row = settings.indexPathFromSettingRow(OvUIUXSettingViewController::kRowWirelessPassword);
        return row && windowcheck::clickRow(hands, &settings, *row);
      })) {
    std::fprintf(stderr, "%s: the settings list shows no Pass phrase row\n", kWho);
    return nullptr;
  }
  EditPasswordTextDialogView* dialog = nullptr;
  if (!waitFor([&] {
        dialog = shown<EditPasswordTextDialogView>();
        return dialog && dialog->oTextField()->hasFocus() && dialog->oTextField()->text().toStdString() == current;
      })) {
    std::fprintf(stderr, "%s: %s\n", kWho,
                 !dialog ? "no dialog shows"
                 : !dialog->oTextField()->hasFocus()
                     ? "the dialog's field has no focus"
                     : ("the dialog shows \"" + dialog->oTextField()->text().toStdString() + "\"").c_str());
    return nullptr;
  }
  return dialog;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  // The Wi-Fi storage device on this machine, and the preferences that lead the program to it.
  const auto nearby = windowcheck::nearbyWifiDisk("Fake Disk");
  FakeWifiDisk& fake = *nearby;

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  // The settings list has the device's rows when the device was found before it opened.
  if (!windowcheck::programFoundWifiDisk()) return fail("the program never found the Wi-Fi storage device");
  auto* settings = openSettings(hands, *window);
  if (!settings) return fail("the settings button did not open Settings");
  const std::string original = devicePassPhrase(fake);
  std::string digits;
  for (int k = 0; k < 6; ++k) digits += "0123456789";

  // 64 characters: taken whole by the field and by OK, not applied, and told.
  const std::string tooLong = digits + "WXYZ";
  auto* dialog = openDialog(hands, *settings, original);
  if (!dialog) {
    screenshot(out, "x-dialog");
    return fail("the Pass phrase row did not open the dialog with the device's pass phrase");
  }
  if (!hands.type(tooLong)) return fail("the pass phrase could not be typed");
  // The last key may reach a busy window late: wait for the whole text, a cut field never gets it.
  if (!waitFor([&] { return dialog->oTextField()->text().toStdString() == tooLong; }))
    return fail("the field holds \"" + dialog->oTextField()->text().toStdString() + "\", not the 64 characters typed");
  windowcheck::settle();
  screenshot(out, "1-typed-64");
  const size_t sets = fake.received(kSetWifiCommand);
  if (!windowcheck::clickDialogButton<EditPasswordTextDialogView>(hands, "oSaveBtn")) return fail("OK could not be clicked");
  const QString notTaken = ui::Strings::ids("IDS_LBL_ERROR_PASSWORD_LENGTH");
  OKCancelDialogView* notice = nullptr;
  if (!waitFor([&] {
        notice = shown<OKCancelDialogView>();
        return notice != nullptr || fake.received(kSetWifiCommand) > sets;
      }) ||
      !notice) {
    screenshot(out, "x-no-notice");
    return fail("no notice after OK; the device now has \"" + devicePassPhrase(fake) + "\"");
  }
  windowcheck::settle();
  screenshot(out, "2-notice");
  if (notice->oTitleLbl()->text() != notTaken) return fail("the notice says \"" + notice->oTitleLbl()->text().toStdString() + "\"");
  if (fake.received(kSetWifiCommand) != sets) return fail("a pass phrase was sent to the device");
  if (devicePassPhrase(fake) != original) return fail("the device's pass phrase changed to " + devicePassPhrase(fake));
  std::fprintf(stderr, "%s: 64 characters: not sent, the device keeps \"%s\", told \"%s\"\n", kWho, original.c_str(),
               qPrintable(notTaken));
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return fail("the notice could not be closed");

  // 63 characters: reach the device as typed, and the dialog shows them next time.
  const std::string longest = digits + "WXY";
  dialog = openDialog(hands, *settings, original);
  if (!dialog) return fail("the Pass phrase row did not open the dialog again");
  if (!hands.type(longest)) return fail("the pass phrase could not be typed");
  if (!waitFor([&] { return dialog->oTextField()->text().toStdString() == longest; }))
    return fail("the field holds \"" + dialog->oTextField()->text().toStdString() + "\", not the 63 characters typed");
  if (!windowcheck::clickDialogButton<EditPasswordTextDialogView>(hands, "oSaveBtn")) return fail("OK could not be clicked");
  if (!waitFor([&] { return devicePassPhrase(fake) == longest; }))
    return fail("the device has \"" + devicePassPhrase(fake) + "\", not the 63 characters typed");
  windowcheck::settle();
  if (shown<OKCancelDialogView>()) return fail("a notice came after a pass phrase the device took");
  dialog = openDialog(hands, *settings, longest);
  if (!dialog) return fail("the dialog opened again does not show the new pass phrase");
  screenshot(out, "3-reopened-63");
  std::fprintf(stderr, "%s: 63 characters: the device has them as typed\n", kWho);
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
