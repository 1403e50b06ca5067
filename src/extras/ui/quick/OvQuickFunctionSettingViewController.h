// The settings of one quick function (the store's editing function): its name (edited in a
// dialog), its place (recorded again in the library), its action, and for a function that
// plays, its shuffle, repeat, equaliser and surround switches; for one that opens or plays,
// whether it shows as a holder button, with a description of that button as the last section's
// header. The name and the place wrap and grow their rows. Changes stay in memory until the
// screen is left other than for its two choice screens; then the function is saved whole.
#pragma once

#include <optional>

#include "extras/quick/OvQuickFunctionManager.h"
#include "settings/ui/rows/SettingsTableViewController.h"

namespace quickui {

class OvQuickFunctionSettingViewController : public settingsui::SettingsTableViewController {
  Q_OBJECT
 public:
  enum SettingRow : int64_t {
    SettingRowName = 0,
    SettingRowLocation = 1,
    SettingRowAction = 2,
    SettingRowShuffle = 3,
    SettingRowRepeat = 4,
    SettingRowEqualizer = 5,
    SettingRowSurround = 6,
    SettingRowQuickHolder = 7,
  };

  explicit OvQuickFunctionSettingViewController(QWidget* parent = nullptr);

  OvQuickFunctionManager::ItemPtr editingItem() const { return OvQuickFunctionManager::sharedManager().editingItem(); }
  // Rebuilds the rows from the editing function.
  void buildDataSource();
  // The name dialog; renameTo applies its answer (refused, with its dialog, when another
  // function has the name). True when renamed.
  void editName();
  bool renameTo(const QString& name);
  void editQuickFunctionLocation();
  bool isEditTransition() const { return isEditTransition_; }
  // The section whose header is the holder button's description, when it shows.
  std::optional<int> descriptionSection() const;
  QString headerKind(int section) const override;
  static constexpr int kWrappingRowMinimumHeight = 71;
  static constexpr int kDescriptionHeaderHeight = 64;

 protected:
  void updateDataSource() override { buildDataSource(); }
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
  void didAppear(bool animated) override;
  void willDisappear(bool animated) override;
  void viewDidLoad() override;
  double heightForHeaderInSection(int section) const override;

 private:
  void openChoice(int64_t viewType);
  bool isEditTransition_ = false;
};

}  // namespace quickui
