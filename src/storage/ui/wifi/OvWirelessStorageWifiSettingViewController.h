// The networks the Wi-Fi storage device sees, for it to join one: a heading, then each network
// but WEP ones in the device's order, the joined one with a check. A protected network asks for
// its pass phrase first; the join runs off the main thread behind the joining dialog and a
// refusal is told. The list loads on a background thread, one load at a time, on every
// appearance and whenever the Wi-Fi storage comes or goes while it shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/ui/wifi/WifiEncryptType.h"
#include "storage/ui/wifi/WifiSettingCell.h"
#include "storage/ui/wifi/WirelessStorageWifiListScreen.h"

namespace storageui {

class OvWirelessStorageWifiSettingViewController : public WirelessStorageWifiListScreen {
  Q_OBJECT
 public:
  static constexpr int kDescriptionHeight = 60;

  explicit OvWirelessStorageWifiSettingViewController(QWidget* parent = nullptr);
  ~OvWirelessStorageWifiSettingViewController() override;

  const std::vector<WifiNetworkRow>& dataSource() const { return dataSource_; }

  void updateAccessPointList();
  // Joins `info` with `password` off the main thread behind the joining dialog; the list loads
  // again after a join, and a refusal is told.
  void connectAccessPoint(const OvAccessPointInfo& info, const std::string& password);
  // What the cell of a row shows.
  WifiSettingCellData cellDataOfRow(const WifiNetworkRow& row) const;

  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

 protected:
  bool isEmptyDataSource() const override { return dataSource_.empty(); }
  QString emptyString() const override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;

 private:
  void showRows();
  void presentManualEntry();

  std::vector<WifiNetworkRow> dataSource_;
  std::vector<platform::ObserverToken> appearObservers_;
};

}  // namespace storageui
