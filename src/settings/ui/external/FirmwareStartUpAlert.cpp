#include "settings/ui/external/FirmwareStartUpAlert.h"

#include "engine/output/OvAudioDeviceManager.h"
#include "settings/dac/DACInfo.h"
#include "settings/firmware/FirmwareSettings.h"
#include "settings/firmware/FirmwareVersionFetch.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace settingsui {

bool runFirmwareStartUpAlert(OvAudioDeviceManager* devices) {
  OvAudioDeviceManager& manager = devices ? *devices : OvAudioDeviceManager::sharedManager();
  const auto info = DACInfo::DACInfoWithModelName(manager.deviceName());
  if (!info || !canCheckFirmware(manager.deviceType(), manager.isBrevantDAC(), true)) return false;
  const std::string model = info->modelName().value_or("");
  // Every system this runs on can write an accessory's firmware: no system version stops the check.
  if (model != DACInfo::kModelVXC58 && model != DACInfo::kModelVXK84) return false;
  const auto url = FirmwareSettings::versionFileUrl(info->versionURL().value_or(""));
  if (!url) return false;
  FirmwareVersionFetch::fetch(*url, [model, revision = manager.deviceFirmwareRevision()](
                                        const std::optional<FirmwareVersionFile>& file) {
    if (!file || file->displayName != model || file->displayVersion.empty() || file->displayVersion == revision) return;
    OKCancelDialogView::showWithTitle(
        ui::Strings::ids("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT_TITLE"),
        ui::Strings::formatIds("IDS_LBL_DIALOG_EARPHONEUPDATE_NEWFIRMWARE_ALERT2",
                               {QString::fromStdString(file->displayVersion)}),
        ui::Strings::ids("IDS_BTN_OK"), QString(), {});
  });
  return true;
}

}  // namespace settingsui
