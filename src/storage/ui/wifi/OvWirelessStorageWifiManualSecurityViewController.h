// The security choice of the manual network entry: WPA-PSK or WPA/WPA2-PSK, the current one
// checked (from the filter's parameter item). A choice is checked and posted for the entry.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "storage/ui/wifi/WirelessStorageWifiListScreen.h"

namespace storageui {

struct WifiSecurityRow {
  int64_t type = 0;  // the WifiEncryptType the row stands for
  QString item;      // localised
};

class OvWirelessStorageWifiManualSecurityViewController : public WirelessStorageWifiListScreen {
  Q_OBJECT
 public:
  explicit OvWirelessStorageWifiManualSecurityViewController(QWidget* parent = nullptr);

  void setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) override;
  const std::vector<WifiSecurityRow>& dataSource() const { return dataSource_; }
  // The checked row; none before a filter with a value was set.
  std::optional<int> currentSelected() const { return currentSelected_; }

  int numberOfRows(int section) const override { return section == 0 ? int(dataSource_.size()) : 0; }
  QString cellKind(ui::IndexPath) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;

 protected:
  bool isEmptyDataSource() const override { return dataSource_.empty(); }
  QString emptyString() const override;
  void viewDidLoad() override;

 private:
  std::vector<WifiSecurityRow> dataSource_;
  std::optional<int> currentSelected_;
};

}  // namespace storageui
