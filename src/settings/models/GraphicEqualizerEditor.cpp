/*
 * Shows equaliser settings as ten or fifteen fixed sliders and builds settings back from them.
 * showSettings() fills the rows from whatever bands it is given; an edit goes through
 * settingDidChange(), which rebuilds the settings with currentSettings() and hands them to the
 * player. Finished gestures and each start of editing add a deep copy to histories_, the last of
 * which reappear() shows again. startEditing() comes first, as it ties the session to a preset.
 */
#include "settings/models/GraphicEqualizerEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

const std::vector<int64_t> kTenBands{32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const std::vector<int64_t> kFifteenBands{25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000};

// A band frequency as an integer, or none when it has no integer form.
std::optional<int64_t> integerFrequency(float frequency) {
  // The range is checked first because converting a NaN or an oversized float to an integer is
  // undefined.
  if (!std::isfinite(frequency) || std::abs(frequency) > float(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return int64_t(frequency);
}

}  // namespace

const std::vector<int64_t>& GraphicEqualizerEditor::bandFrequencies(int64_t bandType) {
  return bandType == 15 ? kFifteenBands : kTenBands;
}

// 999 gives "999", 1000 gives "1K" and 1600 gives "1.6K".
std::string GraphicEqualizerEditor::titleFromTag(int64_t frequencyHz) {
  char text[32];
  if (frequencyHz <= 999)
    std::snprintf(text, sizeof text, "%ld", long(frequencyHz));
  else if (frequencyHz % 1000 == 0)
    std::snprintf(text, sizeof text, "%dK", int(frequencyHz / 1000));
  else
    std::snprintf(text, sizeof text, "%.1fK", double(frequencyHz) / 1000.0);
  return text;
}

// Takes the band at the row's frequency, or else a straight line in Hz between the nearest bands
// on either side. The bands may be in any order.
double GraphicEqualizerEditor::interpolatedGain(const OvEqualizerSettings& settings, int64_t frequencyHz) {
  // Below the lowest band the line starts from 0 dB at 0 Hz.
  double belowFreq = 0, belowGain = 0;
  std::optional<std::pair<double, double>> above;
  for (const auto& band : settings.bandData()) {
    if (!band) continue;
    const auto f = integerFrequency(band->frequency());
    // The fraction is cut before comparing, so a band at 125.9 Hz matches the 125 Hz row.
    if (f && *f == frequencyHz) return band->gain();
    const double freq = band->frequency();
    if (freq < double(frequencyHz) && freq > belowFreq) belowFreq = freq, belowGain = band->gain();
    if (freq > double(frequencyHz) && (!above || freq < above->first)) above = {freq, band->gain()};
  }
  // Above the highest band its gain carries on level; with no bands at all this is 0.
  if (!above) return belowGain;
  const double t = (double(frequencyHz) - belowFreq) / (above->first - belowFreq);
  // Row 40 between 32 Hz at +3 and 64 Hz at +6 has t = 8 / 32 = 0.25, so 3.75, cut to 3.7.
  return truncateToTenth(belowGain + (above->second - belowGain) * t);
}

int64_t GraphicEqualizerEditor::bandTypeFor(const OvEqualizerSettings& settings) {
  return settings.bandData().size() < 11 ? 10 : 15;
}

void GraphicEqualizerEditor::startEditing(EqualizerIndexPath indexPath) {
  auto current = session_.begin(indexPath);
  // A player without settings is edited as default settings, which are then shown and recorded
  // like any others.
  const OvEqualizerSettings settings = current ? *current : OvEqualizerSettings{};
  bandType_ = bandTypeFor(settings);
  showSettings(settings);
  histories_.push_back(copyEqualizerSettings(settings));
}

void GraphicEqualizerEditor::showSettings(const OvEqualizerSettings& settings) {
  gain_ = settings.gain();
  balance_ = settings.balance();
  const auto& freqs = rowFrequencies();
  for (size_t i = 0; i < freqs.size(); ++i) sliders_[i] = interpolatedGain(settings, freqs[i]);
}

std::shared_ptr<OvEqualizerSettings> GraphicEqualizerEditor::currentSettings() const {
  auto settings = std::make_shared<OvEqualizerSettings>();
  // Gain and balance are read back from their labels, so the player gets the values as displayed.
  settings->setGain(std::strtof(gainLabel().c_str(), nullptr));
  settings->setBalance(std::strtof(balanceLabel().c_str(), nullptr));
  std::vector<std::shared_ptr<OvBandParameter>> bands;
  const auto& freqs = rowFrequencies();
  for (size_t i = 0; i < freqs.size(); ++i)
    bands.push_back(std::make_shared<OvBandParameter>(float(freqs[i]), float(truncateToTenth(sliders_[i])),
                                                      EqualizerManager::kBandwidthOctaves));
  settings->setBandData(std::move(bands));
  return settings;
}

std::vector<double> GraphicEqualizerEditor::rowValues() const {
  return {sliders_.begin(), sliders_.begin() + ptrdiff_t(rowFrequencies().size())};
}

// During a drag the player follows each step, but only the end of the gesture is recorded.
void GraphicEqualizerEditor::setSliderValue(size_t index, double gainDb, bool gestureEnded) {
  if (index >= rowFrequencies().size()) return;
  sliders_[index] = std::clamp(gainDb, -12.0, 12.0);
  settingDidChange(gestureEnded);
}

void GraphicEqualizerEditor::setGain(double gainDb, bool gestureEnded) {
  gain_ = std::clamp(gainDb, -12.0, 12.0);
  settingDidChange(gestureEnded);
}

void GraphicEqualizerEditor::setBalance(double balance, bool gestureEnded) {
  balance_ = std::clamp(balance, -1.0, 1.0);
  settingDidChange(gestureEnded);
}

void GraphicEqualizerEditor::settingDidChange(bool addHistory) {
  auto settings = currentSettings();
  session_.player().setCurEqualizerSettings(settings);
  if (addHistory) {
    histories_.push_back(copyEqualizerSettings(*settings));
    undoEnabled_ = true;
  }
}

void GraphicEqualizerEditor::flat() {
  gain_ = 0;
  balance_ = 0;
  sliders_.fill(0);
  session_.player().setCurEqualizerSettings(currentSettings());
}

void GraphicEqualizerEditor::undo() {
  // The player must have the stored preset back before startEditing() reads its settings. This
  // drops all edits since, not just the last one.
  session_.applyStoredPreset();
  startEditing(session_.selectedIndex());
}

void GraphicEqualizerEditor::switchBandType() {
  // Taken before the type changes, since the bands are built from the rows in use. Frequencies
  // missing from the new set are interpolated, so switching there and back can alter gains.
  const auto settings = currentSettings();
  bandType_ = bandType_ == 10 ? 15 : 10;
  showSettings(*settings);
}

EqualizerIndexPath GraphicEqualizerEditor::save(const std::string& name) {
  const auto settings = currentSettings();
  const EqualizerIndexPath saved = session_.saveAsUserPreset(*settings, name);
  // The player has the new preset applied by now; starting again moves the session to it, so a
  // later undo() returns to this preset.
  startEditing(saved);
  return saved;
}

void GraphicEqualizerEditor::reappear() {
  if (!histories_.empty()) showSettings(*histories_.back());
}
