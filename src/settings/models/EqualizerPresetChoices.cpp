/*
 * Works out list rows: the selection left after a user preset is deleted, and the row of an output
 * rate.
 */
#include "settings/models/EqualizerPresetChoices.h"

std::optional<EqualizerIndexPath> selectionAfterDeletingUserPreset(EqualizerIndexPath selected, int64_t deletedRow) {
  if (selected.section != EqualizerManager::kUserSection) return std::nullopt;
  if (selected.row == deletedRow) return EqualizerIndexPath{EqualizerManager::kPresetSection, 0};
  // Rows behind the deleted one move up: with row 5 selected, deleting row 2 gives 4.
  if (selected.row > deletedRow) return EqualizerIndexPath{EqualizerManager::kUserSection, selected.row - 1};
  return std::nullopt;
}

std::optional<size_t> maxOutputDACRow(uint32_t rateHz) {
  for (size_t i = 0; i < kMaxOutputDACRates.size(); ++i)
    if (kMaxOutputDACRates[i] == rateHz) return i;
  return std::nullopt;
}
