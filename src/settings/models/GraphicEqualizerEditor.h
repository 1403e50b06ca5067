// The graphic editor's state and rules: ten or fifteen band sliders at fixed frequencies, the
// overall gain (−12 … +12 dB) and balance (−1 … +1) knobs, the snapshots of completed gestures,
// undo to the preset as stored, flat, the 10/15 switch and saving. Every change goes to the play
// controller at once; a slider's value for a frequency that the settings lack is interpolated
// linearly between the neighbouring bands. The Qt screen shows what this holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/models/EqualizerEditing.h"

class GraphicEqualizerEditor {
 public:
  static constexpr size_t kMaxSliders = 15;
  static constexpr double kBalanceStep = 0.03;
  static const std::vector<int64_t>& bandFrequencies(int64_t bandType);
  // 25 → "25", 1000 → "1K", 1600 → "1.6K".
  static std::string titleFromTag(int64_t frequencyHz);
  // The gain a slider at `frequencyHz` shows for `settings`: the band's own when one sits at that
  // frequency (truncated to an integer), else interpolated and truncated to 0.1 dB.
  static double interpolatedGain(const OvEqualizerSettings& settings, int64_t frequencyHz);
  // Ten bands for settings of up to ten bands, fifteen above.
  static int64_t bandTypeFor(const OvEqualizerSettings& settings);

  explicit GraphicEqualizerEditor(EqualizerEditSession& session) : session_(session) {}

  // Starts from the settings that play now (all 0 on ten bands when there are none).
  void startEditing(EqualizerIndexPath indexPath);
  // Shows settings in the controls (updateUIFromSetting).
  void showSettings(const OvEqualizerSettings& settings);
  // The controls as settings (getCurrentSettings): the knobs as their labels show them, one band
  // per slider of the row at its frequency, truncated to 0.1 dB, 2 octaves wide.
  std::shared_ptr<OvEqualizerSettings> currentSettings() const;

  // Control changes; `gestureEnded` keeps a snapshot and enables undo.
  void setSliderValue(size_t index, double gainDb, bool gestureEnded);
  void setGain(double gainDb, bool gestureEnded);
  void setBalance(double balance, bool gestureEnded);

  void flat();
  void undo();
  // Takes the controls' settings onto the other band count; the player keeps what it has.
  void switchBandType();
  // Saves the controls' settings as a user preset and edits it from then on.
  EqualizerIndexPath save(const std::string& name);
  // Shows the last snapshot again (the screen reappearing).
  void reappear();

  int64_t bandType() const { return bandType_; }
  const std::vector<int64_t>& rowFrequencies() const { return bandFrequencies(bandType_); }
  // The row's slider values, left to right.
  std::vector<double> rowValues() const;
  double sliderValue(size_t index) const { return sliders_.at(index); }
  double gain() const { return gain_; }
  double balance() const { return balance_; }
  std::string gainLabel() const { return signedValueText(gain_, 1); }
  std::string balanceLabel() const { return signedValueText(balance_, 2); }
  bool isUndoEnabled() const { return undoEnabled_; }
  const std::vector<std::shared_ptr<OvEqualizerSettings>>& gainHistories() const { return histories_; }
  EqualizerEditSession& session() { return session_; }

 private:
  void settingDidChange(bool addHistory);

  EqualizerEditSession& session_;
  int64_t bandType_ = 10;
  std::array<double, kMaxSliders> sliders_{};
  double gain_ = 0;
  double balance_ = 0;
  bool undoEnabled_ = false;
  std::vector<std::shared_ptr<OvEqualizerSettings>> histories_;
};
