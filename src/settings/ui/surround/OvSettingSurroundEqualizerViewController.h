// The equaliser and surround switches (two switch rows). The screen follows changes made
// elsewhere (an earphone button, a quick function, another screen) but does not redraw the row
// under the user's own click; while it shows, a connected earphone's session is opened.
#pragma once

#include "platform/NotificationCenter.h"
#include "settings/ui/rows/SettingsTableViewController.h"

namespace settingsui {

class OvSettingSurroundEqualizerViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum SettingRow : int64_t { SettingRowEqualizer = 0, SettingRowSurround = 1 };

  explicit OvSettingSurroundEqualizerViewController(QWidget* parent = nullptr);
  bool isChangingSetting() const { return changingSetting_; }
  // Reloads requested by change notifications (for tests).
  int notificationReloads() const { return notificationReloads_; }

 protected:
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  double heightForHeaderInSection(int) const override { return 0; }
  void willAppear(bool animated) override;
  void didDisappear(bool animated) override;

 private:
  bool changingSetting_ = false;
  int notificationReloads_ = 0;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace settingsui
