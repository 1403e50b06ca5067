/*
 * Runs planar float buffers through the mixer stage and compares the output sample by sample with
 * values computed from the input. Gain and balance set before prepare() hold from the first frame,
 * whereas a gain set after processing has begun glides to its target. Several tests pass the same
 * buffers as input and output, so the stage has to cope with overlap.
 */
#include "engine/graph/OvMultichannelMixerStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A repeatable sine, despite the name. The tiny term that cycles every seven samples varies the
// lowest bits, which gives the exact comparisons more to catch.
std::vector<float> ramp(uint32_t frames, float scale) {
    std::vector<float> v(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        v[i] = scale * std::sin(0.01f * static_cast<float>(i)) + 1e-7f * static_cast<float>(i % 7);
    }
    return v;
}

}  // namespace

TEST(OvMultichannelMixerStageTest, UnityAndCentreCopyBitForBit) {
    const std::vector<float> left = ramp(1000, 0.9f), right = ramp(1000, -0.7f);
    OvMultichannelMixerStage stage;
    stage.prepare(44100);

    std::vector<float> l = left, r = right;
    float* inPlace[2] = {l.data(), r.data()};
    stage.process(inPlace, 2, inPlace, 1000);
    EXPECT_EQ(l, left);
    EXPECT_EQ(r, right);

    std::vector<float> outL(1000), outR(1000);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    stage.process(in, 2, out, 1000);
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, right);
}

TEST(OvMultichannelMixerStageTest, MonoInputLeavesOnBothChannels) {
    const std::vector<float> mono = ramp(500, 0.5f);
    for (float gain : {1.0f, 0.5f}) {
        OvMultichannelMixerStage stage;
        stage.setGain(gain);
        stage.prepare(48000);
        // The left buffer is both the mono source and an output. If the stage overwrote it before
        // deriving the right channel, a gain of 0.5 would reach the right side twice, as 0.25.
        std::vector<float> l = mono, r(500);
        const float* in[1] = {l.data()};
        float* out[2] = {l.data(), r.data()};  // left in place
        stage.process(in, 1, out, 500);
        for (size_t i = 0; i < mono.size(); ++i) {
            ASSERT_EQ(l[i], mono[i] * gain);
            ASSERT_EQ(r[i], mono[i] * gain);
        }
    }
}

TEST(OvMultichannelMixerStageTest, SilentGainGivesZerosAndBalanceAttenuatesTheFarSide) {
    const std::vector<float> left = ramp(300, 0.9f), right = ramp(300, 0.8f);
    OvMultichannelMixerStage silent;
    silent.setGain(0.0f);
    silent.prepare(44100);
    std::vector<float> l = left, r = right;
    float* io[2] = {l.data(), r.data()};
    silent.process(io, 2, io, 300);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0f);
        ASSERT_EQ(r[i], 0.0f);
    }

    OvMultichannelMixerStage balanced;
    balanced.setBalance(0.5f);
    balanced.prepare(44100);
    // Refilling at the same size keeps each vector's storage, so the pointers in io stay valid.
    l = left, r = right;
    balanced.process(io, 2, io, 300);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], left[i] * 0.5f);
        ASSERT_EQ(r[i], right[i]);
    }
}

TEST(OvMultichannelMixerStageTest, GainChangesGlideOverTheRampAndLandExactly) {
    const double rate = 48000;
    // At 48000 Hz each millisecond of ramp is 48 frames.
    const uint32_t rampFrames = static_cast<uint32_t>(rate * OvMultichannelMixerStage::kRampMs / 1000);
    OvMultichannelMixerStage stage;
    stage.prepare(rate);
    std::vector<float> ones(4000, 1.0f), right(4000, 1.0f);
    float* io[2] = {ones.data(), right.data()};
    stage.process(io, 2, io, 64);  // settle at unity
    stage.setGain(0.25f);
    // Blocks of odd sizes, so the glide crosses block ends.
    uint32_t done = 64;
    for (uint32_t block : {100u, 37u, 1u, 500u, 2000u}) {
        float* part[2] = {ones.data() + done, right.data() + done};
        stage.process(part, 2, part, block);
        done += block;
    }
    // A glide from 1 to 0.25 falls by 0.75 / rampFrames per frame, and the small extra allows for
    // rounding. The comparison begins at frame 65, so the check on ones[64] below has to rule out
    // a jump at the change itself.
    for (uint32_t i = 65; i < done; ++i) {
        ASSERT_LE(ones[i], ones[i - 1]) << i;                                  // monotonic
        ASSERT_LE(ones[i - 1] - ones[i], 0.75f / rampFrames + 1e-6f) << i;     // no step
    }
    EXPECT_GT(ones[64], 0.99f);
    // The ramp's first frame is 64, so its last is 64 + rampFrames - 1, where the gain must equal
    // the target exactly and not just come near it.
    EXPECT_EQ(ones[64 + rampFrames - 1], 0.25f);
    EXPECT_EQ(ones[done - 1], 0.25f);
    EXPECT_EQ(right[done - 1], 0.25f);
}
