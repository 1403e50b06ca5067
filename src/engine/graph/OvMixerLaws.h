// How the output graph turns the player's volume, balance and silent flag into mixer values.
// Multichannel layout: linear volume (0 when silent) and a balance that attenuates the far side
// linearly and leaves the near side at unity, so the centre is exactly transparent. Surround layout:
// gain 40·v − 40 dB (−120 dB when silent), the global reverb gain following it (−40 dB when silent),
// and the balance as an azimuth of b × 90 degrees at distance 1.0.
#pragma once

namespace OvMixerLaws {

// Surround stage values the graph sets at every build.
inline constexpr float kSurroundDistance = 1.0f;
inline constexpr float kSurroundBuildGlobalReverbGainDb = -2.0f;
inline constexpr float kSurroundSilentGainDb = -120.0f;
inline constexpr float kSurroundSilentGlobalReverbGainDb = -40.0f;
inline constexpr float kAzimuthDegreesPerBalance = 90.0f;

struct StereoGains {
    float left = 1.0f;
    float right = 1.0f;
};

// Linear gain of the multichannel mixer.
float multichannelVolume(float volume, bool silent);
// Per-side gains for a balance b in −1 (left only) ... +1 (right only); values outside are clamped
// and a NaN counts as centre.
StereoGains balanceGains(float balance);

// Gain of the surround stage, dB.
float surroundGainDb(float volume, bool silent);
// Global reverb gain of the surround stage after a volume setting, dB: it follows the gain.
float surroundGlobalReverbGainDb(float volume, bool silent);
// Azimuth of the surround source, degrees (negative = left).
float surroundAzimuthDegrees(float balance);

// 10^(dB / 20).
float dbToLinear(float db);

}  // namespace OvMixerLaws
