/*
 * Exercises one equalizer band through its public accessors, covering what a default band holds,
 * where its gain is limited and how it prints itself, with separate stack objects in each test so
 * that no state carries over.
 */
#include "engine/graph/OvBandParameter.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(OvBandParameterTest, DefaultBandIsZeroAndDisabled) {
    OvBandParameter band;
    EXPECT_FALSE(band.enabled());
    EXPECT_EQ(band.frequency(), 0.0f);
    EXPECT_EQ(band.gain(), 0.0f);
    EXPECT_EQ(band.bandwidth(), 0.0f);
}

// Limiting to plus or minus 12 happens at construction alone: 15 is stored as 12, while
// setGain(30) stores 30. Code that reads gain() therefore can't rely on that range.
TEST(OvBandParameterTest, InitialiserClampsGainButSetterDoesNot) {
    struct Case {
        float given;
        float stored;
    };
    for (const Case& c : {Case{15.0f, 12.0f}, Case{-20.0f, -12.0f}, Case{12.0f, 12.0f}, Case{-12.0f, -12.0f},
                          Case{3.5f, 3.5f}, Case{0.0f, 0.0f}}) {
        OvBandParameter band(1000.0f, c.given, 2.0f);
        EXPECT_EQ(band.gain(), c.stored) << "gain " << c.given;
        EXPECT_TRUE(band.enabled());
        EXPECT_EQ(band.frequency(), 1000.0f);
        EXPECT_EQ(band.bandwidth(), 2.0f);
    }
    OvBandParameter band(1000.0f, 0.0f, 2.0f);
    band.setGain(30.0f);
    EXPECT_EQ(band.gain(), 30.0f);
    band.setGain(-40.0f);
    EXPECT_EQ(band.gain(), -40.0f);
}

TEST(OvBandParameterTest, DescriptionFollowsTheFixedFormat) {
    OvBandParameter band(125.0f, -3.25f, 0.5f);
    char pointer[32];
    // The text contains the object's own address, so the expected string has to be built at run
    // time.
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(&band));
    EXPECT_EQ(band.description(), std::string("<OvBandParameter: ") + pointer +
                                      ", frequency :125.000000, gain :-3.250000, bandwidth :0.500000, enabled :1>");
    band.setEnabled(false);
    EXPECT_NE(band.description().find("enabled :0>"), std::string::npos);
}
