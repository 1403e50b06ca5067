/*
 * Builds an enabled band with a limited gain, and formats a band's values as text.
 */
#include "engine/graph/OvBandParameter.h"

#include <algorithm>
#include <cstdio>

// Only the gain is limited: 15 dB is stored as 12, while frequency and bandwidth stay as given.
OvBandParameter::OvBandParameter(float frequency, float gain, float bandwidth)
    : enabled_(true),
      frequency_(frequency),
      gain_(std::clamp(gain, kMinGainDb, kMaxGainDb)),
      bandwidth_(bandwidth) {}

std::string OvBandParameter::description() const {
    // %f of a float near FLT_MAX takes 46 characters, so 256 always holds the text.
    char text[256];
    // %p requires a void pointer, hence the cast.
    std::snprintf(text, sizeof text, "<OvBandParameter: %p, frequency :%f, gain :%f, bandwidth :%f, enabled :%d>",
                  static_cast<const void*>(this), static_cast<double>(frequency_), static_cast<double>(gain_),
                  static_cast<double>(bandwidth_), enabled_ ? 1 : 0);
    return text;
}
