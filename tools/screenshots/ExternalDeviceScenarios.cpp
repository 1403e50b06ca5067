// The external device settings: empty without an earphone, the rows of a connected one, and the
// firmware check's and update's dialogs over it (checking, each answer, the confirmation, the
// progress while downloading and writing, the results) and the start-up alert.
#include "Scenarios.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/external/DACUpdateCheckProgressDialogView.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

using settingsui::DACUpdateCheckProgressDialogView;
using Screen = settingsui::OvSettingExternalDeviceViewController;

// An earphone that says it is attached, for the rows.
class FirmwareShotEarphone final : public OvEarphoneLibrary {
 public:
  // Takes the name by value and keeps it, so the fake does not depend on the caller's text.
  explicit FirmwareShotEarphone(std::string name) : name_(std::move(name)) {}
  bool isConnected() const override { return true; }
  // Has a value for as long as the object exists, in keeping with isConnected().
  std::optional<std::string> currentConnectedAccessory() const override { return name_; }

 private:
  std::string name_;
};

// Opens the settings screen with the named earphone attached, or with none when the name is null.
// Returns the screen inside the list container; callers that only need it as a background for a
// dialog ignore the result.
Screen* externalDevices(Stage& stage, const char* earphone) {
  // Replaced at every call and before the screen is created, so an earphone from an earlier
  // scenario does not stay attached. The plain base library takes the place of "no earphone".
  OvEarphoneLibrary::setSharedLibrary(earphone ? std::make_shared<FirmwareShotEarphone>(earphone)
                                               : std::make_shared<OvEarphoneLibrary>());
  settingsui::registerSettingsScreens();
  auto* list = new shell::ListContainerViewController(ViewTypeSettingsExternalDevice);
  list->setHeaderTitle(ui::Strings::ids("IDS_LBL_EXTERNAL_DEVICE_SECTION"));
  presentInNavigation(stage, list);
  // The container's content is asked for after the presentation, and the cast gives null if it is
  // a screen of another kind.
  return dynamic_cast<Screen*>(list->contentVC());
}

// Describes a firmware release as the server's answer would. Only the model and the version vary;
// which dialog follows depends on how that version compares with the 1.0.0 that outcome() passes
// as the device's own.
FirmwareVersionFile versionFile(const char* model, const char* version) {
  FirmwareVersionFile file;
  file.displayName = model;
  file.displayVersion = version;
  // The .invalid domain is reserved and never resolves, so no download can start from this record.
  file.firmware = {"https://firmware.invalid/fw.bin", 4096, std::string(64, '0')};
  return file;
}

// The answer to a check of a `device` at version 1.0.0 on the headphone output.
void outcome(Stage& stage, const char* device, const std::optional<FirmwareVersionFile>& file) {
  // The attached earphone is a VX-C58 whatever device was checked; the checked one reaches the
  // screen only through showCheckOutcome.
  Screen* screen = externalDevices(stage, "VX-C58");
  screen->showCheckOutcome(file, device, "1.0.0", 2);
  ui::settle();
}

// The title comes as a string key but the message as finished text, so that a caller can pass a
// formatted message, or an empty one when the title says it all.
void okDialog(const char* titleKey, const QString& message) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(titleKey), message, ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    nullptr);
  ui::settle();
}

}  // namespace

void addExternalDeviceScenarios(std::vector<Scenario>& list) {
  list.push_back({"settings-external-device-empty", "the external device settings without an earphone: the note",
                  [](Stage& s) { externalDevices(s, nullptr); }});
  list.push_back({"settings-external-device", "the external device settings with a VX-C58 attached",
                  [](Stage& s) { externalDevices(s, "VX-C58"); }});
  // Shows the dialog itself without starting a check, so no server is asked and it does not move
  // on to an answer.
  list.push_back({"dialog-firmware-checking", "the firmware check asking the server", [](Stage& s) {
                    externalDevices(s, "VX-C58");
                    DACUpdateCheckProgressDialogView::show();
                    ui::settle();
                  }});
  list.push_back({"dialog-firmware-no-device", "the firmware check without a maker's device on the output",
                  [](Stage& s) {
                    externalDevices(s, "VX-C58");
                    okDialog("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE",
                             ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_MESSAGE"));
                  }});
  // Has the same title as the dialog for a missing device; only the message tells the two apart.
  list.push_back({"dialog-firmware-not-configured", "the firmware check without a server address", [](Stage& s) {
                    externalDevices(s, "VX-C58");
                    okDialog("IDS_LBL_DIALOG_DACUPDATE_NOCONNECT_TITLE",
                             ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_NOT_CONFIGURED"));
                  }});
  // An empty optional stands for a check that brought no usable answer.
  list.push_back({"dialog-firmware-network-error", "the firmware check without a usable answer",
                  [](Stage& s) { outcome(s, "VX-C58", std::nullopt); }});
  // The server's version equals the device's 1.0.0, so there is nothing newer to offer.
  list.push_back({"dialog-firmware-latest", "the firmware check: the device is up to date",
                  [](Stage& s) { outcome(s, "VX-C58", versionFile("VX-C58", "1.0.0")); }});
  // Version 1.1.0 is newer than 1.0.0, but the device is another model, and for this one the
  // outcome is a notice and not an offer.
  list.push_back({"dialog-firmware-notice", "the firmware check: newer firmware, no update offered here",
                  [](Stage& s) { outcome(s, "VX-T47", versionFile("VX-T47", "1.1.0")); }});
  // Version 1.2.0 against the device's 1.0.0, on the model for which the update is offered.
  list.push_back({"dialog-firmware-confirm", "the firmware check: the update offered",
                  [](Stage& s) { outcome(s, "VX-C58", versionFile("VX-C58", "1.2.0")); }});
  list.push_back({"dialog-firmware-downloading", "the single-image update downloading", [](Stage& s) {
                    externalDevices(s, "VX-C58");
                    DACUpdateCheckProgressDialogView::showWithTitle(
                        ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_DOWNLOAD_PROGRESS"));
                    ui::settle();
                  }});
  // The "50%" is fixed text handed to the dialog; no update runs behind it, so the picture comes
  // out the same each time.
  list.push_back({"dialog-firmware-progress", "the four-part update half-way", [](Stage& s) {
                    externalDevices(s, "VX-K84");
                    DACUpdateCheckProgressDialogView::showWithProgress(
                        ui::Strings::ids("IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_PROGRESS"), "50%");
                    ui::settle();
                  }});
  list.push_back({"dialog-firmware-download-failed", "the single-image update whose download failed", [](Stage& s) {
                    externalDevices(s, "VX-C58");
                    okDialog("IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_DOWNLOAD_FAILED", QString());
                  }});
  // The screen's own static error dialog is used here in place of okDialog(), so the scenario has
  // to call settle() itself.
  list.push_back({"dialog-firmware-failed", "an update that failed", [](Stage& s) {
                    externalDevices(s, "VX-K84");
                    Screen::showErrorDialog();
                    ui::settle();
                  }});
  list.push_back({"dialog-firmware-succeeded", "an update that succeeded", [](Stage& s) {
                    externalDevices(s, "VX-K84");
                    okDialog("IDS_LBL_DIALOG_DACUPDATE_FIRMWARE_UPDATE_SUCCESS", QString());
                  }});
  // Opened without an earphone, unlike the other dialogs. The version 1.3.0 is put into the
  // message by formatIds.
  list.push_back({"dialog-firmware-startup-alert", "the start-up alert of newer firmware", [](Stage& s) {
                    externalDevices(s, nullptr);
                    okDialog("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT_TITLE",
                             ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT2", {"1.3.0"}));
                  }});
}

}  // namespace shots
