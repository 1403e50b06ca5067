// The storage settings list: the storage accessories present when it opens, each opening its
// editing list, and for the Wi-Fi storage also the pass phrase of its own access point and its
// network settings; then the storage status. Rows are fixed when the screen is made; a volume
// that leaves greys its row and a tap on it does nothing.
#pragma once

#include <optional>
#include <string>

#include "settings/ui/rows/SettingsTableViewController.h"

namespace storageui {

class OvSettingStorageViewController : public settingsui::SettingsTableViewController {
  Q_OBJECT
 public:
  enum Row : int64_t {
    kRowCaption = -1,
    kRowExternal = 2,
    kRowWireless = 3,
    kRowPassword = 4,
    kRowNetwork = 5,
    kRowStatus = 6,
  };

  explicit OvSettingStorageViewController(QWidget* parent = nullptr);
  // The rows for the accessories present (a name each when present and named).
  static SettingsTable initList(const std::optional<std::string>& externalName,
                                const std::optional<std::string>& wirelessName);
  // The pass phrase dialog of row 4, showing the device's current pass phrase (the one the
  // settings list opens too).
  void showPasswordDialog(const std::string& current);

 protected:
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
  bool isSettingRowEnabled(int64_t settingRow) const override;
  void willAppear(bool animated) override;
  void willDisappear(bool animated) override;

 private:
  std::vector<platform::ObserverToken> appearObservers_;
};

}  // namespace storageui
