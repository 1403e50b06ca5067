// One band of a user equaliser setting: centre frequency (Hz), gain (dB), bandwidth (octaves) and
// whether the band is active. A plain value object; the player turns it into an OvEqualizerBand.
#pragma once

#include <string>

class OvBandParameter {
public:
    // Gains handed to the initialiser are limited to this range; the setter stores any value.
    static constexpr float kMinGainDb = -12.0f;
    static constexpr float kMaxGainDb = 12.0f;

    // All values zero, not enabled.
    OvBandParameter() = default;
    // Enabled band; the gain is clamped to kMinGainDb ... kMaxGainDb.
    OvBandParameter(float frequency, float gain, float bandwidth);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    float frequency() const { return frequency_; }
    void setFrequency(float frequency) { frequency_ = frequency; }
    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }
    float bandwidth() const { return bandwidth_; }
    void setBandwidth(float bandwidth) { bandwidth_ = bandwidth; }

    // "<OvBandParameter: 0x..., frequency :%f, gain :%f, bandwidth :%f, enabled :%d>"
    std::string description() const;

private:
    bool enabled_ = false;
    float frequency_ = 0.0f;
    float gain_ = 0.0f;
    float bandwidth_ = 0.0f;
};
