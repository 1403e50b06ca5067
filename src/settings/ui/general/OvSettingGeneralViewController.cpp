#include "settings/ui/general/OvSettingGeneralViewController.h"

#include "library/prefs/PreferenceManager.h"
#include "settings/ui/about/MakerLinks.h"
#include "settings/ui/general/VersionDialogView.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/Strings.h"

namespace settingsui {

OvSettingGeneralViewController::OvSettingGeneralViewController(QWidget* parent) : SettingsTableViewController(parent) {
  setDataSource(initList());
  // The about row, by its id: without the maker's address it is not listed, and the first row of
  // its section is then the version row, which opens only a dialog and would stand highlighted
  // beside a pane it never opened. Then no row is highlighted until one opens a page.
  setSelectedIndexPath(indexPathFromSettingRow(kRowAbout));
}

void OvSettingGeneralViewController::willAppear(bool animated) {
  // The maker's site may have been set since; the highlighted row stays the same row.
  const std::optional<ui::IndexPath> selected = selectedIndexPath();
  const int64_t selectedRow = selected ? settingRowFromIndexPath(*selected) : -1;
  setDataSource(initList());
  if (selectedRow >= 0) setSelectedIndexPath(indexPathFromSettingRow(selectedRow));
  SettingsTableViewController::willAppear(animated);
}

SettingsTable OvSettingGeneralViewController::initList() {
  const auto row = [](const char* key, int64_t id, int64_t type, double left) {
    return std::optional<SettingRowEntry>(SettingRowEntry{key, id, 16, type, left, 0});
  };
  std::vector<SettingSection> sections;
  sections.push_back({"IDS_LBL_SETTING_GENERAL_DESCRIPTION1",
                      {row("IDS_LBL_SETTING_ROW_ALARM", kRowAlarm, SettingCellTypeArrow, 15),
                       row("IDS_LBL_SETTING_ROW_SHARETEXT", kRowShareText, SettingCellTypeArrow, 0)}});
  // The earphone button test opens from here, as the earphone screens have it, though the general
  // settings' own table of rows leaves it out: without this row nothing in the window would reach
  // it. Like the test screen, it asks for no earphone (its clicks change nothing without one, as
  // with the music stopped). It stands under the earphone's header so that it does not read as a
  // sharing setting. The test screen's title is its own literal, in every language.
  sections.push_back({"IDS_LBL_SETTING_EXTERNAL_DEVICE_DESCRIPTION1",
                      {row("Earphone Test", kRowEarphoneTest, SettingCellTypeArrow, 0)}});
  // The maker's site only when its address is set.
  std::vector<std::optional<SettingRowEntry>> about;
  if (!makerWebsiteUrl().isEmpty()) about.push_back(row("IDS_LBL_SETTING_ROW_ABOUTBREVANT", kRowAbout, SettingCellTypeArrow, 15));
  about.push_back(row("IDS_LBL_SETTING_ROW_VERSION", kRowVersion, SettingCellTypeArrow, 15));
  about.push_back(row("IDS_LBL_SETTING_ROW_LICENSE", kRowLicense, SettingCellTypeArrow, 15));
  about.push_back(row("IDS_LBL_SETTING_ROW_PRIVACY_POLICY", kRowPrivacyPolicy, SettingCellTypeArrow, 0));
  sections.push_back({"IDS_LBL_SETTING_GENERAL_DESCRIPTION2",
                      {row("IDS_LBL_SETTING_ROW_CONNECTDEVICE_STARTUP", kRowConnectDeviceStartUp, SettingCellTypeSwitch, 15),
                       row("IDS_LBL_SETTING_ROW_CONNECTDEVICE_CONFIRM", kRowConnectDeviceConfirm, SettingCellTypeSwitch, 0)}});
  sections.push_back({"IDS_LBL_SETTING_GENERAL_DESCRIPTION3", std::move(about)});
  return SettingsTable(std::move(sections));
}

bool OvSettingGeneralViewController::switchOnOfSettingRow(int64_t settingRow) const {
  const PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (settingRow == kRowConnectDeviceStartUp) return prefs.connectDeviceStartUpOn();
  if (settingRow == kRowConnectDeviceConfirm) return prefs.connectDeviceConfirmOn();
  return false;
}

bool OvSettingGeneralViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (settingRow == kRowConnectDeviceStartUp) prefs.setConnectDeviceStartUpOn(on);
  else if (settingRow == kRowConnectDeviceConfirm) prefs.setConnectDeviceConfirmOn(on);
  else return false;
  return true;
}

void OvSettingGeneralViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {
  switch (settingRow) {
    case kRowAbout: ui::openLink(makerWebsiteUrl()); break;
    case kRowVersion: VersionDialogView::show(); break;
    case kRowLicense: openRowScreen(ViewTypeLisence, path); break;
    case kRowPrivacyPolicy: openRowScreen(ViewTypePrivacyPolicy, path); break;
    case kRowAlarm: openRowScreen(ViewTypeManageAlarm, path); break;
    case kRowShareText: openRowScreen(ViewTypeShareText, path); break;
    case kRowEarphoneTest: openRowScreen(ViewTypeEarphoneTest, path); break;
    default: break;
  }
}

}  // namespace settingsui
