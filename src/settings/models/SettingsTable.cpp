/*
 * Answers lookups on a table of sections and rows, and maps a cell type to the parts its row
 * shows. The lookups build on each other: numberOfRows checks the section, entryAt adds the row
 * check, and both conversions between paths and ids go through entryAt.
 */
#include "settings/models/SettingsTable.h"

int64_t SettingsTable::numberOfRows(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return int64_t(sections_[size_t(section)].rows.size());
}

const SettingRowEntry* SettingsTable::entryAt(SettingIndexPath path) const {
  // A bad section has 0 rows, so this one test also guards the section index below.
  if (path.row < 0 || path.row >= numberOfRows(path.section)) return nullptr;
  const auto& entry = sections_[size_t(path.section)].rows[size_t(path.row)];
  // The pointer refers to the table's own storage and must not outlive it.
  return entry ? &*entry : nullptr;
}

int64_t SettingsTable::settingRowFromIndexPath(SettingIndexPath path) const {
  const SettingRowEntry* entry = entryAt(path);
  // A result of -1 can also come from a real entry whose own id is -1.
  return entry ? entry->settingRow : -1;
}

// Scans the whole table in order, skipping empty entries; with duplicate ids the later rows are
// not reached.
std::optional<SettingIndexPath> SettingsTable::indexPathFromSettingRow(int64_t settingRow) const {
  for (int64_t s = 0; s < numberOfSections(); ++s)
    for (int64_t r = 0; r < numberOfRows(s); ++r)
      if (const SettingRowEntry* entry = entryAt({s, r}); entry && entry->settingRow == settingRow)
        return SettingIndexPath{s, r};
  return std::nullopt;
}

SettingCellArrangement arrangeSettingCell(int64_t cellType, int64_t previousSelectionStyle) {
  SettingCellArrangement a;
  a.cellType = cellType;
  // Only the default branch leaves this value in place; the known types overwrite it.
  a.selectionStyle = previousSelectionStyle;
  switch (cellType) {
    case SettingCellTypeArrow:
      a.arrow = true;
      a.selectionStyle = SettingSelectionDefault;
      break;
    case SettingCellTypeSwitch:
      a.switchShown = true;
      a.selectionStyle = SettingSelectionNone;
      break;
    case SettingCellTypeArrowValue:
      a.arrow = a.valueText = true;
      a.selectionStyle = SettingSelectionDefault;
      break;
    case SettingCellTypeArrowImage:
      a.arrow = a.titleImage = true;
      a.selectionStyle = SettingSelectionDefault;
      break;
    case SettingCellTypeValue:
      a.valueText = true;
      a.selectionStyle = SettingSelectionDefault;
      break;
    case SettingCellTypePlain:
      a.selectionStyle = SettingSelectionNone;
      break;
    case SettingCellTypeMultiLine:
      a.arrow = a.multiLine = true;
      a.selectionStyle = SettingSelectionDefault;
      break;
    default:
      break;
  }
  return a;
}

// Only an exact 0 is replaced; a margin of 16 stays 16.
double separatorInset(double margin) { return margin == 0 ? -50 : margin; }
