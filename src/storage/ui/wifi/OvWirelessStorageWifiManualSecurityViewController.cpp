/*
 * Offers a fixed two-row list of security types, WPA and WPA2, for a Wi-Fi network set up by hand.
 * The filter passed in carries the current type, which is turned into a ticked row; choosing a row
 * moves the tick and posts the new type as a notification. The choice is held here only as a row
 * number, and observers of the notification receive the type itself.
 */
#include "storage/ui/wifi/OvWirelessStorageWifiManualSecurityViewController.h"

#include <QVariantMap>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/NotificationCenter.h"
#include "settings/ui/rows/SettingCells.h"
#include "storage/ui/wifi/OvWirelessStorageWifiManualSettingViewController.h"
#include "storage/ui/wifi/WifiEncryptType.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storageui {

OvWirelessStorageWifiManualSecurityViewController::OvWirelessStorageWifiManualSecurityViewController(QWidget* parent)
    : WirelessStorageWifiListScreen(parent) {
  // The order here is the order on screen: a row number is used directly as an index into this
  // list.
  dataSource_ = {{WifiEncryptTypeWPA, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA")},
                 {WifiEncryptTypeWPA2, ui::Strings::ids("IDS_LBL_MANUAL_WIFI_SETTING_SECURITY_WPA2")}};
}

void OvWirelessStorageWifiManualSecurityViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  WirelessStorageWifiListScreen::setFilter(filter);
  const auto item = filter ? filter->queryItemOfQueryType(QueryItemTypeParameter) : nullptr;
  // Without a type in the filter the earlier tick stays; it is cleared only once a value has
  // arrived.
  if (!item || item->value().isNull()) return;
  // Only a type the list holds is ticked: an entry that shows "None" (or WEP) ticks neither, as
  // a tick on WPA2 would show a security the entry does not have and its join does not send.
  currentSelected_.reset();
  for (size_t row = 0; row < dataSource_.size(); ++row)
    if (dataSource_[row].type == item->value().toInt()) currentSelected_ = int(row);
}

void OvWirelessStorageWifiManualSecurityViewController::viewDidLoad() {
  // The kind must be the same string that cellKind returns, as it ties the rows to this renderer.
  tableView()->registerRenderer(QString::fromLatin1(settingsui::kSettingCheckCellKind),
                                std::make_shared<settingsui::SettingCheckCellRenderer>());
  WirelessStorageWifiListScreen::viewDidLoad();
}

QString OvWirelessStorageWifiManualSecurityViewController::cellKind(ui::IndexPath) const {
  return QString::fromLatin1(settingsui::kSettingCheckCellKind);
}

QVariant OvWirelessStorageWifiManualSecurityViewController::cellData(ui::IndexPath path) const {
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return {};
  QVariantMap cell;
  cell["title"] = dataSource_[size_t(path.row)].item;
  // With no selection held, the comparison is false for both rows and neither is ticked.
  cell["on"] = currentSelected_ == path.row;
  cell["titleLeftMargin"] = 15;
  cell["fontSize"] = 15;
  cell["separatorMarginEnabled"] = true;
  cell["separatorRight"] = 0;
  return cell;
}

QString OvWirelessStorageWifiManualSecurityViewController::emptyString() const {
  return ui::Strings::ids("IDS_LBL_STORAGESTATUS_LOAD_FAILED");
}

void OvWirelessStorageWifiManualSecurityViewController::didSelectRow(ui::IndexPath path) {
  if (tableView()) tableView()->view()->clearSelection();
  if (path.section != 0 || path.row < 0 || size_t(path.row) >= dataSource_.size()) return;
  currentSelected_ = path.row;
  // The new row is stored first, so the reloaded cells draw the tick in its new place.
  reloadData();
  // Posted even when the chosen row was already ticked.
  platform::NotificationCenter::defaultCenter().post(
      OvWirelessStorageWifiManualDidChangeSecurityNotification, this,
      {{OvWirelessStorageWifiManualDidChangeSecurityNotificationEncryptTypeKey,
        platform::Value(dataSource_[size_t(path.row)].type)}});
}

}  // namespace storageui
