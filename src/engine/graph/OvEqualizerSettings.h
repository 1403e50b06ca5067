// A user equaliser setting as the settings screens and the play controller hold it: a preset name,
// the global gain (dB), the left/right balance and the bands in the order they are applied. The
// player converts it into the engine's OvEqualizer record.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/graph/OvBandParameter.h"

class OvEqualizerSettings {
public:
    // No name, gain and balance zero, no bands.
    OvEqualizerSettings() = default;

    // The name is absent (nullopt) until one is set.
    const std::optional<std::string>& equalizerName() const { return equalizerName_; }
    void setEqualizerName(std::optional<std::string> name);
    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }
    float balance() const { return balance_; }
    void setBalance(float balance) { balance_ = balance; }
    // Bands are shared objects: an editor may change a band that this setting also holds.
    const std::vector<std::shared_ptr<OvBandParameter>>& bandData() const { return bandData_; }
    void setBandData(std::vector<std::shared_ptr<OvBandParameter>> bands);

private:
    std::optional<std::string> equalizerName_;
    float gain_ = 0.0f;
    float balance_ = 0.0f;
    std::vector<std::shared_ptr<OvBandParameter>> bandData_;
};
