// Which DAC-connect dialog greets a device, at start-up and on a device change: one table over
// the device's type, maker flag, name and record, the two preferences, the network-device
// preference, a busy earphone and an open maker's dialog.
#include <gtest/gtest.h>

#include "settings/dac/ConnectDialogRule.h"

namespace {

using K = ConnectDialogKind;
using F = ConnectDialogFollowUp;
// The same device can get different dialogs at these two moments: the VX-Q1 on USB without a
// record gets the general dialog at start-up and K::Other on a change.
constexpr auto kStartUp = ConnectDialogTrigger::StartUp;
constexpr auto kChange = ConnectDialogTrigger::DeviceChange;
constexpr int64_t kHeadphones = 2, kAirPlay = 3, kUSB = 4, kBluetooth = 5, kSpeaker = 1;

struct Case {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its suite. MakerUsbDacWithRecord stands in both suites, which the
  // prefixes StartUp and DeviceChange keep apart.
  const char* name;
  ConnectDialogContext context;
  ConnectDialogDecision expected;
};

// Sets five fields and leaves the preferences, earphoneBusy, splashWaiting and brevantDialogOpen
// at the context's defaults. The rows rely on those defaults meaning both connect preferences on
// and the rest off, since they state only what differs.
ConnectDialogContext device(ConnectDialogTrigger trigger, int64_t type, const char* name, bool maker, bool record) {
  ConnectDialogContext c;
  c.trigger = trigger;
  c.deviceType = type;
  c.deviceName = name;
  c.brevantDAC = maker;
  c.hasDACInfo = record;
  return c;
}

// Takes the context by value, so the lambda edits a copy and a row can be built in one expression
// from a device and its one or two differences.
template <typename Change>
ConnectDialogContext with(ConnectDialogContext c, Change change) {
  change(c);
  return c;
}

// Filled in by position, so reordering the fields of ConnectDialogDecision changes what these say,
// and the two neighbouring bools would swap without a compile error. The firmware check is named
// here as the follow-up for when the dialog closes, so runFirmwareAlert stays false.
const ConnectDialogDecision kStartBrevant{K::Brevant, false, false, "IDS_LBL_DIALOG_CONNECTING_DAC_TITLE",
                                          "IDS_BTN_START", true, F::FirmwareAlert};
// Same texts as the maker's DAC, but closing it only ends the splash: no firmware check follows
// for the headphone port.
const ConnectDialogDecision kStartLightning{K::Lightning, false, false, "IDS_LBL_DIALOG_CONNECTING_DAC_TITLE",
                                            "IDS_BTN_START", true, F::EndSplash};
const ConnectDialogDecision kStartGeneral{.dialog = K::StartUpGeneral};
// On a change the title says connected instead of connecting, the button is OK, and dialogs
// already open are to be closed.
const ConnectDialogDecision kChangeBrevant{K::Brevant, true, false, "IDS_LBL_DIALOG_CONNECTED_DAC_TITLE",
                                           "IDS_BTN_OK", false, F::FirmwareAlert};
const ConnectDialogDecision kChangeLightning{K::Lightning, true, false, "IDS_LBL_DIALOG_CONNECTED_DAC_TITLE",
                                             "IDS_BTN_OK", false, F::EndSplash};
const ConnectDialogDecision kChangeOther{K::Other, true, false, nullptr, nullptr, false, F::EndSplash};
const ConnectDialogDecision kNothing{};
// No dialog, so there is no closing to wait for: the check is asked for directly instead of
// through afterClose.
const ConnectDialogDecision kFirmwareOnly{.runFirmwareAlert = true};
const ConnectDialogDecision kCloseOnly{.closeOpenDialogs = true};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConnectDialogRule : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ConnectDialogRule, ChoosesTheDialogAndWhatFollows) {
  const Case& c = GetParam();
  const ConnectDialogDecision d = chooseConnectDialog(c.context);
  EXPECT_EQ(int(d.dialog), int(c.expected.dialog));
  EXPECT_EQ(d.closeOpenDialogs, c.expected.closeOpenDialogs);
  EXPECT_EQ(d.runFirmwareAlert, c.expected.runFirmwareAlert);
  EXPECT_EQ(d.startUp, c.expected.startUp);
  EXPECT_EQ(int(d.afterClose), int(c.expected.afterClose));
  // Compares the text, not the pointers. Null is turned into an empty string on both sides, so a
  // null key and an empty one count as equal.
  EXPECT_STREQ(d.titleKey ? d.titleKey : "", c.expected.titleKey ? c.expected.titleKey : "");
  EXPECT_STREQ(d.buttonKey ? d.buttonKey : "", c.expected.buttonKey ? c.expected.buttonKey : "");
}

// VX-B92 on USB gets the maker's dialog only with both the maker flag and a record: without the
// flag it falls to the general one, as the VX-Q1 does without a record.
INSTANTIATE_TEST_SUITE_P(
    StartUp, ConnectDialogRule,
    testing::Values(
        Case{"MakerUsbDacWithRecord", device(kStartUp, kUSB, "VX-B92", true, true), kStartBrevant},
        Case{"MakerHeadphoneDacWithRecord", device(kStartUp, kHeadphones, "VX-T47", true, true), kStartBrevant},
        Case{"MakerHeadphonePort", device(kStartUp, kHeadphones, "Lightning", true, false), kStartLightning},
        // The headphone-port name wins over a record of that name.
        Case{"HeadphonePortWithRecord", device(kStartUp, kHeadphones, "Lightning", true, true), kStartLightning},
        Case{"MakerDacWithoutRecord", device(kStartUp, kUSB, "VX-Q1", true, false), kStartGeneral},
        Case{"OtherUsbDac", device(kStartUp, kUSB, "Generic DAC", false, false), kStartGeneral},
        Case{"NotMakerThoughRecorded", device(kStartUp, kUSB, "VX-B92", false, true), kStartGeneral},
        Case{"MakerBluetoothIsNoDac", device(kStartUp, kBluetooth, "VX-W64", true, false), kStartGeneral},
        Case{"Speaker", device(kStartUp, kSpeaker, "Speaker", false, false), kStartGeneral},
        Case{"StartUpPreferenceOff",
             with(device(kStartUp, kUSB, "VX-B92", true, true), [](auto& c) { c.connectDeviceStartUpOn = false; }),
             kFirmwareOnly},
        // The confirm preference does not concern the start-up.
        Case{"ConfirmOffAtStartUp",
             with(device(kStartUp, kUSB, "VX-B92", true, true), [](auto& c) { c.connectDeviceConfirmOn = false; }),
             kStartBrevant},
        Case{"MakerDialogAlreadyOpen",
             with(device(kStartUp, kUSB, "VX-B92", true, true), [](auto& c) { c.brevantDialogOpen = true; }),
             kNothing},
        Case{"BluetoothWithNetworkDevices",
             with(device(kStartUp, kBluetooth, "Phones", false, false), [](auto& c) { c.connectNetworkDeviceOn = true; }),
             ConnectDialogDecision{.dialog = K::NetworkDevice}},
        Case{"AirPlayWithNetworkDevicesBeforeThePreference",
             with(device(kStartUp, kAirPlay, "Room", false, false), [](auto& c) {
               // Two settings at once show which one counts first: for AirPlay the network dialog
               // comes although the start-up preference is off.
               c.connectNetworkDeviceOn = true;
               c.connectDeviceStartUpOn = false;
             }),
             ConnectDialogDecision{.dialog = K::NetworkDevice}},
        Case{"UsbWithNetworkDevices",
             with(device(kStartUp, kUSB, "VX-B92", true, true), [](auto& c) { c.connectNetworkDeviceOn = true; }),
             kStartBrevant}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DeviceChange, ConnectDialogRule,
    testing::Values(
        Case{"MakerUsbDacWithRecord", device(kChange, kUSB, "VX-B92", true, true), kChangeBrevant},
        Case{"MakerHeadphoneDacWithRecord", device(kChange, kHeadphones, "VX-C58", true, true), kChangeBrevant},
        Case{"MakerHeadphonePort", device(kChange, kHeadphones, "Lightning", true, false), kChangeLightning},
        Case{"OtherUsbDac", device(kChange, kUSB, "Generic DAC", false, false), kChangeOther},
        Case{"MakerUsbDacWithoutRecord", device(kChange, kUSB, "VX-Q1", true, false), kChangeOther},
        // Plain headphones and other outputs are no DAC: nothing, and open dialogs stay.
        Case{"PlainHeadphones", device(kChange, kHeadphones, "Headphones", false, false), kNothing},
        Case{"Speaker", device(kChange, kSpeaker, "Speaker", false, false), kNothing},
        Case{"MakerBluetooth", device(kChange, kBluetooth, "VX-W64", true, false), kNothing},
        Case{"ConfirmOff",
             with(device(kChange, kUSB, "VX-B92", true, true), [](auto& c) { c.connectDeviceConfirmOn = false; }),
             kFirmwareOnly},
        Case{"ConfirmOffWhileTheEarphoneUpdates",
             with(device(kChange, kUSB, "VX-B92", true, true), [](auto& c) {
               // Busy alone closes the open dialogs, and confirmation off alone runs the firmware
               // check. Together they do neither: the busy earphone stops the check and the
               // missing confirmation stops the closing.
               c.connectDeviceConfirmOn = false;
               c.earphoneBusy = true;
             }),
             kNothing},
        Case{"StartUpOffDoesNotConcernAChange",
             with(device(kChange, kUSB, "Generic DAC", false, false), [](auto& c) { c.connectDeviceStartUpOn = false; }),
             kChangeOther},
        Case{"EarphoneBusyClosesButShowsNothing",
             with(device(kChange, kUSB, "VX-B92", true, true), [](auto& c) { c.earphoneBusy = true; }), kCloseOnly},
        Case{"WhileTheSplashWaits",
             with(device(kChange, kUSB, "VX-B92", true, true), [](auto& c) { c.splashWaiting = true; }), kNothing},
        // Without confirmation the firmware check runs, the splash waiting or not.
        Case{"ConfirmOffWhileTheSplashWaits",
             with(device(kChange, kUSB, "VX-B92", true, true), [](auto& c) {
               // The waiting splash alone gives nothing. With confirmation off as well the check
               // still runs, so the confirm preference has to be looked at before the splash.
               c.splashWaiting = true;
               c.connectDeviceConfirmOn = false;
             }),
             kFirmwareOnly},
        // A change replaces an open maker's dialog rather than keeping it.
        Case{"MakerDialogOpen",
             with(device(kChange, kUSB, "VX-B92", true, true), [](auto& c) { c.brevantDialogOpen = true; }),
             kChangeBrevant}),
    [](const auto& info) { return std::string(info.param.name); });
