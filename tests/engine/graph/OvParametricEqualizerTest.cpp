/*
 * Compares the equalizer's output with sox, with the analytic peaking curve and with untouched
 * copies of the input. Signals are planar and are filtered in place, block by block, so a test
 * that needs the input afterwards keeps a copy. Parameters set before prepare() apply from the
 * first sample, while later changes glide in and must leave no step in the waveform. The last test
 * changes parameters on one thread while another renders.
 */
#include "engine/graph/OvParametricEqualizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using Planar = std::vector<std::vector<float>>;

// Noise plus a few sines, kept well below full scale so no stage clips.
Planar testSignal(uint32_t channels, uint32_t frames, double rate, uint32_t seed) {
    // The fixed seed makes the signal repeatable. One generator runs on through the channels, so
    // their noise differs.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    Planar signal(channels, std::vector<float>(frames));
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = i / rate;
            // Adding c shifts the 997 Hz tone by one radian per channel, so swapped channels would
            // show. The peak stays within 0.1 + 0.1 + 0.05 = 0.25.
            signal[c][i] = noise(random) + static_cast<float>(0.1 * std::sin(2 * M_PI * 997.0 * t + c) +
                                                              0.05 * std::sin(2 * M_PI * 63.0 * t));
        }
    }
    return signal;
}

// Runs the equaliser over the signal in blocks of blockFrames.
void run(OvParametricEqualizer& eq, Planar& signal, uint32_t blockFrames) {
    // Needs at least one channel, equal channel lengths and a nonzero blockFrames, since a zero
    // step would never end the loop.
    const uint32_t frames = static_cast<uint32_t>(signal[0].size());
    std::vector<float*> pointers(signal.size());
    for (uint32_t start = 0; start < frames; start += blockFrames) {
        // The last block may be short: 22050 frames in blocks of 1000 end with one of 50.
        const uint32_t count = std::min(blockFrames, frames - start);
        for (size_t c = 0; c < signal.size(); ++c) {
            pointers[c] = signal[c].data() + start;
        }
        eq.process(pointers.data(), static_cast<uint32_t>(signal.size()), count);
    }
}

double maxDifference(const Planar& a, const Planar& b) {
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c) {
        for (size_t i = 0; i < a[c].size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
        }
    }
    return worst;
}

double dbfs(double value) {
    // The floor turns a difference of exactly zero into -600 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(value, 1e-30));
}

// Filters the signal with `sox ... equalizer f BWo G ...` through raw 32-bit float files.
Planar soxEqualize(const Planar& input, double rate, const std::vector<OvEqualizerBand>& bands) {
    const auto folder = testsupport::makeTempDir("sox");
    const auto inPath = folder / "in.f32";
    const auto outPath = folder / "out.f32";
    const size_t channels = input.size(), frames = input[0].size();
    {
        std::vector<float> interleaved(channels * frames);
        // Raw audio is stored frame by frame, so with two channels, frame 3 of channel 1 lands at
        // index 7.
        for (size_t i = 0; i < frames; ++i) {
            for (size_t c = 0; c < channels; ++c) {
                interleaved[i * channels + c] = input[c][i];
            }
        }
        // The stream closes at the end of this block, which flushes the data to the file before
        // sox opens it.
        std::ofstream out(inPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(interleaved.data()), interleaved.size() * sizeof(float));
    }
    // Raw files have no header, so the same format has to be spelled out for input and output.
    const std::string format = "-t raw -e floating-point -b 32 -r " + std::to_string(static_cast<long>(rate)) +
                               " -c " + std::to_string(channels);
    // -D turns off dither, whose added noise would otherwise count as a difference.
    std::string command = "sox -D -V1 " + format + " '" + inPath.string() + "' " + format + " '" + outPath.string() +
                          "'";
    // Each band becomes one more effect in the chain, in order. The bypass field isn't consulted,
    // so callers should pass active bands only. Nine significant digits carry a float through text
    // without loss.
    for (const OvEqualizerBand& band : bands) {
        char effect[128];
        std::snprintf(effect, sizeof effect, " equalizer %.9g %.9go %.9g", band.frequency, band.bandwidth,
                      band.gain);
        command += effect;
    }
    // An EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(outPath, std::ios::binary);
    std::vector<float> interleaved(channels * frames);
    in.read(reinterpret_cast<char*>(interleaved.data()), interleaved.size() * sizeof(float));
    // A short file would leave zeros at the end of the buffer, so the byte count is checked too.
    EXPECT_EQ(static_cast<size_t>(in.gcount()), interleaved.size() * sizeof(float));
    Planar output(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            output[c][i] = interleaved[i * channels + c];
        }
    }
    return output;
}

// Ten active bands an octave apart, with mixed boosts and cuts whose skirts overlap. The highest
// centre, 16000 Hz, still lies below half of the 44100 Hz rate.
const std::vector<OvEqualizerBand> kTenBands = {
    {0, 31.25f, 6.0f, 1.0f},   {0, 62.5f, -4.0f, 2.0f},  {0, 125.0f, 3.0f, 1.5f},  {0, 250.0f, -12.0f, 0.5f},
    {0, 500.0f, 12.0f, 1.0f},  {0, 1000.0f, -6.0f, 2.0f}, {0, 2000.0f, 9.0f, 0.7f}, {0, 4000.0f, -3.0f, 1.0f},
    {0, 8000.0f, 5.5f, 1.2f},  {0, 16000.0f, -9.0f, 0.9f}};

// |H(e^jw)| in dB of the cookbook peaking filter with the bandwidth given in octaves.
double peakingResponseDb(double f0, double gainDb, double octaves, double rate, double f) {
    const double w0 = 2 * M_PI * f0 / rate;
    // A is the square root of the linear gain. At the centre the response is A * A, so 12 dB gives
    // A of about 1.995 and a gain of about 3.98.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
    // z1 is a delay of one sample evaluated at frequency f. The usual division by the leading
    // denominator coefficient is left out because it cancels in the ratio.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (1.0 + alpha * A - 2 * std::cos(w0) * z1 + (1.0 - alpha * A) * z2) /
                                   (1.0 + alpha / A - 2 * std::cos(w0) * z1 + (1.0 - alpha / A) * z2);
    return 20 * std::log10(std::abs(h));
}

}  // namespace

TEST(OvParametricEqualizerTest, MatchesSoxEqualizerForOneAndTenBands) {
    if (!testsupport::haveProgram("sox")) {
        GTEST_SKIP() << "sox not installed";
    }
    struct Case {
        double rate;
        std::vector<OvEqualizerBand> bands;
        float globalGainDb;
    };
    const std::vector<Case> cases = {
        {44100, {{0, 1000.0f, 6.0f, 1.0f}}, 0.0f},
        {44100, kTenBands, 0.0f},
        {192000, kTenBands, 0.0f},
        {48000, {{0, 3000.0f, -12.0f, 0.5f}}, 0.0f},
    };
    for (const Case& c : cases) {
        Planar signal = testSignal(2, static_cast<uint32_t>(c.rate / 2), c.rate, 7);
        // The reference has to be made first, because run() overwrites the signal.
        const Planar reference = soxEqualize(signal, c.rate, c.bands);
        OvParametricEqualizer eq;
        ASSERT_TRUE(eq.setParameters(c.bands, c.globalGainDb));
        eq.prepare(c.rate, 2, 4096);
        run(eq, signal, 1000);
        // -100 dB allows a largest sample difference of 1e-5.
        EXPECT_LT(dbfs(maxDifference(signal, reference)), -100.0)
            << c.bands.size() << " bands at " << c.rate << " Hz";
    }
}

TEST(OvParametricEqualizerTest, MagnitudeResponseFollowsTheAnalyticCurve) {
    const double rate = 48000;
    const uint32_t window = 8192;  // test tones sit on multiples of rate / window
    struct Case {
        float frequency, gainDb, octaves;
    };
    for (const Case& band : {Case{1000, 12, 1}, Case{1000, -12, 1}, Case{250, 6, 0.5f}, Case{6000, -9, 2},
                             Case{12000, 12, 0.5f}}) {
        for (uint32_t bin : {11u, 40u, 120u, 171u, 400u, 1024u, 2048u, 3000u}) {
            // Each tone completes a whole number of cycles in the window: bin 171 is about 1001.95
            // Hz and fits 171 times. The sums below then need no window function.
            const double f = bin * rate / window;
            OvParametricEqualizer eq;
            const OvEqualizerBand settings{0, band.frequency, band.gainDb, band.octaves};
            ASSERT_TRUE(eq.setParameters({&settings, 1}, 0.0f));
            eq.prepare(rate, 1, 4096);
            // The first 24576 frames, about half a second, are left out of the measurement so that
            // the filter's starting transient has died away.
            const uint32_t settle = 3 * window;
            Planar tone(1, std::vector<float>(settle + window));
            for (uint32_t i = 0; i < tone[0].size(); ++i) {
                tone[0][i] = static_cast<float>(0.25 * std::sin(2 * M_PI * f * i / rate));
            }
            run(eq, tone, 512);
            double re = 0, im = 0;
            for (uint32_t i = settle; i < settle + window; ++i) {
                re += tone[0][i] * std::sin(2 * M_PI * f * i / rate);
                im += tone[0][i] * std::cos(2 * M_PI * f * i / rate);
            }
            // Over whole cycles sine squared sums to window / 2, hence the factor 2 / window.
            // Combining both sums with hypot removes the filter's phase shift, and dividing by
            // 0.25 removes the tone's own level.
            const double measuredDb = 20 * std::log10(2 * std::hypot(re, im) / window / 0.25);
            EXPECT_NEAR(measuredDb, peakingResponseDb(band.frequency, band.gainDb, band.octaves, rate, f), 0.05)
                << band.frequency << " Hz band, " << band.gainDb << " dB, tone " << f << " Hz";
        }
    }
    // The curve itself: the full band gain at the centre, none far away.
    EXPECT_NEAR(peakingResponseDb(1000, 12, 1, rate, 1000), 12.0, 1e-9);
    EXPECT_NEAR(peakingResponseDb(1000, 12, 1, rate, 20), 0.0, 0.05);
}

TEST(OvParametricEqualizerTest, InactiveBandsAndUnityGainAreBitTransparent) {
    struct Case {
        const char* what;
        std::vector<OvEqualizerBand> bands;
        float globalGainDb;
    };
    // Each row must lead to no processing at all. A band with a NaN or infinite value is left out,
    // unlike one with finite values out of range, which is clamped and still filters.
    const std::vector<Case> cases = {
        {"no bands", {}, 0.0f},
        {"bypassed bands", {{1, 1000.0f, 12.0f, 1.0f}, {1, 100.0f, -6.0f, 2.0f}}, 0.0f},
        {"0 dB bands", {{0, 1000.0f, 0.0f, 1.0f}}, 0.0f},
        {"unusable values", {{0, NAN, 6.0f, 1.0f}, {0, 1000.0f, INFINITY, 1.0f}}, 0.0f},
    };
    for (const Case& c : cases) {
        const Planar original = testSignal(2, 10000, 44100, 3);
        Planar signal = original;
        OvParametricEqualizer eq;
        ASSERT_TRUE(eq.setParameters(c.bands, c.globalGainDb));
        eq.prepare(44100, 2, 4096);
        run(eq, signal, 333);
        // Compares for equality, since even a filter with unity response could change the last
        // bits by rounding.
        EXPECT_EQ(signal, original) << c.what;
    }
}

TEST(OvParametricEqualizerTest, GlobalGainScalesTheOutput) {
    const Planar original = testSignal(2, 4000, 44100, 5);
    Planar signal = original;
    OvParametricEqualizer eq;
    eq.setGlobalGain(-6.0f);
    eq.prepare(44100, 2, 4096);
    run(eq, signal, 4000);
    // -6 dB is a factor of about 0.501. It must already hold at the first sample, as the gain was
    // set before prepare().
    const double factor = std::pow(10.0, -6.0 / 20.0);
    for (size_t i = 0; i < original[0].size(); ++i) {
        ASSERT_NEAR(signal[1][i], original[1][i] * factor, 1e-7);
    }
}

TEST(OvParametricEqualizerTest, ChangesGlideWithoutClicksAndSettleOnTheNewCurve) {
    const double rate = 44100;
    const uint32_t frames = static_cast<uint32_t>(rate);
    // Frame 9984, about 0.23 s in, when the first setting has settled. It must stay a multiple of
    // 256, or the block loop below would never meet it and the change would not happen.
    const uint32_t change = 39 * 256;  // a block start
    Planar signal(1, std::vector<float>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
        signal[0][i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 100.0 * i / rate));
    }
    const Planar input = signal;
    // Despite its name this band cuts by 12 dB, so switching to boosted swings the gain at its
    // centre by 24 dB.
    const OvEqualizerBand flat{0, 120.0f, -12.0f, 1.0f};
    const OvEqualizerBand boosted{0, 120.0f, 12.0f, 1.0f};

    // A filter whose coefficients jump at the change, to show what the check below catches.
    auto abrupt = [&] {
        std::vector<float> out(frames);
        // The sample history runs on across the change while the coefficients switch at once,
        // which is what produces the step.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const OvEqualizerBand& b = i < change ? flat : boosted;
            const double w0 = 2 * M_PI * b.frequency / rate, A = std::pow(10.0, b.gain / 40.0);
            const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * b.bandwidth * w0 / std::sin(w0));
            const double a0 = 1 + alpha / A;
            const double y = ((1 + alpha * A) * input[0][i] - 2 * std::cos(w0) * x1 + (1 - alpha * A) * x2 +
                              2 * std::cos(w0) * y1 - (1 - alpha / A) * y2) / a0;
            x2 = x1, x1 = input[0][i], y2 = y1, y1 = y;
            out[i] = static_cast<float>(y);
        }
        return out;
    }();
    // A fourth difference all but removes a slow tone, while a step in the output shows up at full size.
    auto worstFourthDifference = [&](const std::vector<float>& out) {
        double worst = 0;
        // The window opens shortly before the change. Each difference reads two samples to either
        // side, so both ends have to stay clear of the buffer's limits.
        for (uint32_t i = change - 10; i < change + 5000; ++i) {
            const double d = static_cast<double>(out[i + 2]) - 4.0 * out[i + 1] + 6.0 * out[i] - 4.0 * out[i - 1] +
                             out[i - 2];
            worst = std::max(worst, std::fabs(d));
        }
        return worst;
    };
    // The fourth difference of a sine with amplitude a peaks at a * (2 sin(pi f / rate))^4. With a
    // = 4 * 0.2 = 0.8, that is about 3.3e-8.
    const double toneLimit = 4 * 0.2 * std::pow(2 * std::sin(M_PI * 100.0 / rate), 4);  // 4 = +12 dB
    // The weights 1, 4, 6, 4 and 1 add up to 16, so rounding errors on samples of up to 0.8 can
    // grow to about 7.6e-7, well above the tone's own share.
    const double floatNoise = 16 * 0.8 * std::ldexp(1.0, -24);  // output rounding to float
    // Shows that the measure can detect a jump before it is used to pass the real equalizer.
    ASSERT_GT(worstFourthDifference(abrupt), 20 * (toneLimit + floatNoise));

    OvParametricEqualizer eq;
    eq.setParameters({&flat, 1}, 0.0f);
    eq.prepare(rate, 1, 512);
    std::vector<float*> pointer(1);
    for (uint32_t start = 0; start < frames; start += 256) {
        if (start == change) {
            eq.setParameters({&boosted, 1}, 0.0f);
        }
        pointer[0] = signal[0].data() + start;
        eq.process(pointer.data(), 1, std::min(256u, frames - start));
    }
    EXPECT_LT(worstFourthDifference(signal[0]), 2 * (toneLimit + floatNoise));

    // Once the glide is over, the output is that of a filter set up with the new values from the start.
    Planar settled = input;
    OvParametricEqualizer fresh;
    fresh.setParameters({&boosted, 1}, 0.0f);
    fresh.prepare(rate, 1, 512);
    run(fresh, settled, 256);
    double worst = 0;
    // The second half starts 12066 frames, about 0.27 s, after the change, which leaves time for
    // the glide and for the filter's memory of the old setting to fade.
    for (uint32_t i = frames / 2; i < frames; ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(signal[0][i]) - settled[0][i]));
    }
    EXPECT_LT(dbfs(worst), -100.0);
}

TEST(OvParametricEqualizerTest, BandsSwitchedOnAndOffMidStreamStayContinuous) {
    const double rate = 48000;
    const uint32_t frames = 48000;
    Planar signal(2, std::vector<float>(frames));
    for (uint32_t i = 0; i < frames; ++i) {
        signal[0][i] = signal[1][i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 80.0 * i / rate));
    }
    OvParametricEqualizer eq;
    eq.prepare(rate, 2, 1024);
    std::vector<float*> pointers(2);
    // Blocks of 480 frames last 10 ms, so the changes come at 100, 400 and 700 ms. The equalizer
    // starts with no bands, so the first change also covers filters appearing in a running stream.
    for (uint32_t start = 0, block = 0; start < frames; start += 480, ++block) {
        if (block == 10) {
            const OvEqualizerBand bands[2] = {{0, 80.0f, 6.0f, 2.0f}, {0, 90.0f, 6.0f, 2.0f}};
            eq.setParameters(bands, 0.0f);
        } else if (block == 40) {
            // Lowering the count must still let the removed band fade out, as dropping its filter
            // at once would cause a step.
            eq.setNumberOfBands(1);  // the second band leaves
        } else if (block == 70) {
            const OvEqualizerBand off{1, 80.0f, 6.0f, 2.0f};
            eq.setBand(0, off);
        }
        pointers = {signal[0].data() + start, signal[1].data() + start};
        eq.process(pointers.data(), 2, 480);
    }
    // The second difference of a sine with amplitude a peaks at a * (2 sin(pi f / rate))^2. Two
    // boosts of 6 dB give at most about 4 * 0.2, so the limit is about 8.8e-5, and the factor 1.2
    // leaves room for the glides.
    const double limit = 4 * 0.2 * std::pow(2 * std::sin(M_PI * 80.0 / rate), 2);
    for (uint32_t i = 1; i + 1 < frames; ++i) {
        ASSERT_LT(std::fabs(static_cast<double>(signal[0][i + 1]) - 2.0 * signal[0][i] + signal[0][i - 1]),
                  1.2 * limit)
            << "at frame " << i;
    }
    // Equal input must give equal output, so both channels have to follow the same glide.
    EXPECT_EQ(signal[0], signal[1]);
    // All bands off again: once the last band has glided out and settled, the tone passes bit for bit.
    for (uint32_t i = frames - 5000; i < frames; ++i) {
        // Uses the same expression as the input, so equality can be exact. The range starts at
        // frame 43000, 9400 frames after the last band was switched off at 33600.
        ASSERT_EQ(signal[0][i], static_cast<float>(0.2 * std::sin(2 * M_PI * 80.0 * i / rate))) << i;
    }
}

TEST(OvParametricEqualizerTest, EveryChannelIsFilteredAloneAndExtraChannelsPassUntouched) {
    const OvEqualizerBand band{0, 500.0f, 9.0f, 1.0f};
    const Planar original = testSignal(4, 6000, 44100, 11);

    // Channel 2 filtered by itself is the reference. The exact match below shows that its
    // neighbours have no influence on it.
    Planar mono(1, original[2]);
    OvParametricEqualizer single;
    single.setParameters({&band, 1}, 0.0f);
    single.prepare(44100, 1, 4096);
    run(single, mono, 700);

    Planar three = original;
    OvParametricEqualizer eq;
    eq.setParameters({&band, 1}, 0.0f);
    eq.prepare(44100, 3, 4096);
    run(eq, three, 700);  // four buffers given, three prepared
    EXPECT_EQ(three[2], mono[0]);
    EXPECT_NE(three[0], original[0]);
    EXPECT_EQ(three[3], original[3]);
}

TEST(OvParametricEqualizerTest, RefusesBandsBeyondItsLimits) {
    OvParametricEqualizer eq;
    EXPECT_FALSE(eq.setNumberOfBands(OvParametricEqualizer::kMaxBands + 1));
    EXPECT_TRUE(eq.setNumberOfBands(2));
    EXPECT_EQ(eq.numberOfBands(), 2u);
    OvEqualizerBand band{0, 100.0f, 3.0f, 1.0f};
    EXPECT_TRUE(eq.setBand(1, band));
    EXPECT_FALSE(eq.setBand(2, band));
    OvEqualizerBand read;
    ASSERT_TRUE(eq.band(1, read));
    EXPECT_EQ(read.frequency, 100.0f);
    ASSERT_TRUE(eq.band(0, read));
    EXPECT_EQ(read.bypass, 1u);  // new bands start off
    // A list that is too long is refused as a whole, and the two existing bands remain.
    std::vector<OvEqualizerBand> tooMany(OvParametricEqualizer::kMaxBands + 1, band);
    EXPECT_FALSE(eq.setParameters(tooMany, 0.0f));
    EXPECT_EQ(eq.numberOfBands(), 2u);

    // Out-of-range values are clamped to a stable filter.
    const OvEqualizerBand wild[2] = {{0, 1e9f, 60.0f, 100.0f}, {0, -5.0f, -200.0f, 0.0f}};
    // Finite values are accepted however far out they are, including a centre far above half the
    // sample rate, a negative one and a zero bandwidth.
    ASSERT_TRUE(eq.setParameters(wild, 100.0f));
    eq.prepare(44100, 2, 4096);
    Planar signal = testSignal(2, 20000, 44100, 1);
    run(eq, signal, 4096);
    for (float v : signal[0]) {
        ASSERT_TRUE(std::isfinite(v));
        // A wide bound, 80 dB above full scale: it catches a filter that runs away, not an inexact
        // one.
        ASSERT_LT(std::fabs(v), 1e4f);
    }
}

TEST(OvParametricEqualizerTest, ParameterChangesWhileRenderingStayFinite) {
    OvParametricEqualizer eq;
    eq.prepare(96000, 2, 512);
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread render([&] {
        Planar signal = testSignal(2, 512, 96000, 2);
        std::vector<float*> pointers = {signal[0].data(), signal[1].data()};
        while (!stop.load()) {
            // Starts from a new copy each time, because process() works in place and repeated
            // filtering of one block would pile up the gain.
            Planar block = signal;
            pointers = {block[0].data(), block[1].data()};
            eq.process(pointers.data(), 2, 512);
            for (float v : block[0]) {
                if (!std::isfinite(v) || std::fabs(v) > 100.0f) {
                    finite = false;
                }
            }
        }
    });
    std::mt19937 random(9);
    std::uniform_real_distribution<float> gain(-12.0f, 12.0f);
    for (int i = 0; i < 2000; ++i) {
        // The count cycles from 1 to 12, so bands come and go while audio runs. On every third
        // round all bands are bypassed, and the centres grow as 40 * (b + 1)^2, up to 5760 Hz.
        std::vector<OvEqualizerBand> bands(1 + i % 12);
        for (size_t b = 0; b < bands.size(); ++b) {
            bands[b] = {static_cast<uint32_t>(i % 3 == 0), 40.0f * (b + 1) * (b + 1), gain(random), 1.0f};
        }
        eq.setParameters(bands, gain(random) / 4);
    }
    // The flag must be set before join(), or the render loop would never end. Joining before the
    // result is read ensures that the last block counts and that eq outlives the thread using it.
    stop = true;
    render.join();
    EXPECT_TRUE(finite.load());
}
