/*
 * Checks a spectrum analyser that keeps a history of pushed samples and turns it into one level
 * per frequency bin. Tests push planar channels, call compute, and read the bins through a helper
 * that returns a copy. Most expected levels follow from simple signals: sines that sit exactly on
 * a bin, constants that show up at DC, and silence, which reads minus infinity. The last test
 * pushes and computes on two threads at once.
 */
#include "engine/graph/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Pushes the same samples on every channel.
void pushMono(SpectrumAnalyzer& analyzer, const std::vector<float>& samples, uint32_t channels = 2) {
    // Every channel points at the same samples, so averaging the channels gives back the original
    // signal.
    std::vector<const float*> pointers(channels, samples.data());
    analyzer.push(pointers.data(), static_cast<uint32_t>(samples.size()), channels);
}

std::vector<float> binSine(uint32_t bin, uint32_t fftSize, size_t frames, float amplitude) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) {
        // The frequency is a whole number of periods per transform, so the energy sits on one bin
        // and only the window spreads it.
        v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * bin * static_cast<double>(i) / fftSize));
    }
    return v;
}

std::vector<float> computed(SpectrumAnalyzer& analyzer) {
    EXPECT_TRUE(analyzer.compute());
    uint32_t count = 0;
    const float* bins = analyzer.bins(count);
    // Copies the levels out of the analyser's own storage, so a later compute cannot change a
    // result that a test still holds.
    return std::vector<float>(bins, bins + count);
}

}  // namespace

TEST(SpectrumAnalyzerTest, SizesFollowTheRequestedSize) {
    struct Case {
        uint32_t size, fft, log2, history, bins;
    };
    // The history is twice the requested size, and the transform is the largest power of two that
    // fits into it. A size of 1000 gives 2000 samples of history, a transform of 1024 and 1024 / 2
    // + 1 = 513 bins.
    for (const Case& c : {Case{16384, 32768, 15, 32768, 16385}, Case{1000, 1024, 10, 2000, 513},
                          Case{1024, 2048, 11, 2048, 1025}, Case{1, 2, 1, 2, 2}}) {
        SpectrumAnalyzer analyzer(c.size);
        EXPECT_EQ(analyzer.fftSize(), c.fft) << c.size;
        EXPECT_EQ(analyzer.log2FftSize(), c.log2) << c.size;
        EXPECT_EQ(analyzer.historySize(), c.history) << c.size;
        EXPECT_EQ(analyzer.binCount(), c.bins) << c.size;
    }
    EXPECT_THROW(SpectrumAnalyzer(0), std::invalid_argument);
}

TEST(SpectrumAnalyzerTest, SilenceAndResetGiveMinusInfinityEverywhere) {
    SpectrumAnalyzer analyzer(1024);
    for (float level : computed(analyzer)) {
        ASSERT_EQ(level, -std::numeric_limits<float>::infinity());
    }
    pushMono(analyzer, binSine(10, analyzer.fftSize(), analyzer.historySize(), 1.0f));
    // Proves that the tone had registered, so the silence after reset is not just the starting
    // state.
    EXPECT_GT(computed(analyzer)[10], -1.0f);
    analyzer.reset();
    for (float level : computed(analyzer)) {
        ASSERT_EQ(level, -std::numeric_limits<float>::infinity());
    }
}

TEST(SpectrumAnalyzerTest, FullScaleSineOnABinPeaksThereAtThePinnedLevel) {
    // Regression levels: 0 at the centre bin of a full-scale sine, half the magnitude (10·ln 0.5) in
    // the two neighbours (Hann main lobe), and 10·ln 0.5 at the centre for half scale.
    const float halfMagnitude = static_cast<float>(10.0 * std::log(0.5));
    // With 16384 the transform spans the whole history, while with 1000 it covers 1024 of 2000
    // samples. The levels must be the same in both cases.
    for (uint32_t size : {16384u, 1000u}) {
        for (uint32_t bin : {37u, 200u}) {
            SpectrumAnalyzer analyzer(size);
            pushMono(analyzer, binSine(bin, analyzer.fftSize(), analyzer.historySize(), 1.0f));
            const std::vector<float> levels = computed(analyzer);
            const auto peak = std::max_element(levels.begin(), levels.end()) - levels.begin();
            EXPECT_EQ(peak, bin) << size;
            EXPECT_NEAR(levels[bin], 0.0f, 1e-3f) << size;
            EXPECT_NEAR(levels[bin - 1], halfMagnitude, 1e-3f) << size;
            EXPECT_NEAR(levels[bin + 1], halfMagnitude, 1e-3f) << size;
            EXPECT_LT(levels[bin + 5], -60.0f) << size;

            SpectrumAnalyzer quieter(size);
            pushMono(quieter, binSine(bin, quieter.fftSize(), quieter.historySize(), 0.5f));
            EXPECT_NEAR(computed(quieter)[bin], halfMagnitude, 1e-3f) << size;
        }
    }
}

TEST(SpectrumAnalyzerTest, PushAveragesTheChannelsAndClips) {
    // A constant history c reads 10·ln(2c) in the DC bin, so the DC level shows what was pushed.
    struct Case {
        float left, right;
        float dcLevel;
    };
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    // The sides 0.5 and 0 average to 0.25, which reads 10 * ln(2 * 0.25) = -6.93. Inputs of 2 and
    // -3 are clipped to magnitude 1 and read 10 * ln 2 = 6.93, while 1 and -1 cancel to silence.
    for (const Case& c : {Case{1.0f, -1.0f, minusInfinity}, Case{2.0f, 2.0f, static_cast<float>(10 * std::log(2.0))},
                          Case{0.5f, 0.0f, static_cast<float>(10 * std::log(0.5))},
                          Case{-3.0f, -3.0f, static_cast<float>(10 * std::log(2.0))}}) {
        SpectrumAnalyzer analyzer(512);
        const std::vector<float> left(analyzer.historySize(), c.left), right(analyzer.historySize(), c.right);
        const float* channels[2] = {left.data(), right.data()};
        analyzer.push(channels, analyzer.historySize(), 2);
        const float dc = computed(analyzer)[0];
        // Infinity needs an equality check, because the difference of two infinities is not a
        // number and would fail a tolerance.
        if (std::isinf(c.dcLevel)) {
            EXPECT_EQ(dc, c.dcLevel) << c.left << " " << c.right;
        } else {
            EXPECT_NEAR(dc, c.dcLevel, 1e-3f) << c.left << " " << c.right;
        }
    }
}

TEST(SpectrumAnalyzerTest, PushingMoreThanTheHistoryKeepsTheFirstFrames) {
    SpectrumAnalyzer analyzer(1024);
    std::vector<float> block = binSine(64, analyzer.fftSize(), analyzer.historySize(), 1.0f);
    block.resize(3 * analyzer.historySize(), 0.0f);  // silence after the first H frames
    pushMono(analyzer, block, 1);
    // Had the last frames been kept instead, the history would hold only silence and this bin
    // would read minus infinity.
    EXPECT_NEAR(computed(analyzer)[64], 0.0f, 1e-3f);

    // Small pushes roll the history: after H more silent frames the sine is gone.
    const std::vector<float> silence(100, 0.0f);
    // The history is 2048 frames long, so the loop makes 21 pushes, 2100 frames in all, enough to
    // replace every sample.
    for (uint32_t pushed = 0; pushed < analyzer.historySize(); pushed += 100) {
        pushMono(analyzer, silence);
    }
    EXPECT_EQ(computed(analyzer)[64], -std::numeric_limits<float>::infinity());
}

TEST(SpectrumAnalyzerTest, ComputeWhilePushingOnAnotherThread) {
    SpectrumAnalyzer analyzer(4096);
    std::atomic<bool> stop{false};
    std::thread render([&] {
        // A block of 512 frames holds 100 * 512 / 8192 = 6.25 periods, so repeating it makes the
        // phase jump at each join. The exact levels are therefore not predictable, and only their
        // bounds are checked.
        const std::vector<float> block = binSine(100, analyzer.fftSize(), 512, 1.0f);
        while (!stop.load()) {
            pushMono(analyzer, block);
        }
    });
    for (int i = 0; i < 50; ++i) {
        for (float level : computed(analyzer)) {
            // Minus infinity is allowed here, since a compute may run before the other thread has
            // pushed anything.
            ASSERT_FALSE(std::isnan(level));
            ASSERT_LE(level, static_cast<float>(10 * std::log(2.0)) + 1e-3f);  // the ceiling of a clipped history
        }
    }
    // Must come before join, because the pushing thread loops until it sees the flag.
    stop = true;
    render.join();
}
