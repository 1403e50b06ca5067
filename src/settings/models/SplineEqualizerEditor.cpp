/*
 * Connects the spline model to the edit session: bands from the session become points, and changed
 * points go back to the player as new settings. Loading points does not send them to the player,
 * whereas flat does so explicitly.
 */
#include "settings/models/SplineEqualizerEditor.h"

void SplineEqualizerEditor::startEditing(EqualizerIndexPath indexPath) {
  std::vector<int64_t> freqs;
  std::vector<double> gains;
  // Without settings both lists stay empty, which the model turns into the flat curve.
  if (auto settings = session_.begin(indexPath)) {
    for (const auto& band : settings->bandData()) {
      if (!band) continue;
      freqs.push_back(int64_t(band->frequency()));
      gains.push_back(band->gain());
    }
  }
  model_.setParams(std::move(freqs), std::move(gains));
}

void SplineEqualizerEditor::pointsDidChange() {
  session_.player().setCurEqualizerSettings(SplineModel::createSettingsFromPoints(model_.createCurPoints()));
}

void SplineEqualizerEditor::pointDragging(size_t index) {
  if (index >= model_.corners().size()) return;
  const CurvePoint value = model_.normalizedCenter(index);
  frequencyLabel_ = SplineModel::frequencyLabel(value, model_.stateOf(index));
  gainLabel_ = SplineModel::gainLabel(value);
}

void SplineEqualizerEditor::undo() {
  // Has to come before startEditing, which rebuilds the points from what the session then
  // supplies.
  session_.applyStoredPreset();
  startEditing(session_.selectedIndex());
  resetLabels();
}

void SplineEqualizerEditor::flat() {
  model_.setDefault();
  pointsDidChange();
  resetLabels();
}

EqualizerIndexPath SplineEqualizerEditor::save(const std::string& name) {
  auto settings = session_.player().curEqualizerSettings();
  // If the player has no settings, a default-constructed object is saved instead.
  const EqualizerIndexPath saved = session_.saveAsUserPreset(settings ? *settings : OvEqualizerSettings{}, name);
  startEditing(saved);
  return saved;
}

void SplineEqualizerEditor::resetLabels() {
  frequencyLabel_ = kIdleFrequencyLabel;
  gainLabel_ = kIdleGainLabel;
}
