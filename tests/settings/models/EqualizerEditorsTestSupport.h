// A play controller that records what the equaliser editors hand it, and a preset store of two
// fixed presets in a fresh Documents folder.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/PropertyList.h"
#include "settings/models/EqualizerEditing.h"
#include "support/TestSupport.h"

namespace eqtest {

// Stands in for the play controller and keeps everything in memory, so a test can count and
// inspect what an editor applied. Selecting a preset loads it from the store and goes through the
// same setter as an edit, so a selection lengthens both lists. Tests put their starting settings
// straight into current, which leaves applied empty.
struct RecordingPlayer : EqualizerPlayerPort {
  explicit RecordingPlayer(EqualizerManager& store) : store(store) {}
  std::shared_ptr<OvEqualizerSettings> curEqualizerSettings() const override { return current; }
  void setCurEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) override {
    current = settings;
    // The list shares the object with current rather than copying it, so an entry also shows any
    // change made to that object afterwards.
    applied.push_back(settings);
  }
  EqualizerIndexPath equalizerType() const override { return selected; }
  void setEqualizerType(EqualizerIndexPath indexPath) override {
    selected = indexPath;
    selections.push_back(indexPath);
    setCurEqualizerSettings(store.getSettingsWithIndexPath(indexPath));
  }
  bool equalizerOn() const override { return on; }
  void setEqualizerOn(bool value) override { on = value; }

  // Held by reference, so the store has to be constructed before the player and outlive it.
  EqualizerManager& store;
  std::shared_ptr<OvEqualizerSettings> current;
  std::vector<std::shared_ptr<OvEqualizerSettings>> applied;
  EqualizerIndexPath selected{0, 0};
  std::vector<EqualizerIndexPath> selections;
  bool on = true;
};

inline std::filesystem::path writeFixedPresets() {
  const auto file = testsupport::makeTempDir("eq-resources") / "presetEqualizer.plist";
  // Order and band count both matter: tests reach Bass as {0, 0} with ten bands and Wide as {0, 1}
  // with fifteen, and the two open on different slider rows.
  platform::Array presets{
      platform::Dictionary{{"name", "Bass"}, {"gain", 0.0}, {"revalance", 0.0}, {"32", 6.0}, {"64", 0.0},
                           {"125", 0.0}, {"250", 0.0}, {"500", 0.0}, {"1000", 0.0}, {"2000", 0.0},
                           {"4000", 0.0}, {"8000", 0.0}, {"16000", 0.0}},
      platform::Dictionary{{"name", "Wide"}, {"gain", -1.5}, {"revalance", 0.0}, {"25", 1.0}, {"40", 2.0},
                           {"63", 3.0}, {"100", 4.0}, {"160", 5.0}, {"250", 6.0}, {"400", 5.0}, {"630", 4.0},
                           {"1000", 3.0}, {"1600", 2.0}, {"2500", 1.0}, {"4000", 0.0}, {"6300", -1.0},
                           {"10000", -2.0}, {"16000", -3.0}}};
  platform::PropertyList::writeFile(platform::Value(presets), file, platform::PropertyList::Format::Xml);
  return file;
}

// Settings of bands at these frequencies and gains.
inline std::shared_ptr<OvEqualizerSettings> settingsOf(std::vector<std::pair<float, float>> bands, float gain = 0,
                                                       float balance = 0) {
  auto settings = std::make_shared<OvEqualizerSettings>();
  settings->setGain(gain);
  settings->setBalance(balance);
  std::vector<std::shared_ptr<OvBandParameter>> list;
  // Bands keep the order given, unsorted, and each gets bandwidth 2.
  for (auto [f, g] : bands) list.push_back(std::make_shared<OvBandParameter>(f, g, 2.0f));
  settings->setBandData(std::move(list));
  return settings;
}

}  // namespace eqtest
