// The fixed row table every settings screen builds once: sections (a header key, rows keyed by
// a setting row id, which the screen's actions use instead of positions, and an optional footer
// key), and the lookups between table positions and ids. Also how a settings row arranges itself for its
// cell type. Pure; the Qt cells paint what it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum SettingCellType : int64_t {
  SettingCellTypeArrow = 0,
  SettingCellTypeSwitch = 1,
  SettingCellTypeArrowValue = 2,
  SettingCellTypeArrowImage = 3,
  SettingCellTypeValue = 4,
  SettingCellTypePlain = 5,
  SettingCellTypeMultiLine = 6,
};

struct SettingIndexPath {
  int64_t section = 0;
  int64_t row = 0;
  bool operator==(const SettingIndexPath&) const = default;
};

// One row: its title key (a string-table key, or text shown as is), then the six values.
struct SettingRowEntry {
  std::string titleKey;
  int64_t settingRow = -1;  // -1: a row that does nothing
  double titleMargin = 0;
  int64_t cellType = SettingCellTypeArrow;
  double separatorLeft = 0;
  double separatorRight = 0;
  std::string iconName{};  // empty: no icon
};

struct SettingSection {
  std::string headerKey;
  // An empty entry (nullopt) stands for a row entry without a key or value.
  std::vector<std::optional<SettingRowEntry>> rows;
  // A note under the rows, wrapped to the list's width; empty: none.
  std::string footerKey{};
};

class SettingsTable {
 public:
  SettingsTable() = default;
  explicit SettingsTable(std::vector<SettingSection> sections) : sections_(std::move(sections)) {}

  const std::vector<SettingSection>& sections() const { return sections_; }
  int64_t numberOfSections() const { return int64_t(sections_.size()); }
  int64_t numberOfRows(int64_t section) const;
  // The entry at a path; none outside the table or for an empty entry.
  const SettingRowEntry* entryAt(SettingIndexPath path) const;
  // The setting row at a path; -1 outside the table or for an empty entry.
  int64_t settingRowFromIndexPath(SettingIndexPath path) const;
  // The first path (sections, then rows, in order) whose setting row is `settingRow`.
  std::optional<SettingIndexPath> indexPathFromSettingRow(int64_t settingRow) const;

 private:
  std::vector<SettingSection> sections_;
};

// Table-cell selection styles as the rows use them.
enum SettingSelectionStyle : int64_t { SettingSelectionNone = 0, SettingSelectionDefault = 3 };

// What a settings row shows for a cell type.
struct SettingCellArrangement {
  int64_t cellType = SettingCellTypeArrow;
  bool arrow = false;
  bool switchShown = false;
  bool valueText = false;
  bool titleImage = false;
  bool multiLine = false;
  int64_t selectionStyle = SettingSelectionDefault;
};

// The arrangement for `cellType`; a type outside 0-6 hides every accessory and keeps
// `previousSelectionStyle`.
SettingCellArrangement arrangeSettingCell(int64_t cellType, int64_t previousSelectionStyle);
// A separator inset of 0 runs the line past the row's edge on that side.
double separatorInset(double margin);
