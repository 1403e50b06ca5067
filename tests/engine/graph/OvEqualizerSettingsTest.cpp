/*
 * Checks that equalizer settings start out empty and that, once filled, they refer to the caller's
 * band objects through shared pointers, so an edit made through either holder is seen by both.
 */
#include "engine/graph/OvEqualizerSettings.h"

#include <gtest/gtest.h>

TEST(OvEqualizerSettingsTest, NewSettingsHaveNoNameNoBandsAndZeroValues) {
    OvEqualizerSettings settings;
    // A missing name is an empty optional, which differs from a name that is an empty string.
    EXPECT_FALSE(settings.equalizerName().has_value());
    EXPECT_EQ(settings.gain(), 0.0f);
    EXPECT_EQ(settings.balance(), 0.0f);
    EXPECT_TRUE(settings.bandData().empty());
}

TEST(OvEqualizerSettingsTest, BandsAreSharedWithWhoeverEditsThem) {
    auto low = std::make_shared<OvBandParameter>(60.0f, 4.0f, 2.0f);
    auto high = std::make_shared<OvBandParameter>(8000.0f, -2.0f, 1.0f);
    OvEqualizerSettings settings;
    settings.setEqualizerName("Rock");
    settings.setGain(-1.5f);
    settings.setBalance(0.25f);
    settings.setBandData({low, high});

    low->setGain(6.0f);  // an editor changes the band it holds
    // Stops the test here on a wrong size, before the indexing below.
    ASSERT_EQ(settings.bandData().size(), 2u);
    EXPECT_EQ(settings.bandData()[0]->gain(), 6.0f);
    EXPECT_EQ(settings.bandData()[1]->frequency(), 8000.0f);
    EXPECT_EQ(settings.equalizerName(), "Rock");
    EXPECT_EQ(settings.gain(), -1.5f);
    EXPECT_EQ(settings.balance(), 0.25f);
}
