/*
 * Checks the starting values of a settings object and the exact text of its description, before
 * and after every value is set.
 */
#include "engine/graph/OvSurroundSettings.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The description contains the object's own address, so the expected text has to be built at run
// time. With a 64-bit pointer printed as 0x and 16 digits it takes 40 characters, well within the
// buffer.
std::string objectText(const OvSurroundSettings& settings) {
    char text[64];
    std::snprintf(text, sizeof text, "<OvSurroundSettings: %p>", static_cast<const void*>(&settings));
    return text;
}

}  // namespace

TEST(OvSurroundSettingsTest, NewSettingsAreZeroWithoutName) {
    OvSurroundSettings settings;
    // The name is optional, and one that was never set shows up as "(null)" in the description.
    EXPECT_FALSE(settings.name().has_value());
    EXPECT_EQ(settings.gain(), 0.0f);
    EXPECT_EQ(settings.playbackRate(), 0.0f);
    EXPECT_EQ(settings.reverbBlend(), 0.0f);
    EXPECT_EQ(settings.globalReverbGain(), 0.0f);
    EXPECT_EQ(settings.occlusionAttenuation(), 0.0f);
    EXPECT_EQ(settings.reverbRoomType(), 0u);
    EXPECT_EQ(settings.spatialMixerAttenuationCurve(), 0u);
}

TEST(OvSurroundSettingsTest, DescriptionListsEveryValueInOrder) {
    OvSurroundSettings settings;
    EXPECT_EQ(settings.description(), "OvSurroundSettings description:\n" + objectText(settings) +
                                          " name: (null)\ngain: 0.000000\nplaybackRate: 0.000000\n"
                                          "reverbBlend: 0.000000\nglobalReverbGain: 0.000000\n"
                                          "occlusionAttenuation: 0.000000\nreverbRoomType: 0\n"
                                          "spatialMixerAttenuationCurve: 0\n");

    // Each value prints as a different text, even the two ones (1.000000 and 1), so swapped fields
    // would fail the comparison.
    settings.setName("Hall");
    settings.setGain(-3.0f);
    settings.setPlaybackRate(1.0f);
    settings.setReverbBlend(40.0f);
    settings.setGlobalReverbGain(-2.0f);
    settings.setOcclusionAttenuation(-6.5f);
    settings.setReverbRoomType(8);
    settings.setSpatialMixerAttenuationCurve(1);
    EXPECT_EQ(settings.description(), "OvSurroundSettings description:\n" + objectText(settings) +
                                          " name: Hall\ngain: -3.000000\nplaybackRate: 1.000000\n"
                                          "reverbBlend: 40.000000\nglobalReverbGain: -2.000000\n"
                                          "occlusionAttenuation: -6.500000\nreverbRoomType: 8\n"
                                          "spatialMixerAttenuationCurve: 1\n");
}
