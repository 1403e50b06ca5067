// Manual entry of a network for the Wi-Fi storage device to join: a description, the network's
// name, its security (opening the security choice) and, unless the network is open, its pass
// phrase. The fields start from the network the device has joined (read on a background thread).
// Connect joins off the main thread with the chosen security's own device name and closes the
// entry; a refusal is told. Neither the name nor the pass phrase is checked: the device decides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/ui/wifi/WifiEncryptType.h"
#include "storage/ui/wifi/WifiManualSettingCell.h"
#include "storage/ui/wifi/WirelessStorageWifiListScreen.h"

// Posted by the security choice; its user info holds the chosen type under the key below.
inline constexpr const char* OvWirelessStorageWifiManualDidChangeSecurityNotification =
    "OvWirelessStorageWifiManualDidChangeSecurityNotification";
inline constexpr const char* OvWirelessStorageWifiManualDidChangeSecurityNotificationEncryptTypeKey =
    "OvWirelessStorageWifiManualDidChangeSecurityNotificationEncryptTypeKey";

namespace storageui {

struct ManualWifiRow {
  int64_t kind = 0;  // 0 description, 1 network name, 2 security, 3 pass phrase
  QString title;     // localised
  QVariant value;    // empty text, the name, the security as a number, the pass phrase
};

class OvWirelessStorageWifiManualSettingViewController : public WirelessStorageWifiListScreen,
                                                         public WifiManualSettingCellDelegate {
  Q_OBJECT
 public:
  explicit OvWirelessStorageWifiManualSettingViewController(QWidget* parent = nullptr);
  ~OvWirelessStorageWifiManualSettingViewController() override;

  const std::vector<ManualWifiRow>& dataSource() const { return dataSource_; }
  const std::string& ssid() const { return ssid_; }
  const std::string& password() const { return password_; }
  int64_t encryptType() const { return encryptType_; }
  // The cell shown for a row (none before the rows are shown).
  WifiManualSettingCell* cellAtRow(int row) const;

  void updateCurrentAccessPoint();
  void initList();
  // The container's Connect button.
  Q_INVOKABLE void connectAccessPoint();

  void wifiManualSettingCellTextFieldDidEndEditing(WifiManualSettingCell& cell, const QString& text) override;
  void wifiManualSettingCellDidJoin(WifiManualSettingCell&) override { connectAccessPoint(); }

  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

 protected:
  bool isEmptyDataSource() const override { return dataSource_.empty(); }
  QString emptyString() const override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;

 private:
  void placeCells();
  void closeEntry();

  std::vector<ManualWifiRow> dataSource_;
  std::string ssid_;
  std::string password_;
  // What the security list offers first-hand: an entry not taken from a joined network shows
  // and sends the type the list ticks.
  int64_t encryptType_ = WifiEncryptTypeWPA2;
  platform::ObserverToken securityObserver_;
};

}  // namespace storageui
