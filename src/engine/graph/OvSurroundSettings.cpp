/*
 * Holds the preset's optional name and formats the whole preset as text; the fixed buffers take
 * only the parts of bounded length, while the name, which can be any length, is appended to the
 * string.
 */
#include "engine/graph/OvSurroundSettings.h"

#include <cstdio>
#include <utility>

// std::nullopt removes the name; an empty string still counts as a name and prints as nothing.
void OvSurroundSettings::setName(std::optional<std::string> name) {
    name_ = std::move(name);
}

std::string OvSurroundSettings::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "<OvSurroundSettings: %p>", static_cast<const void*>(this));
    // Five floats of at most 46 characters each and two integers fit easily.
    char values[512];
    std::snprintf(values, sizeof values,
                  "\ngain: %f\nplaybackRate: %f\nreverbBlend: %f\nglobalReverbGain: %f\nocclusionAttenuation: %f"
                  "\nreverbRoomType: %u\nspatialMixerAttenuationCurve: %u\n",
                  static_cast<double>(gain_), static_cast<double>(playbackRate_), static_cast<double>(reverbBlend_),
                  static_cast<double>(globalReverbGain_), static_cast<double>(occlusionAttenuation_),
                  static_cast<unsigned>(reverbRoomType_), static_cast<unsigned>(spatialMixerAttenuationCurve_));
    std::string text = "OvSurroundSettings description:\n";
    text += head;
    text += " name: ";
    // The explicit std::string gives both branches of the conditional one type.
    text += name_ ? *name_ : std::string("(null)");
    text += values;
    return text;
}
