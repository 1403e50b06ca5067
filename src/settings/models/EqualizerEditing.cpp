/*
 * Copies and formats equaliser settings and runs an editing session between the preset store and
 * the player. begin() records which preset is edited, and applyStoredPreset() relies on that
 * record, so it must come first.
 */
#include "settings/models/EqualizerEditing.h"

#include <cmath>
#include <cstdio>

#include "library/util/OVUtility.h"

std::shared_ptr<OvEqualizerSettings> copyEqualizerSettings(const OvEqualizerSettings& settings) {
  auto copy = std::make_shared<OvEqualizerSettings>(settings);
  std::vector<std::shared_ptr<OvBandParameter>> bands;
  // Null bands are dropped, so the copy may hold fewer bands than the source.
  for (const auto& band : settings.bandData())
    if (band) bands.push_back(std::make_shared<OvBandParameter>(*band));
  copy->setBandData(std::move(bands));
  return copy;
}

double truncateToTenth(double gainDb) {
  // The nudge keeps 2.3 at 2.3: 22.999… tenths in binary, and further below once a preset
  // kept it as a float (9.2f is 91.99999809 tenths). It is far below a tenth.
  const double tenths = gainDb * 10.0;
  // The nudge points away from zero for either sign: -3.46 gives -34.601, cut to -34, then -3.4.
  return std::trunc(tenths + std::copysign(1e-3, tenths)) / 10.0;
}

std::string signedValueText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.*f", decimals, value);
  return OVUtility::removeSignString(text, decimals);
}

std::shared_ptr<OvEqualizerSettings> EqualizerEditSession::begin(EqualizerIndexPath indexPath) {
  title_ = store_.getNameWithIndexPath(indexPath);
  selectedIndex_ = indexPath;
  edittingID_ = indexPath.section == EqualizerManager::kUserSection ? indexPath.row : -1;
  // These are the player's settings, not the store's, so the player should already have the preset
  // applied.
  return player_.curEqualizerSettings();
}

void EqualizerEditSession::applyStoredPreset() {
  player_.setCurEqualizerSettings(store_.getSettingsWithIndexPath(selectedIndex_));
}

EqualizerIndexPath EqualizerEditSession::saveAsUserPreset(const OvEqualizerSettings& settings,
                                                          const std::string& name) {
  // Stored first, because selecting makes the player load the row from the store. The session's
  // own index stays as it was until begin() is called with the result.
  const int64_t row = store_.addUserInfoManager(settings, name);
  const EqualizerIndexPath saved{EqualizerManager::kUserSection, row};
  player_.setEqualizerType(saved);
  return saved;
}
