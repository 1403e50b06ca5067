// The general settings: the alarm and the share text, the two switches of the DAC-connect
// dialogs (at start-up, and the confirmation on a device change), and the maker's page, the
// version dialog, the licence and the privacy policy; and, while an earphone is attached, the
// earphone button test.
#pragma once

#include "settings/ui/rows/SettingsTableViewController.h"

namespace settingsui {

class OvSettingGeneralViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum Row : int64_t {
    kRowConnectDeviceStartUp = 0,
    kRowConnectDeviceConfirm = 1,
    kRowAbout = 2,
    kRowVersion = 3,
    kRowLicense = 4,
    kRowPrivacyPolicy = 5,
    kRowAlarm = 6,
    kRowShareText = 7,
    kRowEarphoneTest = 8,
  };

  explicit OvSettingGeneralViewController(QWidget* parent = nullptr);
  // With the "Earphone Test" row, whatever is attached.
  static SettingsTable initList();

 protected:
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
  void willAppear(bool animated) override;
  // Opens a row's screen (beside the list in a split view, else pushed).
  virtual void openRowScreen(int64_t viewType, ui::IndexPath path) { openSettingScreen(viewType, path); }
};

}  // namespace settingsui
