// What the equaliser editors need of the play controller and of the preset store, and the part
// of editing both editors share: the preset editing began with, going back to it as stored, and
// saving the edited settings as a new user preset that then becomes the selection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/graph/OvEqualizerSettings.h"
#include "settings/presets/EqualizerManager.h"

using EqualizerIndexPath = EqualizerManager::IndexPath;

// The play controller as the equaliser screens use it (MusicPlayManager in the program).
class EqualizerPlayerPort {
 public:
  virtual ~EqualizerPlayerPort() = default;
  virtual std::shared_ptr<OvEqualizerSettings> curEqualizerSettings() const = 0;
  // Applies the settings to the player at once; stores nothing.
  virtual void setCurEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) = 0;
  // The selected preset.
  virtual EqualizerIndexPath equalizerType() const = 0;
  // Stores the selection, loads the preset from the store and applies it.
  virtual void setEqualizerType(EqualizerIndexPath indexPath) = 0;
  virtual bool equalizerOn() const = 0;
  virtual void setEqualizerOn(bool on) = 0;
};

// A deep copy: bands are shared objects, and a snapshot must not follow later edits.
std::shared_ptr<OvEqualizerSettings> copyEqualizerSettings(const OvEqualizerSettings& settings);
// Toward zero onto a multiple of 0.1 dB (+3.46 → +3.4, −3.46 → −3.4). A value that is a tenth
// already stays one, whatever its binary form.
double truncateToTenth(double gainDb);
// "%+.<decimals>f" with a signed zero shown unsigned ("0.0", "0.00").
std::string signedValueText(double value, int decimals);

class EqualizerEditSession {
 public:
  EqualizerEditSession(EqualizerManager& store, EqualizerPlayerPort& player) : store_(store), player_(player) {}

  // Begins editing the preset at `indexPath`: the settings that play now (none when the player
  // has none).
  std::shared_ptr<OvEqualizerSettings> begin(EqualizerIndexPath indexPath);
  // Applies the stored settings of the preset editing began with.
  void applyStoredPreset();
  // Adds the settings as a user preset named `name`, selects it and answers its index path.
  EqualizerIndexPath saveAsUserPreset(const OvEqualizerSettings& settings, const std::string& name);

  const std::string& title() const { return title_; }
  EqualizerIndexPath selectedIndex() const { return selectedIndex_; }
  // The row of the edited preset when it is a user preset, else -1.
  int64_t edittingID() const { return edittingID_; }
  EqualizerManager& store() { return store_; }
  EqualizerPlayerPort& player() { return player_; }

 private:
  EqualizerManager& store_;
  EqualizerPlayerPort& player_;
  std::string title_;
  EqualizerIndexPath selectedIndex_{};
  int64_t edittingID_ = -1;
};
