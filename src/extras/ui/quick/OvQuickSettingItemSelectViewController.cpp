/*
 * Offers three lines for either the action or the repeat mode of the manager's editing item, as
 * settingType_ decides. The row number is the stored value itself, so the titles, the check mark
 * and selectRow all depend on the same order. A choice is written into the shared item in memory;
 * this screen does not save it. Without an editing item no line is checked and a tap changes
 * nothing.
 */
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"

#include "library/model/BaseMediaQuery.h"

#include "settings/ui/rows/SettingCells.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace quickui {

OvQuickSettingItemSelectViewController::OvQuickSettingItemSelectViewController(int64_t settingType, QWidget* parent)
    : shell::OvTableViewController(parent), settingType_(settingType) {
  setHideSearchCell(true);
  const char* const* keys;
  static const char* const kActions[] = {"IDS_LBL_QUICK_SETTING_TAP_OPEN", "IDS_LBL_QUICK_SETTING_TAP_PLAY",
                                         "IDS_LBL_QUICK_SETTING_TAP_NEXT"};
  static const char* const kRepeats[] = {"IDS_LBL_QUICK_SETTING_REPEAT_NONE", "IDS_LBL_QUICK_SETTING_REPEAT_ONE",
                                         "IDS_LBL_QUICK_SETTING_REPEAT_ALL"};
  keys = settingType_ == SettingTypeAction ? kActions : kRepeats;
  // Both tables must have three entries: this loop and the upper bound in selectRow count on it.
  for (int i = 0; i < 3; ++i) titles_ << ui::Strings::ids(keys[i]);
}

void OvQuickSettingItemSelectViewController::viewDidLoad() {
  tableView()->registerRenderer(QString::fromLatin1(settingsui::kSettingCheckCellKind),
                                std::make_shared<settingsui::SettingCheckCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<settingsui::SettingSectionRenderer>());
  OvTableViewController::viewDidLoad();
}

// With a repeat mode of 1 only row 1 is checked; a stored value above 2 checks none.
bool OvQuickSettingItemSelectViewController::selectOfSetting(int row) const {
  const auto item = OvQuickFunctionManager::sharedManager().editingItem();
  if (!item) return false;
  return uint64_t(row) == (settingType_ == SettingTypeAction ? item->actionType : item->repeatMode);
}

// Repeat modes and the first action, opening, are open to each function; the two playing actions
// need one that can play.
bool OvQuickSettingItemSelectViewController::enabledOfSetting(int row) const {
  if (settingType_ != SettingTypeAction || row == 0) return true;
  const auto item = OvQuickFunctionManager::sharedManager().editingItem();
  return item && item->canPlay();
}

// didSelectRow passes on disabled rows too, so an action the function cannot perform is refused
// here.
void OvQuickSettingItemSelectViewController::selectRow(int row) {
  const auto item = OvQuickFunctionManager::sharedManager().editingItem();
  if (!item || row < 0 || row > 2) return;
  if (settingType_ == SettingTypeRepeatMode)
    item->repeatMode = uint64_t(row);
  else if (enabledOfSetting(row))
    item->actionType = uint64_t(row);
}

QString OvQuickSettingItemSelectViewController::cellKind(ui::IndexPath) const {
  return QString::fromLatin1(settingsui::kSettingCheckCellKind);
}

QVariant OvQuickSettingItemSelectViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  if (path.row < 0 || path.row >= titles_.size()) return cell;
  cell["title"] = titles_[path.row];
  // Worked out from the item at each call, so no separate record of the checked row has to be kept
  // in step.
  cell["on"] = selectOfSetting(path.row);
  cell["enabled"] = enabledOfSetting(path.row);
  cell["titleLeftMargin"] = 15;
  cell["fontSize"] = 13;
  // Every line but the last is inset on both sides.
  cell["separatorMarginEnabled"] = path.row + 1 < titles_.size();
  return cell;
}

QString OvQuickSettingItemSelectViewController::headerTitle(int) const {
  return ui::Strings::ids(settingType_ == SettingTypeAction ? "IDS_LBL_QUICK_SETTING_SUBTITLE_TAP"
                                                            : "IDS_LBL_QUICK_SETTING_SUBTITLE_LOOP");
}

void OvQuickSettingItemSelectViewController::didSelectRow(ui::IndexPath path) {
  selectRow(path.row);
  tableView()->view()->clearSelection();
  // A choice moves the check mark but leaves the number of rows alone, so a repaint is enough and
  // no reload is made.
  tableView()->view()->viewport()->update();
}

std::unique_ptr<BaseMediaQuery> OvQuickSettingItemSelectViewController::createMediaQuery() { return nullptr; }

}  // namespace quickui
