// The spline editor's rules above its curve: editing starts from the settings that play now,
// every change of the points goes to the player at once as one band per point, the dragged
// point's frequency and gain are labelled, and undo, flat and save work as in the graphic editor
// (save takes what the player has, the last setting applied).
#pragma once

#include <string>

#include "settings/models/EqualizerEditing.h"
#include "settings/models/SplineModel.h"

class SplineEqualizerEditor {
 public:
  static constexpr const char* kIdleFrequencyLabel = "0Hz";
  static constexpr const char* kIdleGainLabel = "0.0dB";

  explicit SplineEqualizerEditor(EqualizerEditSession& session) : session_(session) {}

  void startEditing(EqualizerIndexPath indexPath);
  // After every change of the points (settingDidChangeWithPointValues).
  void pointsDidChange();
  // While point `index` is dragged.
  void pointDragging(size_t index);
  void undo();
  void flat();
  EqualizerIndexPath save(const std::string& name);

  SplineModel& model() { return model_; }
  const SplineModel& model() const { return model_; }
  const std::string& frequencyLabel() const { return frequencyLabel_; }
  const std::string& gainLabel() const { return gainLabel_; }
  EqualizerEditSession& session() { return session_; }

 private:
  void resetLabels();

  EqualizerEditSession& session_;
  SplineModel model_;
  std::string frequencyLabel_ = kIdleFrequencyLabel;
  std::string gainLabel_ = kIdleGainLabel;
};
