// The network settings page: one switch for the use of network devices (media servers and
// renderers of the local network) and, while it is on, the row that opens the network device
// dialog; switched off, that row greys at once and does nothing.
#pragma once

#include "settings/ui/rows/SettingsTableViewController.h"

namespace settingsui {

class OvSettingNetworkViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum Row : int64_t { kRowNetworkDeviceOn = 0, kRowNetworkDeviceUpdate = 1 };

  explicit OvSettingNetworkViewController(QWidget* parent = nullptr);
  static SettingsTable initList();

 protected:
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  bool isSettingRowEnabled(int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
};

}  // namespace settingsui
