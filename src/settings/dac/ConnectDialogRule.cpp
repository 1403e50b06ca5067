/*
 * Turns one snapshot of the output device, the preferences and the splash into a decision, and
 * changes nothing itself. The trigger picks one of two chains of early returns, so the order of
 * the checks is their priority. A chain that returns its decision untouched asks for nothing: no
 * dialog, no alert, no closing.
 */
#include "settings/dac/ConnectDialogRule.h"

namespace {

constexpr int64_t kHeadphones = 2;
constexpr int64_t kAirPlay = 3;
constexpr int64_t kUSBAudio = 4;
constexpr int64_t kBluetooth = 5;

ConnectDialogDecision startUp(const ConnectDialogContext& c) {
  ConnectDialogDecision d;
  if (c.brevantDialogOpen) return d;
  // Comes before the start-up preference, so this notice shows even with that one off. With the
  // network preference off, AirPlay and Bluetooth go on to the checks below.
  if ((c.deviceType == kAirPlay || c.deviceType == kBluetooth) && c.connectNetworkDeviceOn) {
    d.dialog = ConnectDialogKind::NetworkDevice;
    return d;
  }
  if (!c.connectDeviceStartUpOn) {
    d.runFirmwareAlert = true;
    return d;
  }
  if ((c.deviceType == kUSBAudio || c.deviceType == kHeadphones) && c.brevantDAC) {
    d.titleKey = "IDS_LBL_DIALOG_CONNECTING_DAC_TITLE";
    d.buttonKey = "IDS_BTN_START";
    d.startUp = true;
    // The name is tested before the model record, the reverse of deviceChange: a device named
    // "Lightning" that has a record gets Lightning here and Brevant there.
    if (c.deviceName == kLightningDeviceName) {
      d.dialog = ConnectDialogKind::Lightning;
      d.afterClose = ConnectDialogFollowUp::EndSplash;
      return d;
    }
    if (c.hasDACInfo) {
      d.dialog = ConnectDialogKind::Brevant;
      d.afterClose = ConnectDialogFollowUp::FirmwareAlert;
      return d;
    }
  }
  // A fresh decision, not d: a maker's DAC with neither that name nor a record has already set the
  // titles and startUp in d.
  return {.dialog = ConnectDialogKind::StartUpGeneral};
}

ConnectDialogDecision deviceChange(const ConnectDialogContext& c) {
  ConnectDialogDecision d;
  if (!c.connectDeviceConfirmOn) {
    d.runFirmwareAlert = !c.earphoneBusy;
    return d;
  }
  if (c.deviceType != kUSBAudio && !(c.deviceType == kHeadphones && c.brevantDAC)) return d;
  // Until the splash begins to finish, the start-up check greets the device.
  if (c.splashWaiting) return d;
  d.closeOpenDialogs = true;
  // Tested after closeOpenDialogs is set, so a busy earphone still closes the open dialogs but
  // gets no new one.
  if (c.earphoneBusy) return d;
  d.titleKey = "IDS_LBL_DIALOG_CONNECTED_DAC_TITLE";
  d.buttonKey = "IDS_BTN_OK";
  if (c.brevantDAC && c.hasDACInfo) {
    d.dialog = ConnectDialogKind::Brevant;
    d.afterClose = ConnectDialogFollowUp::FirmwareAlert;
  } else if (c.brevantDAC && c.deviceName == kLightningDeviceName) {
    d.dialog = ConnectDialogKind::Lightning;
    d.afterClose = ConnectDialogFollowUp::EndSplash;
  } else {
    // The other-DAC dialog has its own fixed title and button.
    d.dialog = ConnectDialogKind::Other;
    d.titleKey = nullptr;
    d.buttonKey = nullptr;
    d.afterClose = ConnectDialogFollowUp::EndSplash;
  }
  return d;
}

}  // namespace

ConnectDialogDecision chooseConnectDialog(const ConnectDialogContext& context) {
  return context.trigger == ConnectDialogTrigger::StartUp ? startUp(context) : deviceChange(context);
}
