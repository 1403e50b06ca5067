// Costs of the output graph's sound-processing stages: the parametric equaliser, the surround stage
// and one spectrum computation. Frame counts are reported so "ns per frame" reads directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/graph/OvParametricEqualizer.h"
#include "engine/graph/OvSpatialMixer.h"
#include "engine/graph/SpectrumAnalyzer.h"

namespace {

constexpr uint32_t kBlockFrames = 4096;

std::vector<std::vector<float>> noiseBlock(uint32_t channels) {
    std::vector<std::vector<float>> block(channels, std::vector<float>(kBlockFrames));
    uint32_t seed = 1;
    for (auto& channel : block) {
        for (float& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int32_t>(seed)) / 4.0e9f;
        }
    }
    return block;
}

// Ten bands of an octave graphic preset, all active.
void BM_EqualizerTenBandsStereo(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    std::vector<OvEqualizerBand> bands;
    for (int b = 0; b < 10; ++b) {
        bands.push_back({0, 31.25f * static_cast<float>(1 << b), (b % 2 ? 4.0f : -3.0f), 1.0f});
    }
    OvParametricEqualizer eq;
    eq.setParameters(bands, -2.0f);
    eq.prepare(rate, 2, kBlockFrames);
    auto block = noiseBlock(2);
    float* channels[2] = {block[0].data(), block[1].data()};
    for (auto _ : state) {
        eq.process(channels, 2, kBlockFrames);
        benchmark::DoNotOptimize(block[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBlockFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EqualizerTenBandsStereo)->Arg(44100)->Arg(192000)->Arg(384000);

// The surround stage with a hall reverb, distance diffusion and varispeed at 1.0: mono in, stereo out.
void BM_SurroundStage(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    OvSpatialMixer mixer;
    mixer.setReverbRoomType(4);
    mixer.setReverbBlend(30.0f);
    mixer.setGlobalReverbGain(-2.0f);
    mixer.setAzimuth(20.0f);
    mixer.setRenderingFlags(OvSpatialMixer::kRenderingFlagDistanceDiffusion);
    mixer.setOcclusionAttenuation(-3.0f);
    mixer.prepare(rate, kBlockFrames);
    auto input = noiseBlock(1);
    auto output = noiseBlock(2);
    float* channels[2] = {output[0].data(), output[1].data()};
    for (auto _ : state) {
        const uint32_t needed = mixer.inputFramesFor(kBlockFrames);
        mixer.process(input[0].data(), std::min<uint32_t>(needed, kBlockFrames), channels, kBlockFrames);
        benchmark::DoNotOptimize(output[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBlockFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SurroundStage)->Arg(44100)->Arg(192000);

// One spectrum as the engine's background thread asks for it every 150 ms (S = 16384).
void BM_SpectrumCompute(benchmark::State& state) {
    SpectrumAnalyzer analyzer(16384);
    auto block = noiseBlock(2);
    const float* channels[2] = {block[0].data(), block[1].data()};
    for (uint32_t pushed = 0; pushed < analyzer.historySize(); pushed += kBlockFrames) {
        analyzer.push(channels, kBlockFrames, 2);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.compute());
    }
}
BENCHMARK(BM_SpectrumCompute)->Unit(benchmark::kMicrosecond);

// Pushing one 4096-frame stereo block into the history, as the render thread does.
void BM_SpectrumPush(benchmark::State& state) {
    SpectrumAnalyzer analyzer(16384);
    auto block = noiseBlock(2);
    const float* channels[2] = {block[0].data(), block[1].data()};
    for (auto _ : state) {
        analyzer.push(channels, kBlockFrames, 2);
    }
    state.SetItemsProcessed(state.iterations() * kBlockFrames);
}
BENCHMARK(BM_SpectrumPush);

}  // namespace

BENCHMARK_MAIN();
