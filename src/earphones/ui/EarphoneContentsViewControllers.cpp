/*
 * Shows presets as rows and lets taps build an ordered choice of up to four, kept in selectedTabs_
 * until save() hands it to the event manager. The shared base turns a tap into toggle(), a reload
 * and, when the choice becomes or stops being complete, a refresh of the container's navigation
 * item. The two subclasses supply the rows and the lists: section and row pairs for the equaliser,
 * plain row numbers for surround. setFilter() has to come before editing, as it sets the model and
 * loads its stored slots.
 */
#include "earphones/ui/EarphoneContentsViewControllers.h"

#include "library/model/BaseMediaQuery.h"

#include <algorithm>
#include <cstdio>

#include "earphones/events/EarphoneEventManager.h"
#include "earphones/ui/EarphoneScreenSupport.h"
#include "settings/presets/SurroundManager.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvAnotherViewController.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace earphonesui {

EarphoneSlotEditor::EarphoneSlotEditor(EarphoneEventManager* manager, QWidget* parent)
    : OvTableViewController(parent), manager_(manager) {
  setHideSearchCell(true);
}

// A null manager means the shared one, looked up at each use.
EarphoneEventManager& EarphoneSlotEditor::manager() const {
  return manager_ ? *manager_ : EarphoneEventManager::sharedManager();
}

void EarphoneSlotEditor::viewDidLoad() {
  tableView()->registerRenderer(QStringLiteral("OtherCell"), std::make_shared<shell::OtherCellRenderer>());
  OvTableViewController::viewDidLoad();
  // Set after the base has loaded, so this header renderer is the one in force even if the base
  // sets its own.
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<settingsui::SettingHeaderRenderer>(30));
}

QVariant EarphoneSlotEditor::cellData(ui::IndexPath path) const {
  QVariantMap map;
  map["title"] = rowTitle(path);
  const uint64_t index = checkIndex(path);
  // A row not chosen reads as not available, and can still be chosen.
  map["enabled"] = index > 0;
  map["checkIndexHidden"] = false;
  map["checkIndex"] = QVariant::fromValue<qulonglong>(index);
  if (const auto inset = separatorMarginEnabled(path)) map["separatorMarginEnabled"] = *inset;
  return map;
}

// The whole table reloads because taking one row out renumbers those after it: with A, B, C and D
// chosen, a tap on B leaves A as 1, C as 2 and D as 3. That tap also ends a complete choice, so
// the container is told; going from one chosen row to two is not passed on.
void EarphoneSlotEditor::didSelectRow(ui::IndexPath path) {
  if (auto* table = tableView()) table->view()->clearSelection();
  if (path.section < 0 || path.section >= numberOfSections() || path.row < 0 || path.row >= numberOfRows(path.section))
    return;
  const bool before = selected();
  toggle(path);
  reloadData();
  if (selected() != before) didChangeSelected();
}

// Climbs the parents to the nearest list container and stops there; outside of one nothing
// happens.
void EarphoneSlotEditor::didChangeSelected() {
  for (QObject* p = parent(); p; p = p->parent())
    if (auto* container = qobject_cast<shell::ListContainerViewController*>(p)) {
      container->updateNavigationItemAnimated(false);
      return;
    }
}

// ---------------------------------------------------------------------------------------------

OvEqualizerContentsViewController::OvEqualizerContentsViewController(EarphoneEventManager* manager, QWidget* parent)
    : EarphoneSlotEditor(manager, parent) {}

// Replaces any choice not yet saved with the slots stored for the filter's model.
void OvEqualizerContentsViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  EarphoneSlotEditor::setFilter(filter);
  deviceName_ = modelOfFilter(filter.get());
  selectedTabs_ = manager().equalizerSettingsWithDeviceName(deviceName_);
  std::fprintf(stderr, "orvalo: equalizer slots of %s\n", deviceName_.value_or("(none)").c_str());
}

int OvEqualizerContentsViewController::numberOfSections() const {
  return int(EqualizerManager::sharedManager().sectionCount());
}

int OvEqualizerContentsViewController::numberOfRows(int section) const {
  return int(EqualizerManager::sharedManager().getRowCountInSection(section));
}

QString OvEqualizerContentsViewController::headerTitle(int section) const {
  return ui::Strings::ids(section == 0 ? "IDS_LBL_EQUALIZER_HEADER_PRESET" : "IDS_LBL_EQUALIZER_HEADER_USER");
}

QString OvEqualizerContentsViewController::rowTitle(ui::IndexPath path) const {
  return QString::fromStdString(EqualizerManager::sharedManager().getNameWithIndexPath({path.section, path.row}));
}

// Inset lines between the rows; a section's last line runs the whole width above the next header.
std::optional<bool> OvEqualizerContentsViewController::separatorMarginEnabled(ui::IndexPath path) const {
  // With sections of 5 and 3 rows, only row 4 of section 0 gets false. Row 2 of section 1 ends the
  // table with no header below it, so its line stays inset.
  const bool lastRow = path.row == numberOfRows(path.section) - 1;
  const bool lastSection = path.section == numberOfSections() - 1;
  return !lastRow || lastSection;
}

// The position is the place in tap order plus one, which leaves 0 free for a row not chosen: the
// third slot tapped gives 3.
uint64_t OvEqualizerContentsViewController::checkIndex(ui::IndexPath path) const {
  const auto it = std::find(selectedTabs_.begin(), selectedTabs_.end(), EqualizerManager::IndexPath{path.section, path.row});
  return it == selectedTabs_.end() ? 0 : uint64_t(it - selectedTabs_.begin()) + 1;
}

// Once the list is full, a tap on a further row changes nothing; one of the chosen has to be
// tapped out first. A row that is taken out and tapped again goes to the end.
void OvEqualizerContentsViewController::toggle(ui::IndexPath path) {
  const EqualizerManager::IndexPath slot{path.section, path.row};
  if (const auto it = std::find(selectedTabs_.begin(), selectedTabs_.end(), slot); it != selectedTabs_.end())
    selectedTabs_.erase(it);
  else if (selectedTabs_.size() < EarphoneEventManager::kSlotCount)
    selectedTabs_.push_back(slot);
}

void OvEqualizerContentsViewController::save() { manager().setEqualizerSettings(selectedTabs_, deviceName_); }

// ---------------------------------------------------------------------------------------------

OvSurroundContentsViewController::OvSurroundContentsViewController(EarphoneEventManager* manager, QWidget* parent)
    : EarphoneSlotEditor(manager, parent) {}

void OvSurroundContentsViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  EarphoneSlotEditor::setFilter(filter);
  deviceName_ = modelOfFilter(filter.get());
  selectedTabs_ = manager().surroundSettingsWithDeviceName(deviceName_);
}

int OvSurroundContentsViewController::numberOfRows(int section) const {
  return section == 0 ? int(SurroundManager::sharedManager().numberOfPreset()) : 0;
}

QString OvSurroundContentsViewController::rowTitle(ui::IndexPath path) const {
  const auto preset = SurroundManager::sharedManager().presetAtIndex(uint64_t(path.row));
  return preset ? QString::fromStdString(preset->name().value_or("")) : QString();
}

uint64_t OvSurroundContentsViewController::checkIndex(ui::IndexPath path) const {
  const auto it = std::find(selectedTabs_.begin(), selectedTabs_.end(), int64_t(path.row));
  return it == selectedTabs_.end() ? 0 : uint64_t(it - selectedTabs_.begin()) + 1;
}

// The row number itself is what gets stored, so the order of the presets in the surround manager
// gives the stored slots their meaning.
void OvSurroundContentsViewController::toggle(ui::IndexPath path) {
  if (const auto it = std::find(selectedTabs_.begin(), selectedTabs_.end(), int64_t(path.row)); it != selectedTabs_.end())
    selectedTabs_.erase(it);
  else if (selectedTabs_.size() < EarphoneEventManager::kSlotCount)
    selectedTabs_.push_back(path.row);
}

// Stored under the model the editor was opened for: saving under whatever is connected at
// completion would write another model's slots (or nothing once it is gone).
void OvSurroundContentsViewController::save() { manager().setSurroundSettings(selectedTabs_, deviceName_); }

std::unique_ptr<BaseMediaQuery> EarphoneSlotEditor::createMediaQuery() { return nullptr; }

}  // namespace earphonesui
