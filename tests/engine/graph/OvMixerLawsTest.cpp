/*
 * Tables of inputs and expected outputs fix the formulas that turn volume, silence and balance
 * into mixer settings. The functions are called without an object, so the rows don't depend on
 * each other. Plain gains are compared exactly, and most decibel and angle results within float
 * rounding.
 */
#include "engine/graph/OvMixerLaws.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(OvMixerLawsTest, VolumeLawsOfBothLayouts) {
    struct Case {
        float volume;
        bool silent;
        float multichannel, surroundDb, reverbDb;
    };
    // The surround level is linear in volume, 40 * volume - 40 dB: 0.25 gives -30. Silence
    // overrides the volume, with -120 dB for the surround gain but -40 for the reverb.
    for (const Case& c : {Case{1.0f, false, 1.0f, 0.0f, 0.0f}, Case{0.5f, false, 0.5f, -20.0f, -20.0f},
                          Case{0.0f, false, 0.0f, -40.0f, -40.0f}, Case{0.25f, false, 0.25f, -30.0f, -30.0f},
                          Case{1.0f, true, 0.0f, -120.0f, -40.0f}, Case{0.5f, true, 0.0f, -120.0f, -40.0f}}) {
        EXPECT_EQ(OvMixerLaws::multichannelVolume(c.volume, c.silent), c.multichannel) << c.volume << c.silent;
        EXPECT_FLOAT_EQ(OvMixerLaws::surroundGainDb(c.volume, c.silent), c.surroundDb) << c.volume << c.silent;
        EXPECT_FLOAT_EQ(OvMixerLaws::surroundGlobalReverbGainDb(c.volume, c.silent), c.reverbDb)
            << c.volume << c.silent;
    }
    EXPECT_NEAR(OvMixerLaws::dbToLinear(-20.0f), 0.1f, 1e-7f);
    EXPECT_EQ(OvMixerLaws::dbToLinear(0.0f), 1.0f);
}

TEST(OvMixerLawsTest, BalanceBecomesSideGainsOrAnAzimuth) {
    struct Case {
        float balance;
        float left, right, azimuth;
    };
    // The side turned away from loses the balance's magnitude, and the azimuth is 90 degrees times
    // the balance: -0.25 leaves right at 0.75 and gives -22.5.
    for (const Case& c : {Case{0.0f, 1.0f, 1.0f, 0.0f}, Case{0.5f, 0.5f, 1.0f, 45.0f},
                          Case{-0.25f, 1.0f, 0.75f, -22.5f}, Case{1.0f, 0.0f, 1.0f, 90.0f},
                          Case{-1.0f, 1.0f, 0.0f, -90.0f}}) {
        const OvMixerLaws::StereoGains gains = OvMixerLaws::balanceGains(c.balance);
        EXPECT_EQ(gains.left, c.left) << c.balance;
        EXPECT_EQ(gains.right, c.right) << c.balance;
        EXPECT_FLOAT_EQ(OvMixerLaws::surroundAzimuthDegrees(c.balance), c.azimuth);
    }
    // A balance beyond the range acts like the nearest end, and NaN acts like the centre.
    EXPECT_EQ(OvMixerLaws::balanceGains(3.0f).left, 0.0f);
    EXPECT_EQ(OvMixerLaws::balanceGains(3.0f).right, 1.0f);
    EXPECT_EQ(OvMixerLaws::balanceGains(NAN).left, 1.0f);
    EXPECT_EQ(OvMixerLaws::balanceGains(NAN).right, 1.0f);
}
