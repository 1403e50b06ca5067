/*
 * Shows two switch rows whose state lives in the shared play manager: the table asks for each
 * row's value, and a click writes it back. From willAppear to didDisappear the screen also listens
 * for changes made elsewhere and for earphones coming and going, and reloads on them.
 * changingSetting_ links the two paths, so that the screen ignores the echo of its own click.
 */
#include "settings/ui/surround/OvSettingSurroundEqualizerViewController.h"

#include "playback/control/MusicPlayManager.h"
#include "settings/ui/ports/SettingsPorts.h"

namespace settingsui {

OvSettingSurroundEqualizerViewController::OvSettingSurroundEqualizerViewController(QWidget* parent)
    : SettingsTableViewController(parent) {
  setDataSource(SettingsTable({{"IDS_LBL_SETTING_PLAYSETTING",
                                {SettingRowEntry{"IDS_LBL_SETTING_ROW_EQUALIZER", SettingRowEqualizer, 16,
                                                 SettingCellTypeSwitch, 15, 0, ""},
                                 SettingRowEntry{"IDS_LBL_SETTING_ROW_SURROUND", SettingRowSurround, 16,
                                                 SettingCellTypeSwitch, 15, 0, ""}}}}));
}

// Reads the play manager afresh on each call, so a reload is enough to bring a row up to date. An
// unknown row reads as off.
bool OvSettingSurroundEqualizerViewController::switchOnOfSettingRow(int64_t settingRow) const {
  if (settingRow == SettingRowEqualizer) return shell::listPlayManager().equalizerOn();
  if (settingRow == SettingRowSurround) return shell::listPlayManager().surroundOn();
  return false;
}

bool OvSettingSurroundEqualizerViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  // An unknown row is turned away before the flag is raised, since the else branch below would
  // otherwise treat it as surround.
  if (settingRow != SettingRowEqualizer && settingRow != SettingRowSurround) return false;
  // The controller posts its change at once; this screen's own change needs no reload.
  changingSetting_ = true;
  if (settingRow == SettingRowEqualizer)
    shell::listPlayManager().setEqualizerOn(on);
  else
    shell::listPlayManager().setSurroundOn(on);
  // Lowered only after the setter returns; a flag left raised would make the screen ignore later
  // changes from elsewhere.
  changingSetting_ = false;
  return true;
}

void OvSettingSurroundEqualizerViewController::willAppear(bool animated) {
  SettingsTableViewController::willAppear(animated);
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {MusicPlayManagerDidChangeEqualizerNotification, MusicPlayManagerDidChangeSurroundNotification})
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      // A click on the equalizer row arrives here with the flag raised and adds no reload; the
      // same change from another screen counts one.
      if (changingSetting_) return;
      ++notificationReloads_;
      reloadData();
    }));
  observers_.push_back(center.addObserver(OvEarphoneLibraryDidConnectNotification, nullptr,
                                          [this](const platform::Notification&) {
                                            EarphoneSessionPort::shared().openSession();
                                            reloadData();
                                          }));
  observers_.push_back(center.addObserver(OvEarphoneLibraryDidDisconnectNotification, nullptr,
                                          [this](const platform::Notification&) {
                                            if (EarphoneSessionPort::shared().isOpened())
                                              EarphoneSessionPort::shared().closeSession();
                                            reloadData();
                                          }));
  // Changes made while the screen was hidden had no observer here, so the rows are read again.
  reloadData();
}

void OvSettingSurroundEqualizerViewController::didDisappear(bool animated) {
  // The handlers capture this and willAppear adds a full set each time; without the clear, a
  // second visit would react twice to each change.
  observers_.clear();
  SettingsTableViewController::didDisappear(animated);
}

}  // namespace settingsui
