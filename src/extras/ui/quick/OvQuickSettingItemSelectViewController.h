// Chooses one value of the editing quick function from a short list of check-mark rows: its
// action (open, play, play next; the two that play only for a function with songs) or its
// repeat mode. The value changes in memory; the settings screen saves it when it is left.
#pragma once

#include "extras/quick/OvQuickFunctionManager.h"
#include "settings/ui/rows/SettingsTableViewController.h"

namespace quickui {

class OvQuickSettingItemSelectViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  enum SettingType : int64_t { SettingTypeAction = 0, SettingTypeRepeatMode = 1 };

  explicit OvQuickSettingItemSelectViewController(int64_t settingType, QWidget* parent = nullptr);

  int64_t settingType() const { return settingType_; }
  bool selectOfSetting(int row) const;
  bool enabledOfSetting(int row) const;
  // Applies the row's value when it is enabled.
  void selectRow(int row);

  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override { return section == 0 ? int(titles_.size()) : 0; }
  QString cellKind(ui::IndexPath) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 44; }
  QString headerTitle(int section) const override;
  QStringList sectionIndexTitles() const override { return {}; }
  bool isRowEnabled(ui::IndexPath path) const override { return enabledOfSetting(path.row); }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  void viewDidLoad() override;
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }

 private:
  int64_t settingType_;
  QStringList titles_;  // localised once
};

}  // namespace quickui
