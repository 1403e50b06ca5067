/*
 * Builds the storage settings rows and opens the screen behind each one. The constructor shows a
 * first table at once and replaces it when the Wi-Fi session has opened; after that the set of
 * rows stays as it is, and connection events only change whether the volume's row looks enabled. A
 * tap on an accessory's row asks the storage manager again, so a row whose storage has left leads
 * nowhere. Work that waits for the network runs off the main thread and comes back through a weak
 * pointer to the screen, which is tested before use.
 */
#include "storage/ui/settings/OvSettingStorageViewController.h"

#include <QPointer>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/DispatchQueue.h"
#include "platform/MainQueue.h"
#include "settings/ui/storage/WirelessPassPhraseDialog.h"
#include "storage/ui/StorageScreenSupport.h"
#include "ui/stores/Strings.h"

namespace storageui {

OvSettingStorageViewController::OvSettingStorageViewController(QWidget* parent)
    : settingsui::SettingsTableViewController(parent) {
  auto manager = storageManager();
  std::optional<std::string> external;
  // The name is taken once: a volume plugged in later gets no row until the screen is made again.
  if (manager && manager->isConnectedExternalStorage()) external = manager->externalStorageDeviceName();
  setDataSource(initList(external, std::nullopt));
  if (!manager || !manager->isDiscoveredWirelessStorage()) return;
  // The Wi-Fi storage's rows come once its session is open: the device answers over the
  // network, maybe slowly, and the list shows at once.
  QPointer<OvSettingStorageViewController> self(this);
  StorageFileManager::openWirelessStorageInBackground(manager, [self, manager, external](int result) {
    if (!self || result != StorageOpenResultOpened) return;
    // Uses the volume's name from construction, so its row does not come or go when the Wi-Fi rows
    // are added.
    self->setDataSource(self->initList(external, manager->wirelessStorageDeviceName()));
    self->reloadData();
  });
}

// Example: a volume named CARD and no Wi-Fi storage give caption, CARD and status; with a Wi-Fi
// name, its row, the password row and the network row follow CARD. An empty name counts as none.
SettingsTable OvSettingStorageViewController::initList(const std::optional<std::string>& externalName,
                                                       const std::optional<std::string>& wirelessName) {
  SettingSection section;
  section.headerKey = "IDS_LBL_SETTING_STORAGE_DESCRIPTION1";
  section.rows.push_back(SettingRowEntry{"IDS_LBL_SETTING_ROW_EXTERNALSTORAGE_MANAGEMENT", kRowCaption, 16,
                                         SettingCellTypePlain, 15, 0, {}});
  if (externalName && !externalName->empty())
    section.rows.push_back(SettingRowEntry{*externalName, kRowExternal, 45, SettingCellTypeArrow, 30, 15, {}});
  if (wirelessName && !wirelessName->empty()) {
    section.rows.push_back(SettingRowEntry{*wirelessName, kRowWireless, 45, SettingCellTypeArrow, 30, 15, {}});
    section.rows.push_back(SettingRowEntry{"IDS_LBL_SETTING_PASSWORD", kRowPassword, 59, SettingCellTypeArrow, 45, 15, {}});
    section.rows.push_back(SettingRowEntry{"IDS_LBL_SETTING_NETWORK", kRowNetwork, 59, SettingCellTypeArrow, 45, 15, {}});
  }
  // The last row before the status ends its group.
  if (auto& last = section.rows.back()) last->separatorLeft = 15;
  // Added after the separator change above, which works on the last row so far: the network row,
  // the volume's row, or the caption when no storage is present.
  section.rows.push_back(
      SettingRowEntry{"IDS_LBL_SETTING_ROW_STORAGE_STATUS", kRowStatus, 16, SettingCellTypeArrow, 0, 0, {}});
  return SettingsTable({section});
}

bool OvSettingStorageViewController::isSettingRowEnabled(int64_t settingRow) const {
  if (settingRow != kRowExternal) return true;
  auto manager = storageManager();
  // Asked from the manager at each call, so a plain reloadData after a connection event is enough
  // to change the row.
  return manager && manager->isConnectedExternalStorage();
}

void OvSettingStorageViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  cell["switchEnabled"] = true;
  // The volume's row greys while it is away.
  if (settingRow == kRowExternal && !isSettingRowEnabled(settingRow)) cell["itemEnabled"] = false;
}

void OvSettingStorageViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath) {
  auto manager = storageManager();
  if (!manager) return;
  const QString management = ui::Strings::ids("IDS_LBL_SETTING_ROW_EXTERNALSTORAGE_MANAGEMENT");
  // A default Url is not valid, and the folder list reads the storage's root for such a filter.
  const auto root = [] { return std::make_shared<StorageContentDirectoryFilter>(platform::Url()); };
  switch (settingRow) {
    case kRowExternal:
      // The row stays in the table after the volume leaves, hence the test at the tap.
      if (manager->isConnectedExternalStorage())
        pushListContainerVCWithFilter(root(), management, ViewTypeEditStorageFileList, DeviceTypeStorage, nullptr, false,
                                      false);
      break;
    case kRowWireless:
      if (manager->isDiscoveredWirelessStorage())
        pushListContainerVCWithFilter(
            root(),
            QStringLiteral("%1 : %2").arg(management, QString::fromStdString(manager->wirelessStorageDeviceName().value_or(""))),
            ViewTypeEditStorageFileList, DeviceTypeWirelessStorage, nullptr, false, false);
      break;
    case kRowPassword: {
      QPointer<OvSettingStorageViewController> self(this);
      // The session opens and the device tells its pass phrase over the network: off the main
      // thread, the dialog shows once both are there.
      platform::DispatchQueue::globalAsync([self, manager] {
        std::optional<std::string> current;
        // current stays without a value when the session does not open or no pass phrase comes
        // back; the dialog is then not shown.
        if (manager->openWirelessStorageIfNeeds() == StorageOpenResultOpened) current = manager->wifiPassword();
        platform::MainQueue::async([self, current] {
          // self is tested here on the main thread, where the screen lives, and not on the worker.
          if (self && current) self->showPasswordDialog(*current);
        });
      });
      break;
    }
    case kRowNetwork:
      if (manager->isDiscoveredWirelessStorage())
        pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_SETTING_NETWORK"),
                                      ViewTypeWirelessStorageWifiSetting, DeviceTypeWirelessStorage, nullptr, false, false);
      break;
    case kRowStatus:
      // Needs no accessory to be present: the status screen also shows the internal storage.
      pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_SETTING_ROW_STORAGE_STATUS"),
                                    ViewTypeStorageStatus, deviceType(), nullptr, false, false);
      break;
    default: break;
  }
}

void OvSettingStorageViewController::showPasswordDialog(const std::string& current) {
  settingsui::showWirelessPassPhraseDialog(storageManager(), current);
}

void OvSettingStorageViewController::willAppear(bool animated) {
  settingsui::SettingsTableViewController::willAppear(animated);
  // Cleared first, so that two appearances in a row do not register the observers twice.
  appearObservers_.clear();
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {OvFileManagerDidConnectExternalStorageNotification, OvFileManagerDidDisconnectExternalStorageNotification})
    appearObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      onMainThread([this] { reloadData(); });
    }));
}

void OvSettingStorageViewController::willDisappear(bool animated) {
  appearObservers_.clear();
  settingsui::SettingsTableViewController::willDisappear(animated);
}

}  // namespace storageui
