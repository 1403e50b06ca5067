// Where the play controller takes the equaliser and surround presets from: the preset stores.
// Each answers none for a position it does not hold.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graph/OvEqualizerSettings.h"
#include "engine/graph/OvSurroundSettings.h"

class MusicPresetSource {
 public:
  virtual ~MusicPresetSource() = default;
  // `getSettingsWithIndexPath:` of the equaliser preset store (section 0 built-in, 1 the user's).
  virtual std::shared_ptr<OvEqualizerSettings> equalizerSettings(int64_t section, int64_t row) = 0;
  // `presetAtIndex:` of the surround preset store.
  virtual std::shared_ptr<OvSurroundSettings> surroundPreset(uint64_t index) = 0;
};

// The process's preset stores (EqualizerManager and SurroundManager).
class SharedPresetStores : public MusicPresetSource {
 public:
  std::shared_ptr<OvEqualizerSettings> equalizerSettings(int64_t section, int64_t row) override;
  std::shared_ptr<OvSurroundSettings> surroundPreset(uint64_t index) override;
};
