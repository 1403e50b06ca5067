/*
 * Tests the equalizer record both as a C++ class and through the flat OvEqualizer_ functions that
 * work on a handle. Values go in through the flat setters and are read back through the class's
 * getters, which shows that both views reach the same state. The record owns its band list, so
 * neither the caller's array nor a second record is tied to it afterwards.
 */
#include "engine/graph/OvEqualizer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns the handle to the flat interface that created it, also when an ASSERT leaves the test
// early.
struct EqualizerDeleter {
    void operator()(OvEqualizer* equalizer) const { OvEqualizer_Destroy(equalizer); }
};

}  // namespace

TEST(OvEqualizerTest, NewRecordHasUnityGainCentredBalanceAndNoBands) {
    OvEqualizer equalizer;
    EXPECT_EQ(equalizer.gain(), 1.0f);
    EXPECT_EQ(equalizer.balance(), 0.0f);
    EXPECT_EQ(equalizer.bandCount(), 0u);
    OvEqualizerBand band{7, 1.0f, 2.0f, 3.0f};
    EXPECT_FALSE(equalizer.getBand(0, band));
    EXPECT_EQ(band.bypass, 7u);  // untouched
}

TEST(OvEqualizerTest, FlatInterfaceBuildsACopyOfTheBands) {
    std::unique_ptr<OvEqualizer, EqualizerDeleter> equalizer(OvEqualizer_Create());
    ASSERT_NE(equalizer, nullptr);
    OvEqualizerBand bands[3] = {{0, 32.0f, 6.0f, 2.0f}, {1, 1000.0f, -3.0f, 1.0f}, {0, 16000.0f, 12.0f, 0.5f}};
    OvEqualizer_SetGain(equalizer.get(), -4.0f);
    OvEqualizer_SetBalance(equalizer.get(), -0.5f);
    OvEqualizer_SetBands(equalizer.get(), bands, 3);
    bands[1].gain = 99.0f;  // the record holds its own copy

    EXPECT_EQ(equalizer->gain(), -4.0f);
    EXPECT_EQ(equalizer->balance(), -0.5f);
    ASSERT_EQ(equalizer->bandCount(), 3u);
    OvEqualizerBand band;
    ASSERT_TRUE(equalizer->getBand(1, band));
    EXPECT_EQ(band.bypass, 1u);
    EXPECT_EQ(band.frequency, 1000.0f);
    EXPECT_EQ(band.gain, -3.0f);
    EXPECT_EQ(band.bandwidth, 1.0f);
    // Three bands take indexes 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(equalizer->getBand(3, band));

    OvEqualizer copy;
    copy = *equalizer;
    EXPECT_EQ(copy.gain(), -4.0f);
    EXPECT_EQ(copy.balance(), -0.5f);
    EXPECT_EQ(copy.bandCount(), 3u);

    // A null array with a count of zero clears the list, and the assigned copy keeps its three
    // bands.
    OvEqualizer_SetBands(equalizer.get(), nullptr, 0);
    EXPECT_EQ(equalizer->bandCount(), 0u);
    EXPECT_EQ(copy.bandCount(), 3u);
}

TEST(OvEqualizerTest, FlatInterfaceIgnoresNullHandles) {
    const OvEqualizerBand band{0, 100.0f, 1.0f, 1.0f};
    OvEqualizer_SetGain(nullptr, 1.0f);
    OvEqualizer_SetBalance(nullptr, 1.0f);
    OvEqualizer_SetBands(nullptr, &band, 1);
    OvEqualizer_Destroy(nullptr);
}
