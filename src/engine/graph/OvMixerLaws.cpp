/*
 * Stateless functions turn volume, balance and the silent flag into gains, decibels and degrees.
 */
#include "engine/graph/OvMixerLaws.h"

#include <algorithm>
#include <cmath>

namespace OvMixerLaws {

float multichannelVolume(float volume, bool silent) {
    return silent ? 0.0f : volume;
}

StereoGains balanceGains(float balance) {
    // NaN is tested first because std::clamp would pass it through.
    const float b = std::isnan(balance) ? 0.0f : std::clamp(balance, -1.0f, 1.0f);
    // A balance of 0.25 gives left 0.75 and right 1.0.
    return StereoGains{b > 0.0f ? 1.0f - b : 1.0f, b < 0.0f ? 1.0f + b : 1.0f};
}

float surroundGainDb(float volume, bool silent) {
    // Volume 0.5 gives −20 dB.
    return silent ? kSurroundSilentGainDb : 40.0f * volume - 40.0f;
}

float surroundGlobalReverbGainDb(float volume, bool silent) {
    return silent ? kSurroundSilentGlobalReverbGainDb : surroundGainDb(volume, false);
}

float surroundAzimuthDegrees(float balance) {
    return balance * kAzimuthDegreesPerBalance;
}

float dbToLinear(float db) {
    return std::pow(10.0f, db / 20.0f);
}

}  // namespace OvMixerLaws
