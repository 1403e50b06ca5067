#include "engine/graph/OvEqualizer.h"

#include <new>

void OvEqualizer::setBands(const OvEqualizerBand* bands, uint32_t count) {
    if (bands == nullptr || count == 0) {
        bands_.clear();
        return;
    }
    // Build aside and swap, so a failed allocation leaves the record as it was.
    std::vector<OvEqualizerBand> replacement(bands, bands + count);
    bands_.swap(replacement);
}

bool OvEqualizer::getBand(uint32_t index, OvEqualizerBand& band) const {
    if (index >= bands_.size()) {
        return false;
    }
    band = bands_[index];
    return true;
}

OvEqualizer* OvEqualizer_Create() {
    return new (std::nothrow) OvEqualizer();
}

void OvEqualizer_SetGain(OvEqualizer* equalizer, float gain) {
    if (equalizer != nullptr) {
        equalizer->setGain(gain);
    }
}

void OvEqualizer_SetBalance(OvEqualizer* equalizer, float balance) {
    if (equalizer != nullptr) {
        equalizer->setBalance(balance);
    }
}

void OvEqualizer_SetBands(OvEqualizer* equalizer, const OvEqualizerBand* bands, uint32_t count) {
    if (equalizer == nullptr) {
        return;
    }
    try {
        equalizer->setBands(bands, count);
    } catch (const std::bad_alloc&) {
        // The flat interface reports nothing; the record keeps its previous bands.
    }
}

void OvEqualizer_Destroy(OvEqualizer* equalizer) {
    delete equalizer;
}
