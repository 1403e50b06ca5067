/*
 * Checks once for newer firmware and shows a notice when the server names another version. The
 * check leaves early when the device or its version file rules it out; otherwise the fetch's
 * answer decides. One static pointer to the notice is shared by all calls and keeps a second
 * notice from opening over the first.
 */
#include "settings/ui/external/FirmwareStartUpAlert.h"

#include <QPointer>

#include "engine/output/OvAudioDeviceManager.h"
#include "settings/dac/DACInfo.h"
#include "settings/firmware/FirmwareSettings.h"
#include "settings/firmware/FirmwareVersionFetch.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace settingsui {

namespace {
// The new-firmware notice while it shows.
QPointer<OKCancelDialogView>& shownNotice() {
  static QPointer<OKCancelDialogView> notice;
  return notice;
}
}  // namespace

bool runFirmwareStartUpAlert(OvAudioDeviceManager* devices, std::function<void()> ended) {
  // The second test lets a new check through when the old notice is dismissed but its object still
  // exists.
  if (shownNotice() && !shownNotice()->isDisimised()) return false;
  const auto end = [ended] {
    if (ended) ended();
  };
  OvAudioDeviceManager& manager = devices ? *devices : OvAudioDeviceManager::sharedManager();
  const auto info = DACInfo::DACInfoWithModelName(manager.deviceName());
  // The last argument can be a plain true because a missing info has already stopped the test on
  // its left.
  if (!info || !canCheckFirmware(manager.deviceType(), manager.isBrevantDAC(), true)) {
    end();
    return false;
  }
  const std::string model = info->modelName().value_or("");
  // Every system this runs on can write an accessory's firmware: no system version stops the check.
  const auto url = model == DACInfo::kModelVXC58 || model == DACInfo::kModelVXK84
                       ? FirmwareSettings::versionFileUrl(info->versionURL().value_or(""))
                       : std::nullopt;
  if (!url) {
    end();
    return false;
  }
  // The revision is copied now, so the answer is compared with the device that was asked about.
  // Texts are compared for equality, not order: "1.2" against "1.2" ends quietly, while "1.1" or
  // "1.3" brings the notice. The notice is tested again because two checks may both have been
  // waiting for an answer.
  FirmwareVersionFetch::fetch(*url, [end, revision = manager.deviceFirmwareRevision()](
                                        const std::optional<FirmwareVersionFile>& file) {
    // A missing "displayVersion" reads as empty, and counts as another version.
    if (!file || (!file->displayVersion.empty() && file->displayVersion == revision) ||
        (shownNotice() && !shownNotice()->isDisimised())) {
      end();
      return;
    }
    shownNotice() = OKCancelDialogView::showWithTitle(
        ui::Strings::ids("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT_TITLE"),
        ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT2",
                               {QString::fromStdString(file->displayVersion)}),
        ui::Strings::ids("IDS_BTN_OK"), QString(), [end](DialogBaseView&, int64_t) {
          // Cleared before end(), so a callback that starts another check is not turned away by
          // the notice just closed.
          shownNotice().clear();
          end();
        });
  });
  return true;
}

}  // namespace settingsui
