// The engine's surround record: the seven values of the surround (3D mixer) stage and a preset name
// of at most 255 UTF-8 bytes in a zero-terminated 256-byte field. A plain 284-byte record, copied by
// value across the engine's flat interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

struct OvSurroundParams {
    static constexpr size_t kNameBytes = 256;

    char name[kNameBytes] = {};           // zero-terminated UTF-8
    float gain = 0.0f;                    // dB
    float playbackRate = 0.0f;            // 1.0 = unchanged speed
    float reverbBlend = 0.0f;             // percent wet
    float globalReverbGain = 0.0f;        // dB
    float occlusionAttenuation = 0.0f;    // dB
    uint32_t reverbRoomType = 0;          // OvSpatialMixer room type
    uint32_t spatialMixerAttenuationCurve = 0;

    // Copies the first 255 bytes of text and terminates it; the rest of the field is zeroed.
    void setName(std::string_view text);
    std::string_view nameView() const;
};
static_assert(sizeof(OvSurroundParams) == 284);
static_assert(std::is_trivially_copyable_v<OvSurroundParams>);
static_assert(std::is_standard_layout_v<OvSurroundParams>);
