// Render CPU of the engine's output graph per second of audio: pass-through, 44.1 kHz → 96 kHz
// and 192 kHz → 48 kHz (libsoxr, very high quality), side by side with the sox tool doing the
// same conversion of the same signal (very high quality "rate -v"; its time includes starting the
// process and reading the file). The counter "x_realtime" is seconds of audio per second of CPU
// (graph) or of wall time (sox).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graph/OvAudioMixer.h"

namespace {

// A graph input over a looping stereo signal held in memory.
struct MemorySource {
  std::vector<float> left, right;
  size_t position = 0;
  static int32_t proc(void* refCon, uint32_t frames, OvAudioBufferList* list) {
    auto* s = static_cast<MemorySource*>(refCon);
    auto* l = static_cast<float*>(list->mBuffers[0].mData);
    auto* r = static_cast<float*>(list->mBuffers[1].mData);
    for (uint32_t i = 0; i < frames; ++i) {
      l[i] = s->left[s->position];
      r[i] = s->right[s->position];
      if (++s->position == s->left.size()) s->position = 0;
    }
    return 0;
  }
};

MemorySource makeSource(double rateHz, double seconds) {
  MemorySource s;
  const size_t frames = size_t(rateHz * seconds);
  s.left.resize(frames);
  s.right.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    s.left[i] = float(0.5 * std::sin(2 * M_PI * 997.0 * double(i) / rateHz));
    s.right[i] = float(0.5 * std::sin(2 * M_PI * 1503.0 * double(i) / rateHz));
  }
  return s;
}

OvStreamDescription planar(double rate, uint32_t channels) {
  OvStreamDescription d;
  OvMakeFloatPlanarDescription(&d, rate, channels);
  return d;
}

void BM_GraphRender(benchmark::State& state) {
  const double inRate = double(state.range(0)), outRate = double(state.range(1));
  MemorySource source = makeSource(inRate, 2.0);
  OvAudioMixer mixer;
  mixer.setOfflineEnabled(true);
  if (mixer.rebuildGraph({&MemorySource::proc, &source}, {}, OvAudioMixerModeMultichannel, planar(inRate, 2),
                         planar(outRate, 2)) != 0) {
    state.SkipWithError("graph build failed");
    return;
  }
  constexpr uint32_t kBlock = 1024;
  std::vector<float> l(kBlock), r(kBlock);
  OvAudioBufferListPtr list = OvAllocateAudioBufferList(2);
  const uint32_t blocksPerSecond = uint32_t(outRate / kBlock);
  for (auto _ : state) {
    for (uint32_t b = 0; b < blocksPerSecond; ++b) {
      list->mBuffers[0] = {1, kBlock * 4, l.data()};
      list->mBuffers[1] = {1, kBlock * 4, r.data()};
      mixer.outputUnit()->render(kBlock, list.get());
    }
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * blocksPerSecond * kBlock / outRate,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GraphRender)->Args({44100, 44100})->Args({44100, 96000})->Args({192000, 48000})->Unit(benchmark::kMillisecond);

// The same signal converted by the sox tool, ten seconds per run.
void BM_Sox(benchmark::State& state) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) {
    state.SkipWithError("sox not installed");
    return;
  }
  const double inRate = double(state.range(0)), outRate = double(state.range(1));
  constexpr double kSeconds = 10.0;
  const MemorySource source = makeSource(inRate, kSeconds);
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / ("orvalo-render-bench-" + std::to_string(int(inRate)) + ".f32");
  {
    std::ofstream out(input, std::ios::binary);
    for (size_t i = 0; i < source.left.size(); ++i) {
      out.write(reinterpret_cast<const char*>(&source.left[i]), 4);
      out.write(reinterpret_cast<const char*>(&source.right[i]), 4);
    }
  }
  std::string command = "sox -t f32 -r " + std::to_string(int(inRate)) + " -c 2 '" + input.string() +
                        "' -t f32 /dev/null";
  if (inRate != outRate) command += " rate -v " + std::to_string(int(outRate));
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
  std::filesystem::remove(input);
}
BENCHMARK(BM_Sox)->Args({44100, 44100})->Args({44100, 96000})->Args({192000, 48000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
