/*
 * Shows two fixed rows, a switch and the chosen function, whose values are read from and written
 * to the quick-play manager directly, so there is nothing to save on leaving. Choosing a function
 * stores its index as the type and then refreshes the visible cells, which read the new name
 * through updateSettingCell.
 */
#include "extras/ui/quick/OvQuickPlaySettingViewController.h"

#include <QPointer>

#include "extras/quick/OvQuickPlayManager.h"
#include "ui/dialogs/AlertView.h"
#include "ui/stores/Strings.h"

namespace quickui {

OvQuickPlaySettingViewController::OvQuickPlaySettingViewController(OvQuickPlayManager* manager, QWidget* parent)
    : SettingsTableViewController(parent), manager_(manager) {
  setHideSearchCell(true);
  auto row = [](const char* key, int64_t settingRow, int64_t type) {
    return std::optional<SettingRowEntry>(SettingRowEntry{key, settingRow, 16, type, 0, 0, ""});
  };
  setDataSource(SettingsTable({
      {"IDS_LBL_QUICK_SETTING_SUBTITLE_NAME", {row("IDS_LBL_MENU_QUICK_PLAY_SETTING_USE", SettingRowUse, SettingCellTypeSwitch)}},
      {"IDS_LBL_QUICK_SETTING_SUBTITLE_ACTION", {row("IDS_LBL_QUICK_SETTING_TAP", SettingRowType, SettingCellTypeArrowValue)}},
  }));
}

// A manager given to the constructor is not owned here and must outlive the screen; with null the
// shared one serves.
OvQuickPlayManager& OvQuickPlaySettingViewController::manager() const {
  return manager_ ? *manager_ : OvQuickPlayManager::sharedManager();
}

bool OvQuickPlaySettingViewController::switchOnOfSettingRow(int64_t settingRow) const {
  return settingRow == SettingRowUse && manager().quickPlayEnabled();
}

bool OvQuickPlaySettingViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  if (settingRow != SettingRowUse) return false;
  manager().setQuickPlayEnabled(on);
  return true;
}

void OvQuickPlaySettingViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  if (settingRow == SettingRowType) cell["itemTitle"] = QString::fromStdString(manager().currentQuickPlayTypeName());
}

void OvQuickPlaySettingViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath) {
  if (settingRow == SettingRowType) showTypeChooser();
}

void OvQuickPlaySettingViewController::showTypeChooser() {
  // The titles are added in type order from 0, so the index the chooser reports is the type
  // itself.
  QStringList titles;
  for (int64_t type = 0; type < OvQuickPlayManager::kTypeCount; ++type)
    titles << QString::fromStdString(manager().quickPlayTypeName(type));
  QPointer<OvQuickPlaySettingViewController> self(this);
  auto chooser = std::make_shared<BlocksAlertView>(
      QString(), QString(),
      [self](AlertView&, int64_t index) {
        // An index outside 0 to kTypeCount - 1 is no choice and leaves the stored type as it was.
        if (!self || index < 0 || index >= OvQuickPlayManager::kTypeCount) return;
        self->manager().setCurrentQuickPlayType(index);
        self->updateVisibleCell();
      },
      QString(), titles);
  // Only a weak reference is kept, so the screen does not prolong the chooser's life and
  // typeChooser() gives null once its last owner lets go.
  chooser_ = chooser;
  chooser->showInViewController(this);
}

}  // namespace quickui
