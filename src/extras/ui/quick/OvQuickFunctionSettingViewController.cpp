/*
 * Shows the function the manager holds as its editing item and writes each change straight into
 * that shared item. buildDataSource derives the sections from the item's action type, while
 * updateSettingCell and switchOnOfSettingRow read the current values for the rows. The choice
 * screens work on the same item, so openChoice sets isEditTransition_ to hold back the save in
 * willDisappear until the user has come back and leaves for good. Without an editing item the
 * table is empty and the methods that change the function do nothing.
 */
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"

#include <QPointer>

#include "extras/ui/quick/QuickScreenSupport.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace quickui {

namespace {

constexpr int64_t kChoiceDeviceType = 3;
constexpr const char* kDescriptionHeaderKind = "SettingDescriptionHeader";

// The values are the row numbers of the repeat choice screen: 0 none, 1 one, 2 all. A stored value
// beyond these reads as none.
const char* repeatLabelKey(uint64_t repeatMode) {
  switch (repeatMode) {
    case 1: return "IDS_LBL_QUICK_SETTING_REPEAT_ONE";
    case 2: return "IDS_LBL_QUICK_SETTING_REPEAT_ALL";
    default: return "IDS_LBL_QUICK_SETTING_REPEAT_NONE";
  }
}

}  // namespace

OvQuickFunctionSettingViewController::OvQuickFunctionSettingViewController(QWidget* parent)
    : SettingsTableViewController(parent) {
  setHideSearchCell(true);
  // Reads the manager's editing item, so whoever opens this screen must have set that item before
  // constructing it.
  buildDataSource();
}

// A function that plays gets five sections, with five rows under the action; one that plays next
// gets three sections, with a single action row. Any other action gives five sections with a
// single action row. A change of the action type therefore needs a rebuild, not just a refresh of
// the cells.
void OvQuickFunctionSettingViewController::buildDataSource() {
  const auto item = editingItem();
  auto row = [](std::string key, int64_t settingRow, int64_t type, double left) {
    return std::optional<SettingRowEntry>(SettingRowEntry{std::move(key), settingRow, 16, type, left, 0, ""});
  };
  if (!item) {
    setDataSource(SettingsTable());
    return;
  }
  const bool plays = item->actionType == QuickFunctionActionTypePlay;
  std::vector<SettingSection> sections = {
      {"IDS_LBL_QUICK_SETTING_SUBTITLE_NAME", {row(item->name, SettingRowName, SettingCellTypeMultiLine, 0)}},
      {"IDS_LBL_QUICK_SETTING_SUBTITLE_LOCATION",
       {row(item->displayPath(), SettingRowLocation, SettingCellTypeMultiLine, 0)}},
  };
  // The last value is 15 for a row with another one below it in its section and 0 for the last
  // row, so the first row's value depends on whether the play rows follow.
  SettingSection action{"IDS_LBL_QUICK_SETTING_SUBTITLE_ACTION",
                        {row("IDS_LBL_QUICK_SETTING_TAP", SettingRowAction, SettingCellTypeArrowValue, plays ? 15 : 0)}};
  if (plays) {
    action.rows.push_back(row("IDS_LBL_QUICK_SETTING_SHUFFLE", SettingRowShuffle, SettingCellTypeSwitch, 15));
    action.rows.push_back(row("IDS_LBL_QUICK_SETTING_LOOP", SettingRowRepeat, SettingCellTypeArrowValue, 15));
    action.rows.push_back(row("IDS_LBL_QUICK_SETTING_EQUALIZER", SettingRowEqualizer, SettingCellTypeSwitch, 15));
    action.rows.push_back(row("IDS_LBL_QUICK_SETTING_SURROUND", SettingRowSurround, SettingCellTypeSwitch, 0));
  }
  sections.push_back(std::move(action));
  if (item->actionType != QuickFunctionActionTypePlayNext) {
    sections.push_back({"IDS_LBL_QUICK_SETTING_QUICKHOLDER",
                        {row("IDS_LBL_QUICK_SETTING_QUICKHOLDER_SWITCH", SettingRowQuickHolder, SettingCellTypeSwitch, 0)}});
    // A section without rows: its header is the description of the holder button.
    sections.push_back({"IDS_LBL_QUICK_SETTING_QUICKHOLDER_DESCRIPTION", {}});
  }
  setDataSource(SettingsTable(std::move(sections)));
  // The constructor also comes through here, when there may be no table to reload yet.
  if (isViewLoaded()) tableView()->reloadData();
}

void OvQuickFunctionSettingViewController::viewDidLoad() {
  SettingsTableViewController::viewDidLoad();
  // The kind must match the one headerKind returns, and the height is the same one
  // heightForHeaderInSection reports for that section.
  tableView()->registerRenderer(QString::fromLatin1(kDescriptionHeaderKind),
                                std::make_shared<settingsui::SettingDescriptionHeaderRenderer>(kDescriptionHeaderHeight));
}

// Looks for the header key because the sections vary with the action: the description is section 4
// when it shows, and there is none for a function that plays next.
std::optional<int> OvQuickFunctionSettingViewController::descriptionSection() const {
  const auto& sections = dataSource().sections();
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].headerKey == "IDS_LBL_QUICK_SETTING_QUICKHOLDER_DESCRIPTION") return int(i);
  return std::nullopt;
}

QString OvQuickFunctionSettingViewController::headerKind(int section) const {
  // An empty optional equals no section number, so without the description each section falls to
  // the base class's kind.
  return descriptionSection() == section ? QString::fromLatin1(kDescriptionHeaderKind)
                                         : SettingsTableViewController::headerKind(section);
}

double OvQuickFunctionSettingViewController::heightForHeaderInSection(int section) const {
  return descriptionSection() == section ? kDescriptionHeaderHeight : 44;
}

bool OvQuickFunctionSettingViewController::switchOnOfSettingRow(int64_t settingRow) const {
  const auto item = editingItem();
  if (!item) return false;
  switch (settingRow) {
    case SettingRowShuffle: return item->shuffleEnable;
    case SettingRowEqualizer: return item->equalizerEnable;
    case SettingRowSurround: return item->surroundEnable;
    case SettingRowQuickHolder: return item->quickHolderEnable;
    default: return false;
  }
}

// Returns false and changes nothing for a row without a switch or when no function is being
// edited. The cases must pair with those of switchOnOfSettingRow, or a switch would show a state
// other than the one it sets.
bool OvQuickFunctionSettingViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  const auto item = editingItem();
  if (!item) return false;
  switch (settingRow) {
    case SettingRowShuffle: item->shuffleEnable = on; return true;
    case SettingRowEqualizer: item->equalizerEnable = on; return true;
    case SettingRowSurround: item->surroundEnable = on; return true;
    case SettingRowQuickHolder: item->quickHolderEnable = on; return true;
    default: return false;
  }
}

void OvQuickFunctionSettingViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  const auto item = editingItem();
  if (!item) return;
  // The name and the place are the user's own text, never looked up as keys.
  if (settingRow == SettingRowName) cell["title"] = QString::fromStdString(item->name);
  if (settingRow == SettingRowLocation) cell["title"] = QString::fromStdString(item->displayPath());
  // The two wrap over as many lines as their text needs.
  if (settingRow == SettingRowName || settingRow == SettingRowLocation) cell["minimumHeight"] = kWrappingRowMinimumHeight;
  // Read from the item and not from the built table, so the text follows a choice made on the
  // choice screen.
  if (settingRow == SettingRowAction) cell["itemTitle"] = QString::fromStdString(item->actionName().value_or(""));
  if (settingRow == SettingRowRepeat) cell["itemTitle"] = ui::Strings::ids(repeatLabelKey(item->repeatMode));
}

// The switch rows fall to the default: their changes come through applySwitchOfSettingRow instead.
void OvQuickFunctionSettingViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath) {
  switch (settingRow) {
    case SettingRowName: editName(); break;
    case SettingRowLocation: editQuickFunctionLocation(); break;
    case SettingRowAction: openChoice(ViewTypeSettingsQuickAction); break;
    case SettingRowRepeat: openChoice(ViewTypeSettingsQuickRepeatMode); break;
    default: break;
  }
}

void OvQuickFunctionSettingViewController::openChoice(int64_t viewType) {
  // Set before the push, so that the flag already stands when this screen disappears behind the
  // choice screen.
  isEditTransition_ = true;
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_LBL_TITLE_QUICK_SETTING"), viewType, kChoiceDeviceType,
                                nullptr, false, false);
}

void OvQuickFunctionSettingViewController::editName() {
  const auto item = editingItem();
  if (!item) return;
  // Only the screen is captured, not the function: renameTo asks the manager for the editing item
  // again when the answer comes.
  QPointer<OvQuickFunctionSettingViewController> self(this);
  CreatePlaylistDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_QUICK_SETTING_EDIT"),
                                          ui::Strings::ids("IDS_LBL_QUICK_SETTING_DIALOG_LABEL"),
                                          QString::fromStdString(item->name), [self](DialogBaseView& dialog, int64_t index) {
                                            if (!self || index == dialog.cancelButtonIndex()) return;
                                            self->renameTo(static_cast<CreatePlaylistDialogView&>(dialog).playlistName());
                                          });
}

bool OvQuickFunctionSettingViewController::renameTo(const QString& name) {
  const auto item = editingItem();
  const std::string text = name.toStdString();
  if (!item) return false;
  // The function itself is passed along so that its own name does not count as taken; confirming
  // the dialog with the name unchanged succeeds.
  if (OvQuickFunctionManager::sharedManager().existSameNameQuickFunction(text, item)) {
    showQuickMessage("IDS_LBL_QUICK_SETTING_ALREADY_CREATED");
    return false;
  }
  item->name = text;
  // The table entry holds a copy of the name as its key, so it must be built again.
  buildDataSource();
  return true;
}

// Unlike openChoice this sets no flag, so if the presentation makes this screen disappear, the
// function is saved then.
void OvQuickFunctionSettingViewController::editQuickFunctionLocation() { presentQuickLocationEdit(*this); }

void OvQuickFunctionSettingViewController::didAppear(bool animated) {
  SettingsTableViewController::didAppear(animated);
  // Without this reset, one visit to a choice screen would keep willDisappear from saving for as
  // long as this screen lives.
  isEditTransition_ = false;
}

// Saves at each departure that openChoice did not announce, whether or not anything was changed.
// Without an editing item nothing is saved and no message appears.
void OvQuickFunctionSettingViewController::willDisappear(bool animated) {
  SettingsTableViewController::willDisappear(animated);
  if (isEditTransition_) return;
  OvQuickFunctionManager& manager = OvQuickFunctionManager::sharedManager();
  // A write the database refuses is said rather than left to look saved; the function stays in
  // memory and the next save writes it whole.
  if (auto item = editingItem(); item && !manager.saveItem(item)) showQuickMessage("IDS_LBL_QUICK_SETTING_SAVE_FAILED");
}

}  // namespace quickui
