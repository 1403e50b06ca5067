// DSD conversion speed. In process: the DSD converter's PCM path (decimation, and above DSD64
// the integer-ratio resampler, both qualities) and its DoP packing, each whole file read as the
// render thread would, in times real time. Then whole processes side by side in one run:
// `engine-cli decode --f32 [--dsd-quality Q] FILE -o -` against `ffmpeg -i FILE -f f32le -`
// decoding and, above DSD64, resampling to the same 352800 Hz with libsoxr at the same precision
// and passband end as the quality (so both have the same stopband: 138 dB for precision 20,
// 183 dB for precision 28, as measured by the resampler's test), both writing to /dev/null,
// five runs each in turns; medians of wall time in times real time, CPU seconds, and the ratio
// (goal: engine-cli at least 2x faster).
//
// Fixtures: stereo DSF files of a sigma-delta tone at DSD64, DSD128 and DSD256, written into a
// temporary folder at start-up. --processes-only skips the in-process benchmarks.
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/convert/OvDSDAudioConverter.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "platform/Url.h"


namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeconds = 20;
constexpr uint32_t kDSD64 = 2822400;
constexpr uint32_t kReadFrames = 4096;

fs::path fixtureFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvalo-dsd-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void putLE(std::ofstream& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(char(value >> (8 * i)));
}

// A stereo DSF file (bits per sample 1, 4096-byte blocks) of a 1 kHz tone at -6 dB from a
// second-order sigma-delta modulator.
const fs::path& fixture(uint32_t multiple) {
  static std::map<uint32_t, fs::path> made;
  if (auto it = made.find(multiple); it != made.end()) return it->second;
  const uint32_t rate = kDSD64 * multiple;
  const uint64_t bytesPerChannel = uint64_t(rate) / 8 * kSeconds;
  const uint64_t blocks = (bytesPerChannel + 4095) / 4096;
  std::vector<std::vector<uint8_t>> channels(2, std::vector<uint8_t>(blocks * 4096, 0x69));
  for (int c = 0; c < 2; ++c) {
    double i1 = 0, i2 = 0, y = 0;
    const double step = 2 * M_PI * (1000.0 + 10 * c) / rate;
    for (uint64_t k = 0; k < bytesPerChannel; ++k) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; ++b) {
        const double x = 0.5 * std::sin(step * double(k * 8 + b));
        i1 += x - y;
        i2 += i1 - y;
        y = i2 >= 0 ? 1.0 : -1.0;
        byte |= uint8_t(i2 >= 0) << b;  // bits per sample 1: earliest in the least significant bit
      }
      channels[c][k] = byte;
    }
  }
  const fs::path path = fixtureFolder() / ("dsd" + std::to_string(64 * multiple) + ".dsf");
  std::ofstream out(path, std::ios::binary);
  const uint64_t data = blocks * 4096 * 2;
  out.write("DSD ", 4), putLE(out, 28, 8), putLE(out, 92 + data, 8), putLE(out, 0, 8);
  out.write("fmt ", 4), putLE(out, 52, 8), putLE(out, 1, 4), putLE(out, 0, 4), putLE(out, 2, 4), putLE(out, 2, 4);
  putLE(out, rate, 4), putLE(out, 1, 4), putLE(out, bytesPerChannel * 8, 8), putLE(out, 4096, 4), putLE(out, 0, 4);
  out.write("data", 4), putLE(out, 12 + data, 8);
  for (uint64_t b = 0; b < blocks; ++b)
    for (int c = 0; c < 2; ++c) out.write(reinterpret_cast<const char*>(channels[c].data() + b * 4096), 4096);
  return made.emplace(multiple, path).first->second;
}

// Reads the whole file through the converter in the given mode; returns the frames read.
uint64_t readWhole(const fs::path& path, OvDSDMode mode, OvDSDQualityMode quality) {
  OvDSDAudioConverter converter;
  if (converter.open(platform::Url::fileUrl(path)) != 0) return 0;
  converter.setDSDMode(mode);
  converter.setDSDQualityMode(quality);
  converter.setOutputFormat({});
  converter.start();
  std::vector<std::vector<uint8_t>> planes(2, std::vector<uint8_t>(kReadFrames * 6));
  auto list = OvAllocateAudioBufferList(2);
  uint64_t total = 0;
  for (;;) {
    uint32_t ready = 65536;
    if (!converter.waitUntilReadable(ready, std::chrono::seconds(10))) break;
    if (ready == 0) ready = kReadFrames;
    bool done = false;
    while (ready > 0 && !done) {
      list->mNumberBuffers = mode == OvDSDModeDoP ? 1 : 2;
      for (int c = 0; c < 2; ++c) list->mBuffers[c] = {mode == OvDSDModeDoP ? 2u : 1u, kReadFrames * 6, planes[c].data()};
      uint32_t endOfFile = 0;
      const uint32_t got = converter.read(list.get(), std::min(ready, kReadFrames), &endOfFile);
      total += got;
      ready -= std::min(ready, got);
      done = endOfFile || got == 0;
    }
    if (done) break;
  }
  converter.close();
  return total;
}

// Items: seconds of audio, so items per second is times real time.
void BM_DsdToPcm(benchmark::State& state) {
  const fs::path& path = fixture(uint32_t(state.range(0)));
  const auto quality = OvDSDQualityMode(state.range(1));
  uint64_t frames = 0;
  for (auto _ : state) frames = readWhole(path, OvDSDModePCM, quality);
  if (frames < uint64_t(352800) * kSeconds * 99 / 100) state.SkipWithError("short output");
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}

void BM_DoPPacking(benchmark::State& state) {
  const uint32_t multiple = uint32_t(state.range(0));
  const fs::path& path = fixture(multiple);
  uint64_t frames = 0;
  for (auto _ : state) frames = readWhole(path, OvDSDModeDoP, OvDSDQualityModeNormal);
  if (frames < uint64_t(kDSD64 * multiple / 16) * kSeconds * 99 / 100) state.SkipWithError("short output");
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
  // DSD bytes of both channels.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDSD64 / 8) * multiple * kSeconds * 2);
}

BENCHMARK(BM_DsdToPcm)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"dsd64x", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DoPPacking)->Arg(1)->Arg(2)->Arg(4)->ArgName("dsd64x")->Unit(benchmark::kMillisecond)->UseRealTime();

using benchsupport::ChildRun;
using benchsupport::median;
using benchsupport::runChild;

void compareProcesses() {
  constexpr int kRuns = 5;
  // A shared machine: the load beside the figures says how far to trust them.
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("Load average before the runs: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  for (uint32_t multiple : {1u, 2u, 4u}) {
    const std::string file = fixture(multiple).string();
    for (int quality : {0, 1}) {
      const char* precision = quality ? "28" : "20";
      std::vector<std::string> ffmpeg = {"ffmpeg", "-v", "error", "-nostdin", "-i", file};
      if (multiple > 1) {
        ffmpeg.push_back("-af");
        ffmpeg.push_back(std::string("aresample=352800:resampler=soxr:precision=") + precision + ":cutoff=0.98");
      }
      for (const char* tail : {"-f", "f32le", "-"}) ffmpeg.push_back(tail);
      const std::vector<std::string> engine = {ORVALO_ENGINE_CLI, "decode", "--f32", "--dsd-quality",
                                               std::to_string(quality), file, "-o", "-"};
      std::vector<double> engineWall, engineCpu, ffmpegWall, ffmpegCpu;
      bool failed = false;
      for (int i = 0; i < kRuns && !failed; ++i) {
        const ChildRun e = runChild(engine), f = runChild(ffmpeg);
        failed = e.wall < 0 || f.wall < 0;
        engineWall.push_back(e.wall), engineCpu.push_back(e.cpu);
        ffmpegWall.push_back(f.wall), ffmpegCpu.push_back(f.cpu);
      }
      if (failed) {
        std::printf("DSD%u quality %d: a run failed\n", 64 * multiple, quality);
        continue;
      }
      std::printf("DSD%-3u -> 352800 Hz, %s quality (soxr precision %s), %u s stereo, medians of %d:\n"
                  "   engine-cli decode --f32: %6.1fx real time (wall %.3f s, CPU %.3f s)\n"
                  "   ffmpeg -f f32le:         %6.1fx real time (wall %.3f s, CPU %.3f s)\n"
                  "   engine-cli faster by %.2fx (wall), %.2fx (CPU)\n",
                  64 * multiple, quality ? "high" : "normal", precision, kSeconds, kRuns,
                  kSeconds / median(engineWall), median(engineWall), median(engineCpu),
                  kSeconds / median(ffmpegWall), median(ffmpegWall), median(ffmpegCpu),
                  median(ffmpegWall) / median(engineWall), median(ffmpegCpu) / median(engineCpu));
      if (multiple == 1) {
        std::printf("   (DSD64 is decimated only, no resampling, in both programs: one row suffices)\n");
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool processesOnly = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--processes-only") {
      processesOnly = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  benchmark::Initialize(&argc, argv);
  for (uint32_t multiple : {1u, 2u, 4u}) fixture(multiple);
  if (!processesOnly) benchmark::RunSpecifiedBenchmarks();
  compareProcesses();
  std::error_code ec;
  fs::remove_all(fixtureFolder(), ec);
  benchmark::Shutdown();
  return 0;
}
