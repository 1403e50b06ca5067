// A surround preset as the settings screens and the play controller hold it: the seven values of the
// surround (3D mixer) stage and a preset name. The player converts it into an OvSurroundParams record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class OvSurroundSettings {
public:
    // All values zero, no name.
    OvSurroundSettings() = default;

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);
    // Input gain (dB).
    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate) { playbackRate_ = rate; }
    // Dry/wet mix of the reverb, percent.
    float reverbBlend() const { return reverbBlend_; }
    void setReverbBlend(float percent) { reverbBlend_ = percent; }
    // dB
    float globalReverbGain() const { return globalReverbGain_; }
    void setGlobalReverbGain(float gain) { globalReverbGain_ = gain; }
    // dB
    float occlusionAttenuation() const { return occlusionAttenuation_; }
    void setOcclusionAttenuation(float attenuation) { occlusionAttenuation_ = attenuation; }
    uint32_t reverbRoomType() const { return reverbRoomType_; }
    void setReverbRoomType(uint32_t type) { reverbRoomType_ = type; }
    uint32_t spatialMixerAttenuationCurve() const { return spatialMixerAttenuationCurve_; }
    void setSpatialMixerAttenuationCurve(uint32_t curve) { spatialMixerAttenuationCurve_ = curve; }

    // "OvSurroundSettings description:\n<OvSurroundSettings: 0x...> name: ...\ngain: ...\n..." with one
    // line per value; an absent name reads "(null)".
    std::string description() const;

private:
    std::optional<std::string> name_;
    float gain_ = 0.0f;
    float playbackRate_ = 0.0f;
    float reverbBlend_ = 0.0f;
    float globalReverbGain_ = 0.0f;
    float occlusionAttenuation_ = 0.0f;
    uint32_t reverbRoomType_ = 0;
    uint32_t spatialMixerAttenuationCurve_ = 0;
};
