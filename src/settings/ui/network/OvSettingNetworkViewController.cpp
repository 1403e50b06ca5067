/*
 * Shows a two-row table and keeps no copy of the setting: the switch position and the second row's
 * enabled state are both read from networkdevice when asked for. A flip of the switch is stored
 * through applySwitchOfSettingRow, and the other row follows from the same value.
 */
#include "settings/ui/network/OvSettingNetworkViewController.h"

#include "settings/ui/network/NetworkDeviceSetting.h"

namespace settingsui {

OvSettingNetworkViewController::OvSettingNetworkViewController(QWidget* parent) : SettingsTableViewController(parent) {
  setDataSource(initList());
}

SettingsTable OvSettingNetworkViewController::initList() {
  return SettingsTable({{"IDS_LBL_SETTING_NETWORK_DESCRIPTION",
                         {SettingRowEntry{"IDS_LBL_SETTING_ROW_NETWORKDEVICE_ON", kRowNetworkDeviceOn, 16,
                                          SettingCellTypeSwitch, 15, 0},
                          SettingRowEntry{"IDS_LBL_SETTING_ROW_NETWORKDEVICE_UPDATE", kRowNetworkDeviceUpdate, 16,
                                          SettingCellTypeArrow, 0, 0}}}});
}

bool OvSettingNetworkViewController::switchOnOfSettingRow(int64_t settingRow) const {
  return settingRow == kRowNetworkDeviceOn && networkdevice::isOn();
}

bool OvSettingNetworkViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  if (settingRow != kRowNetworkDeviceOn) return false;
  networkdevice::setOn(on);
  // Done for either switch position, so the dialog row does not keep a highlight when it greys.
  turnOffSelectionHighlight(kRowNetworkDeviceUpdate);
  return true;
}

// Greyed and inert while network devices are off; the list redraws after every switch.
bool OvSettingNetworkViewController::isSettingRowEnabled(int64_t settingRow) const {
  return settingRow != kRowNetworkDeviceUpdate || networkdevice::isOn();
}

void OvSettingNetworkViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath) {
  // showUpdateDialog tests the setting itself, so a tap that arrives here while it is off opens
  // nothing.
  if (settingRow == kRowNetworkDeviceUpdate) networkdevice::showUpdateDialog();
}

}  // namespace settingsui
