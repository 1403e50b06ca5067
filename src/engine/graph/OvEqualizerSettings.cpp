/*
 * Replaces the setting's name or band list by moving the by-value argument in.
 */
#include "engine/graph/OvEqualizerSettings.h"

#include <utility>

void OvEqualizerSettings::setEqualizerName(std::optional<std::string> name) {
    equalizerName_ = std::move(name);
}

// Copies pointers at most, never the bands.
void OvEqualizerSettings::setBandData(std::vector<std::shared_ptr<OvBandParameter>> bands) {
    bandData_ = std::move(bands);
}
