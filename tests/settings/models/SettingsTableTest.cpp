// The settings row table, the row arrangement per cell type, and the choices of the preset and
// output-rate lists, as tables.
#include <gtest/gtest.h>

#include "settings/models/EqualizerPresetChoices.h"
#include "settings/models/SettingsTable.h"

namespace {

// Builds a table that holds the awkward cases together: 11 appears in two sections, one section
// has no rows, one entry is empty, and one real row has the value −1, which is also the answer for
// "no row".
SettingsTable sampleTable() {
  return SettingsTable({
      {"IDS_HEADER_A", {SettingRowEntry{"IDS_ROW_A", 10}, SettingRowEntry{"IDS_ROW_B", 11}}},
      {"IDS_HEADER_EMPTY", {}},
      {"IDS_HEADER_C", {std::nullopt, SettingRowEntry{"IDS_ROW_D", 11}, SettingRowEntry{"IDS_ROW_E", -1}}},
  });
}

}  // namespace

TEST(SettingsTable, RowFromIndexPath) {
  const SettingsTable table = sampleTable();
  struct Case {
    SettingIndexPath path;
    int64_t settingRow;
  };
  // A −1 result is ambiguous by itself: {2, 2} really stores −1, while the other −1 cases are an
  // empty entry or an index outside the table, negative ones included.
  const Case cases[] = {
      {{0, 0}, 10}, {{0, 1}, 11}, {{1, 0}, -1},  // a section without rows
      {{2, 0}, -1},                              // an empty entry
      {{2, 1}, 11}, {{2, 2}, -1}, {{0, 2}, -1}, {{3, 0}, -1}, {{-1, 0}, -1}, {{0, -1}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(table.settingRowFromIndexPath(c.path), c.settingRow) << c.path.section << "," << c.path.row;
  EXPECT_EQ(table.numberOfRows(1), 0);
  EXPECT_EQ(table.numberOfRows(7), 0);
}

TEST(SettingsTable, IndexPathFromRowTakesTheFirstMatch) {
  const SettingsTable table = sampleTable();
  EXPECT_EQ(table.indexPathFromSettingRow(10), (SettingIndexPath{0, 0}));
  EXPECT_EQ(table.indexPathFromSettingRow(11), (SettingIndexPath{0, 1}));  // not (2, 1)
  // The reverse search goes by section and then row. It must not take the empty entry at {2, 0}
  // for a match, even though looking up that path gives −1.
  EXPECT_EQ(table.indexPathFromSettingRow(-1), (SettingIndexPath{2, 2}));  // the empty entry is skipped
  EXPECT_FALSE(table.indexPathFromSettingRow(42));
}

TEST(SettingsTable, CellArrangementPerType) {
  struct Case {
    int64_t type;
    bool arrow, switchShown, value, image, multiLine;
    int64_t style;
  };
  // Handed in as the cell's existing style; the unknown types 7 and −1 are expected to give it
  // back with nothing shown.
  const int64_t previous = SettingSelectionNone;
  const Case cases[] = {
      {SettingCellTypeArrow, true, false, false, false, false, SettingSelectionDefault},
      {SettingCellTypeSwitch, false, true, false, false, false, SettingSelectionNone},
      {SettingCellTypeArrowValue, true, false, true, false, false, SettingSelectionDefault},
      {SettingCellTypeArrowImage, true, false, false, true, false, SettingSelectionDefault},
      {SettingCellTypeValue, false, false, true, false, false, SettingSelectionDefault},
      {SettingCellTypePlain, false, false, false, false, false, SettingSelectionNone},
      {SettingCellTypeMultiLine, true, false, false, false, true, SettingSelectionDefault},
      {7, false, false, false, false, false, previous},
      {-1, false, false, false, false, false, previous},
  };
  for (const Case& c : cases) {
    const SettingCellArrangement a = arrangeSettingCell(c.type, previous);
    EXPECT_EQ(a.arrow, c.arrow) << c.type;
    EXPECT_EQ(a.switchShown, c.switchShown) << c.type;
    EXPECT_EQ(a.valueText, c.value) << c.type;
    EXPECT_EQ(a.titleImage, c.image) << c.type;
    EXPECT_EQ(a.multiLine, c.multiLine) << c.type;
    EXPECT_EQ(a.selectionStyle, c.style) << c.type;
  }
  // Zero is not passed through but becomes −50, while 15 comes back unchanged.
  EXPECT_EQ(separatorInset(0), -50);
  EXPECT_EQ(separatorInset(15), 15);
}

TEST(EqualizerPresetChoices, SelectionAfterDeletingAUserPreset) {
  struct Case {
    EqualizerIndexPath selected;
    int64_t deleted;
    std::optional<EqualizerIndexPath> after;
  };
  // The deleted number is a row among the user presets, section 1. Losing the selected preset
  // falls back to {0, 0}; losing row 0 moves a selection at row 2 up to row 1. No value means the
  // selection stands, so a fixed preset at row 3 must not shift.
  const Case cases[] = {
      {{1, 2}, 2, EqualizerIndexPath{0, 0}},  // the selected one
      {{1, 2}, 0, EqualizerIndexPath{1, 1}},  // one above it
      {{1, 2}, 3, std::nullopt},              // one below it
      {{0, 3}, 0, std::nullopt},              // a fixed preset is selected
  };
  for (const Case& c : cases) {
    const auto after = selectionAfterDeletingUserPreset(c.selected, c.deleted);
    // Stops here on a mismatch, since the comparison below dereferences both optionals.
    ASSERT_EQ(after.has_value(), c.after.has_value()) << c.selected.row << " " << c.deleted;
    if (after) {
      EXPECT_EQ(*after, *c.after);
    }
  }
}

TEST(EqualizerPresetChoices, MaxOutputRateRows) {
  EXPECT_EQ(maxOutputDACRow(44100), 0u);
  EXPECT_EQ(maxOutputDACRow(384000), 7u);
  EXPECT_EQ(maxOutputDACRow(768000), 9u);
  // A rate that is not listed gives no row instead of the nearest one. Row 0 is a real answer, so
  // absence needs the empty optional.
  EXPECT_FALSE(maxOutputDACRow(50000));
}
