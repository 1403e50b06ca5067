// The choices of the equaliser preset list and of the maximum output rate list, kept apart from
// their screens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "settings/models/EqualizerEditing.h"

// The selection after the user preset at `deletedRow` was deleted: the first fixed preset when
// the deleted one was selected, the same preset one row up when it lay below the deleted one,
// none (untouched) otherwise.
std::optional<EqualizerIndexPath> selectionAfterDeletingUserPreset(EqualizerIndexPath selected, int64_t deletedRow);

// The rates offered as the highest rate sent to a DAC, in Hz, in list order.
inline constexpr std::array<uint32_t, 10> kMaxOutputDACRates{44100,  48000,  88200,  96000,  176400,
                                                             192000, 352800, 384000, 705600, 768000};
// The row of a stored rate, or none when it is not one of the list.
std::optional<size_t> maxOutputDACRow(uint32_t rateHz);
