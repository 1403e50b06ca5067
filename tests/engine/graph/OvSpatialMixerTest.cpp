/*
 * Checks a stereo spatial mixing stage against expected figures for panning, decibel gains,
 * varispeed, occlusion, reverb tails and the dry/wet split. A test sets up a mixer, calls prepare
 * with a sample rate and a block size no smaller than the blocks it will pull, then runs the
 * signal through render. That helper asks the mixer how much input a block needs before processing
 * it, so input and output counts may differ. Level tests compare mean power over a late window,
 * which leaves the start-up out of the result.
 */
#include "engine/graph/OvSpatialMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Stereo {
    std::vector<float> left, right;
};

// Renders the whole input through the stage in blocks, feeding it as much input as it asks for.
Stereo render(OvSpatialMixer& mixer, const std::vector<float>& input, uint32_t outputFrames, uint32_t block = 512) {
    Stereo out{std::vector<float>(outputFrames), std::vector<float>(outputFrames)};
    size_t consumed = 0;
    for (uint32_t done = 0; done < outputFrames; done += block) {
        const uint32_t frames = std::min(block, outputFrames - done);
        // Asked afresh for every block, because a playback rate other than 1 makes the input count
        // differ from the output count.
        const uint32_t wanted = mixer.inputFramesFor(frames);
        // The inner min stops the unsigned subtraction from wrapping once consumed has passed the
        // end: with 3000 input frames and consumed at 3100, it gives 3000 - 3000 = 0 frames
        // instead of a huge number.
        const uint32_t given = static_cast<uint32_t>(std::min<size_t>(wanted, input.size() - std::min(consumed, input.size())));
        float* channels[2] = {out.left.data() + done, out.right.data() + done};
        // When the input has run out, the stage gets a null pointer with a count of zero, so no
        // pointer beyond the vector is formed.
        mixer.process(given > 0 ? input.data() + consumed : nullptr, given, channels, frames);
        // Advances by what was wanted, not by what was given, so consumed can run past the end of
        // the input. The clamp above relies on nothing else to notice that.
        consumed += wanted;
    }
    return out;
}

// Mean square over the half-open range [from, to). The range must not be empty, since the sum is
// divided by its length.
double power(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(v[i]) * v[i];
    }
    return sum / static_cast<double>(to - from);
}

std::vector<float> sine(double frequency, double rate, size_t frames, float amplitude = 0.5f) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) {
        v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * i / rate));
    }
    return v;
}

// Counts sign changes, which come twice per period of a tone. Zero counts as positive, so a
// stretch of silence adds nothing.
size_t zeroCrossings(const std::vector<float>& v, size_t from, size_t to) {
    size_t count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        count += (v[i - 1] < 0.0f) != (v[i] < 0.0f);
    }
    return count;
}

}  // namespace

TEST(OvSpatialMixerTest, CentredDrySourceAtUnityRateIsTheInputAtMinusThreeDecibels) {
    std::mt19937 random(4);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    std::vector<float> input(3000);
    for (float& v : input) {
        v = noise(random);
    }
    OvSpatialMixer mixer;
    mixer.prepare(48000, 512);
    // 333 does not divide 2900, so eight full blocks are followed by one of 236 frames. Exact
    // equality below then also shows that nothing is lost or repeated at block edges.
    const Stereo out = render(mixer, input, 2900, 333);
    // The constant-power gain at 45 degrees, about 0.7071, whose square is one half. It is
    // narrowed to float first so that the product below is float arithmetic and can be compared
    // for equality.
    const float centre = static_cast<float>(std::cos(M_PI / 4));
    for (size_t i = 2; i < out.left.size(); ++i) {
        // The interpolator runs two frames behind its input.
        ASSERT_EQ(out.left[i], centre * input[i - 2]) << i;
        ASSERT_EQ(out.right[i], out.left[i]) << i;
    }
}

TEST(OvSpatialMixerTest, AzimuthMovesEnergyWithConstantPower) {
    const std::vector<float> input = sine(440, 44100, 30000);
    // The input and output windows differ in length, but both span hundreds of periods, so each
    // mean power is close to amplitude squared over two.
    const double inputPower = power(input, 10000, 30000);
    for (float azimuth : {-90.0f, -45.0f, 0.0f, 30.0f, 90.0f, 135.0f}) {
        OvSpatialMixer mixer;
        mixer.setAzimuth(azimuth);
        mixer.prepare(44100, 512);
        const Stereo out = render(mixer, input, 29000);
        const double left = power(out.left, 10000, 29000), right = power(out.right, 10000, 29000);
        // Angles behind the listener on the right are mirrored to the front: 135 degrees is
        // expected to pan like 45.
        const double front = azimuth > 90.0f ? 180.0 - azimuth : azimuth;
        // Maps -90..90 degrees onto 0..90 degrees of a quarter circle. An azimuth of 30 gives 120
        // / 180 * 90 = 60 degrees, so the left side should carry 0.25 of the power and the right
        // side 0.75.
        const double theta = (front + 90.0) / 180.0 * M_PI / 2;
        EXPECT_NEAR(left / inputPower, std::cos(theta) * std::cos(theta), 2e-3) << azimuth;
        EXPECT_NEAR(right / inputPower, std::sin(theta) * std::sin(theta), 2e-3) << azimuth;
        EXPECT_NEAR((left + right) / inputPower, 1.0, 2e-3) << azimuth;
    }

    // Distance diffusion lets a hard-right source reach the left side a little, at the same power.
    OvSpatialMixer diffused;
    diffused.setAzimuth(90.0f);
    diffused.setDistance(1.0f);
    diffused.setRenderingFlags(OvSpatialMixer::kRenderingFlagDistanceDiffusion);
    diffused.prepare(44100, 512);
    const Stereo out = render(diffused, input, 29000);
    const double left = power(out.left, 10000, 29000), right = power(out.right, 10000, 29000);
    // The root turns the power ratio into an amplitude ratio, which is the unit of the diffusion
    // constant.
    EXPECT_NEAR(std::sqrt(left / right), OvSpatialMixer::kDistanceDiffusion, 1e-3);
    EXPECT_NEAR((left + right) / inputPower, 1.0, 2e-3);
}

TEST(OvSpatialMixerTest, GainsFollowTheirDecibelsAndSilenceIsZero) {
    const std::vector<float> input = sine(1000, 48000, 20000);
    OvSpatialMixer reference;
    reference.prepare(48000, 512);
    const Stereo plain = render(reference, input, 19000);

    OvSpatialMixer quieter;
    quieter.setOutputGain(-20.0f);  // volume 0.5 in the surround law
    quieter.setInputGain(6.0f);
    quieter.prepare(48000, 512);
    const Stereo out = render(quieter, input, 19000);
    // The two gains add up in decibels: -20 + 6 = -14. Dividing by the plain run cancels the
    // centre pan gain.
    EXPECT_NEAR(10 * std::log10(power(out.left, 5000, 19000) / power(plain.left, 5000, 19000)), -14.0, 0.01);

    OvSpatialMixer silent;
    silent.setOutputGain(OvSpatialMixer::kSilenceDb);
    // Half of the signal goes to the reverb, so the zeros below show that the output gain silences
    // the wet path as well as the dry one.
    silent.setReverbBlend(50.0f);
    silent.prepare(48000, 512);
    const Stereo zeros = render(silent, input, 19000);
    for (size_t i = 0; i < zeros.left.size(); ++i) {
        ASSERT_EQ(zeros.left[i], 0.0f);
        ASSERT_EQ(zeros.right[i], 0.0f);
    }
}

TEST(OvSpatialMixerTest, PlaybackRateIsVarispeed) {
    const double rate = 44100;
    // Long enough for the fastest case, which reads about 2 * 44100 = 88200 frames.
    const std::vector<float> input = sine(500, rate, 100000);
    for (float playbackRate : {0.5f, 1.0f, 1.5f, 2.0f}) {
        OvSpatialMixer mixer;
        mixer.setPlaybackRate(playbackRate);
        mixer.prepare(rate, 1024);
        // The tolerance leaves room for a few frames of interpolator state around the nominal
        // count.
        EXPECT_NEAR(mixer.inputFramesFor(1000), 1000 * playbackRate, 3.0) << playbackRate;
        const Stereo out = render(mixer, input, 44100, 1024);
        // One second of output holds playbackRate seconds of a 500 Hz tone.
        EXPECT_NEAR(static_cast<double>(zeroCrossings(out.left, 0, 44100)), 1000.0 * playbackRate, 3.0)
            << playbackRate;
    }
}

TEST(OvSpatialMixerTest, OcclusionAttenuatesAndDullsTheSource) {
    const double rate = 48000;
    // Builds a new mixer for each measurement, so no filter state carries over, and returns the
    // settled left level in decibels.
    auto level = [&](double frequency, float occlusionDb) {
        OvSpatialMixer mixer;
        mixer.setOcclusionAttenuation(occlusionDb);
        mixer.prepare(rate, 512);
        const Stereo out = render(mixer, sine(frequency, rate, 24000), 23000);
        return 10 * std::log10(power(out.left, 8000, 23000));
    };
    // Subtracting the run without occlusion cancels the source level and the pan gain, leaving
    // just the effect of the occlusion.
    const double lowDrop = level(100, -20.0f) - level(100, 0.0f);
    const double highDrop = level(12000, -20.0f) - level(12000, 0.0f);
    EXPECT_NEAR(lowDrop, -20.0, 0.1);  // well below the 2 kHz cut-off: attenuation only
    EXPECT_LT(highDrop, lowDrop - 5.0);  // far above it: the low-pass adds its share
}

TEST(OvSpatialMixerTest, EveryRoomGivesAFiniteBoundedTailAndBiggerRoomsRingLonger) {
    const double rate = 44100;
    std::vector<float> burst(4410);
    std::mt19937 random(8);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float& v : burst) {
        v = noise(random);
    }
    // Pads the 0.1 s of noise with silence up to 3 s, so that whatever sounds after frame 4410
    // comes from the reverb.
    burst.resize(static_cast<size_t>(rate * 3), 0.0f);
    std::vector<double> tails(OvSpatialMixer::kRoomTypeCount);
    for (uint32_t room = 0; room < OvSpatialMixer::kRoomTypeCount; ++room) {
        ASSERT_NE(OvSpatialMixer::roomPreset(room), nullptr);
        OvSpatialMixer mixer;
        ASSERT_TRUE(mixer.setReverbRoomType(room));
        mixer.setReverbBlend(100.0f);
        mixer.prepare(rate, 512);
        const Stereo out = render(mixer, burst, static_cast<uint32_t>(rate * 3));
        for (size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << room;
            // A loose ceiling for an input within ±1. It catches feedback that builds up, and does
            // not pin a loudness.
            ASSERT_LT(std::fabs(out.left[i]), 4.0f) << room;
            ASSERT_LT(std::fabs(out.right[i]), 4.0f) << room;
        }
        // Energy that is still ringing 0.5 s after the burst ended.
        tails[room] = power(out.left, 4410 + 22050, 4410 + 26460) + power(out.right, 4410 + 22050, 4410 + 26460);
        EXPECT_GT(tails[room], 0.0) << room;
    }
    // The tails are mean powers over the same 0.1 s window, so a factor of ten means 10 dB.
    EXPECT_GT(tails[8], 10 * tails[0]);  // cathedral against small room
    EXPECT_GT(tails[4], tails[1]);       // large hall against medium room

    OvSpatialMixer mixer;
    EXPECT_EQ(OvSpatialMixer::roomPreset(OvSpatialMixer::kRoomTypeCount), nullptr);
    EXPECT_TRUE(mixer.setReverbRoomType(3));
    // Valid indices end at kRoomTypeCount - 1. A refused index must leave the earlier choice, 3,
    // in place.
    EXPECT_FALSE(mixer.setReverbRoomType(OvSpatialMixer::kRoomTypeCount));
    EXPECT_EQ(mixer.reverbRoomType(), 3u);
}

TEST(OvSpatialMixerTest, BlendAndGlobalReverbGainSplitDryAndWet) {
    const std::vector<float> input = sine(300, 44100, 30000);
    auto leftPower = [&](float blend, float reverbDb, bool internalReverb) {
        OvSpatialMixer mixer;
        mixer.setReverbBlend(blend);
        mixer.setGlobalReverbGain(reverbDb);
        mixer.setUsesInternalReverb(internalReverb);
        mixer.prepare(44100, 512);
        const Stereo out = render(mixer, input, 29000);
        return power(out.left, 10000, 29000);
    };
    const double dry = leftPower(0.0f, 0.0f, true);
    // -120 dB is a factor of 1e-6 in amplitude and 1e-12 in power, which is where the tolerance
    // comes from.
    EXPECT_NEAR(leftPower(100.0f, -120.0f, true) / dry, 0.0, 1e-12);  // all wet, wet muted
    // The blend acts linearly on amplitude, so 50 leaves 0.5 of the dry signal and 0.5 * 0.5 =
    // 0.25 of its power.
    EXPECT_NEAR(leftPower(50.0f, -120.0f, true) / dry, 0.25, 1e-3);   // half the dry amplitude
    EXPECT_GT(leftPower(100.0f, 0.0f, true), 0.0);
    EXPECT_NEAR(leftPower(100.0f, 0.0f, false) / dry, 1.0, 1e-6);     // no reverb: dry only
}
