// The quick-play settings: whether the now-playing screen's quick-play button is on, and which
// of its eleven functions it has (chosen from a list that opens over the screen).
#pragma once

#include <memory>

#include "settings/ui/rows/SettingsTableViewController.h"

class AlertView;

class OvQuickPlayManager;

namespace quickui {

class OvQuickPlaySettingViewController : public settingsui::SettingsTableViewController {
  Q_OBJECT
 public:
  enum SettingRow : int64_t { SettingRowUse = 0, SettingRowType = 1 };

  explicit OvQuickPlaySettingViewController(OvQuickPlayManager* manager = nullptr, QWidget* parent = nullptr);

  // The chooser of the eleven functions; choosing one stores it.
  void showTypeChooser();
  // The chooser while it is shown.
  std::shared_ptr<AlertView> typeChooser() const { return chooser_.lock(); }

 protected:
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;

 private:
  OvQuickPlayManager& manager() const;
  OvQuickPlayManager* manager_;
  std::weak_ptr<AlertView> chooser_;
};

}  // namespace quickui
