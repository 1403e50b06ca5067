// The engine's equaliser record: global gain (dB), left/right balance and the bands, each a plain
// 16-byte OvEqualizerBand. The output graph stores the last record given and applies it to its
// parametric equaliser; a C-style create/fill/destroy interface lets flat callers build one.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

// One equaliser band as the graph applies it.
struct OvEqualizerBand {
    uint32_t bypass = 0;     // 1 = band off, 0 = band on
    float frequency = 0.0f;  // Hz
    float gain = 0.0f;       // dB
    float bandwidth = 0.0f;  // octaves
};
static_assert(sizeof(OvEqualizerBand) == 16);
static_assert(std::is_trivially_copyable_v<OvEqualizerBand>);

class OvEqualizer {
public:
    OvEqualizer() = default;
    OvEqualizer(const OvEqualizer&) = default;
    OvEqualizer& operator=(const OvEqualizer&) = default;
    virtual ~OvEqualizer() = default;

    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }
    float balance() const { return balance_; }
    void setBalance(float balance) { balance_ = balance; }

    // Replaces every band with count bands copied from bands (null with a count of 0 clears them).
    // All or nothing: on an allocation failure std::bad_alloc leaves the old bands in place.
    void setBands(const OvEqualizerBand* bands, uint32_t count);
    uint32_t bandCount() const { return static_cast<uint32_t>(bands_.size()); }
    // Copies band index into band; false (band untouched) when there is no such band.
    bool getBand(uint32_t index, OvEqualizerBand& band) const;
    const std::vector<OvEqualizerBand>& bands() const { return bands_; }

private:
    float gain_ = 1.0f;
    float balance_ = 0.0f;
    std::vector<OvEqualizerBand> bands_;
};

// Flat interface. Null handles are ignored. Creation yields null when memory runs out; a band
// replacement that runs out of memory keeps the previous bands.
OvEqualizer* OvEqualizer_Create();
void OvEqualizer_SetGain(OvEqualizer* equalizer, float gain);
void OvEqualizer_SetBalance(OvEqualizer* equalizer, float balance);
void OvEqualizer_SetBands(OvEqualizer* equalizer, const OvEqualizerBand* bands, uint32_t count);
void OvEqualizer_Destroy(OvEqualizer* equalizer);
