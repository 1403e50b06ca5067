/*
 * Forwards preset lookups to the shared equaliser and surround managers, fetched anew on each
 * call, and keeps no state or copy of its own.
 */
#include "playback/control/MusicPresetSource.h"

#include "settings/presets/EqualizerManager.h"
#include "settings/presets/SurroundManager.h"

std::shared_ptr<OvEqualizerSettings> SharedPresetStores::equalizerSettings(int64_t section, int64_t row) {
  return EqualizerManager::sharedManager().getSettingsWithIndexPath({section, row});
}

std::shared_ptr<OvSurroundSettings> SharedPresetStores::surroundPreset(uint64_t index) {
  return SurroundManager::sharedManager().presetAtIndex(index);
}
