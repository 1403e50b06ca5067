/*
 * Checks that a new parameter record starts out zeroed, and that its fixed-size name buffer cuts
 * long names, clears old ones and stays terminated.
 */
#include "engine/graph/OvSurroundParams.h"

#include <gtest/gtest.h>

#include <string>

TEST(OvSurroundParamsTest, NewRecordIsAllZero) {
    OvSurroundParams params;
    for (char c : params.name) {
        ASSERT_EQ(c, 0);
    }
    EXPECT_EQ(params.gain, 0.0f);
    EXPECT_EQ(params.playbackRate, 0.0f);
    EXPECT_EQ(params.reverbRoomType, 0u);
    EXPECT_EQ(params.spatialMixerAttenuationCurve, 0u);
}

TEST(OvSurroundParamsTest, NameKeepsAtMost255BytesAndIsTerminated) {
    struct Case {
        size_t length;
        size_t kept;
    };
    // The lengths sit on both sides of the limit: 255 bytes fit whole, while 256 lose their last
    // byte to the terminator.
    for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{255, 255}, Case{256, 255}, Case{300, 255}}) {
        OvSurroundParams params;
        params.setName(std::string(300, 'x'));  // a longer name first: the shorter one must clear it
        std::string text(c.length, 'a');
        params.setName(text);
        EXPECT_EQ(params.nameView(), text.substr(0, c.kept)) << c.length;
        EXPECT_EQ(params.name[c.kept], '\0');
        EXPECT_EQ(params.name[OvSurroundParams::kNameBytes - 1], '\0');
    }
}
