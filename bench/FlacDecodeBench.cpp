// Decode throughput of the engine's FLAC converter (decode thread, packing, float conversion,
// ring hand-over, read into planar buffers) against plain libFLAC decoding of the same file,
// for 16-bit/44.1 kHz and 24-bit/192 kHz stereo. After the runs the program prints the
// engine's time over plain libFLAC's (goal: at most 1.05); on a busy machine run it with
// --benchmark_repetitions=9, and the medians are compared.
//
// Then, as whole processes side by side in one run: `engine-cli decode --f32 FILE -o -` against
// `flac -d -c FILE`, both writing to /dev/null, five runs each in turns; the CPU time (user +
// system) of each process, the medians and engine-cli's over flac's (goal: at most 1.05).
// Then `engine-cli decode --int FILE -o -` of a 24-bit/96 kHz file against flac -d writing raw
// little-endian signed samples, the same way (goal: at most 1.05), after a check that both
// outputs are the same bytes.
// --processes-only skips the in-process benchmarks.
//
// Fixtures are encoded with the flac tool into a temporary folder at start-up.
#include <FLAC/stream_decoder.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"


namespace {

using benchsupport::median;
using benchsupport::runChild;

namespace fs = std::filesystem;

constexpr uint32_t kSeconds = 60;
constexpr uint32_t kReadFrames = 4096;
constexpr uint32_t kWaitFrames = 65536;

struct Fixture {
  uint32_t bits;
  uint32_t rate;
  fs::path path;
  uint64_t frames;
};

fs::path fixtureFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvalo-flac-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// A stereo tone with noise, so the encoder's predictors work as on music.
const Fixture& fixture(uint32_t bits, uint32_t rate) {
  static std::map<std::pair<uint32_t, uint32_t>, Fixture> made;
  auto key = std::make_pair(bits, rate);
  if (auto it = made.find(key); it != made.end()) return it->second;
  char name[64];
  std::snprintf(name, sizeof name, "b%u_%u.flac", bits, rate);
  Fixture f{bits, rate, fixtureFolder() / name, uint64_t(kSeconds) * rate};
  const fs::path raw = f.path.string() + ".raw";
  {
    std::ofstream out(raw, std::ios::binary);
    const uint32_t bytes = bits / 8;
    const double full = std::ldexp(1.0, int(bits) - 1) - 1;
    uint32_t seed = 12345;
    std::vector<char> frame(bytes * 2);
    for (uint64_t i = 0; i < f.frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(int32_t(seed)) / 2147483648.0 * 0.05;
        const double v = 0.5 * std::sin(double(i) * (0.031 + 0.007 * c) * 44100.0 / rate) + noise;
        const int32_t s = int32_t(std::lround(v * full));
        for (uint32_t b = 0; b < bytes; ++b) frame[c * bytes + b] = char(uint32_t(s) >> (8 * b));
      }
      out.write(frame.data(), std::streamsize(frame.size()));
    }
  }
  const std::string command = "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=" +
                              std::to_string(bits) + " --sample-rate=" + std::to_string(rate) + " -o '" +
                              f.path.string() + "' '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "flac failed: %s\n", command.c_str());
    std::exit(1);
  }
  fs::remove(raw);
  return made.emplace(key, f).first->second;
}

FLAC__StreamDecoderWriteStatus discard(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* sink) noexcept {
  // Touch the samples so the work cannot be skipped.
  *static_cast<int64_t*>(sink) += buffer[0][frame->header.blocksize - 1];
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void ignoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) noexcept {}

// Plain libFLAC: the file decoded frame by frame, MD5 checking as the converter has it.
void BM_PlainLibFLAC(benchmark::State& state) {
  const Fixture& f = fixture(uint32_t(state.range(0)), uint32_t(state.range(1)));
  int64_t sink = 0;
  for (auto _ : state) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    FLAC__stream_decoder_init_file(decoder, f.path.c_str(), discard, nullptr, ignoreError, &sink);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.frames));
}

// The engine's converter: open, working format, read every frame into planar float buffers.
void BM_EngineFlacConverter(benchmark::State& state) {
  const Fixture& f = fixture(uint32_t(state.range(0)), uint32_t(state.range(1)));
  std::vector<std::vector<float>> planes(2, std::vector<float>(kReadFrames));
  auto list = OvAllocateAudioBufferList(2);
  uint64_t delivered = 0;
  for (auto _ : state) {
    OvFlacAudioConverter converter;
    converter.open(platform::Url::fileUrl(f.path));
    OvStreamDescription format;
    OvMakeFloatPlanarDescription(&format, f.rate, 2);
    converter.setOutputFormat(format);
    bool done = false;
    while (!done) {
      // Wait for many frames at once, then read them in the blocks a render thread would ask.
      uint32_t ready = kWaitFrames;
      if (!converter.waitUntilReadable(ready, std::chrono::seconds(10))) break;
      if (ready == 0) ready = kReadFrames;
      while (ready > 0 && !done) {
        const uint32_t frames = std::min(ready, kReadFrames);
        for (int c = 0; c < 2; ++c) {
          list->mBuffers[c].mNumberChannels = 1;
          list->mBuffers[c].mData = planes[c].data();
        }
        uint32_t endOfFile = 0;
        const uint32_t got = converter.read(list.get(), frames, &endOfFile);
        delivered += got;
        ready -= std::min(ready, got);
        done = endOfFile || got == 0;
      }
    }
    converter.close();
  }
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.frames));
}

#define FORMATS Args({16, 44100})->Args({24, 192000})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_PlainLibFLAC)->FORMATS;
BENCHMARK(BM_EngineFlacConverter)->FORMATS;

// engine-cli decode --f32 against flac -d, whole processes, five runs each in turns.
void compareProcesses() {
  constexpr int kRuns = 5;
  for (const auto& [bits, rate] : {std::pair{16u, 44100u}, std::pair{24u, 192000u}}) {
    const Fixture& f = fixture(bits, rate);
    std::vector<double> engine, flac;
    for (int i = 0; i < kRuns; ++i) {
      engine.push_back(runChild({ORVALO_ENGINE_CLI, "decode", "--f32", f.path.string(), "-o", "-"}).cpu);
      flac.push_back(runChild({"flac", "-d", "-s", "-f", "-c", f.path.string()}).cpu);
    }
    if (*std::min_element(engine.begin(), engine.end()) < 0 || *std::min_element(flac.begin(), flac.end()) < 0) {
      std::printf("decode %u/%u: a run failed\n", bits, rate);
      continue;
    }
    std::printf("decode %u-bit/%u Hz, %u s, CPU median of %d: engine-cli decode --f32 %.3f s, flac -d %.3f s, ratio %.3f\n",
                bits, rate, kSeconds, kRuns, median(engine), median(flac), median(engine) / median(flac));
  }
  // Integers: the same samples flac writes, at flac's cost.
  {
    const Fixture& f = fixture(24, 96000);
    const fs::path ours = fixtureFolder() / "ours.raw", theirs = fixtureFolder() / "flac.raw";
    const std::vector<std::string> flacRaw = {"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                                              "--sign=signed"};
    std::vector<std::string> toFile = flacRaw;
    toFile.insert(toFile.end(), {"-o", theirs.string(), f.path.string()});
    const bool made = runChild({ORVALO_ENGINE_CLI, "decode", "--int", f.path.string(), "-o", ours.string()}).cpu >= 0 &&
                      runChild(toFile).cpu >= 0;
    std::ifstream a(ours, std::ios::binary), b(theirs, std::ios::binary);
    const bool same = made && std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                                         std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
    std::printf("decode --int 24-bit/96000 Hz: output %s flac's raw output\n", same ? "equals" : "DIFFERS FROM");
    std::vector<std::string> toStdout = flacRaw;
    toStdout.insert(toStdout.end(), {"-c", f.path.string()});
    std::vector<double> engine, flac;
    for (int i = 0; i < kRuns; ++i) {
      engine.push_back(runChild({ORVALO_ENGINE_CLI, "decode", "--int", f.path.string(), "-o", "-"}).cpu);
      flac.push_back(runChild(toStdout).cpu);
    }
    if (*std::min_element(engine.begin(), engine.end()) < 0 || *std::min_element(flac.begin(), flac.end()) < 0)
      std::printf("decode --int 24/96000: a run failed\n");
    else
      std::printf("decode 24-bit/96000 Hz, %u s, CPU median of %d: engine-cli decode --int %.3f s, flac -d (raw) %.3f s, ratio %.3f\n",
                  kSeconds, kRuns, median(engine), median(flac), median(engine) / median(flac));
  }
  // What every engine-cli process pays before decoding: loading the libraries it links.
  std::vector<double> startup;
  for (int i = 0; i < kRuns; ++i) startup.push_back(runChild({ORVALO_ENGINE_CLI}, true).cpu);
  std::printf("engine-cli start-up alone (usage message), CPU median of %d: %.3f s\n", kRuns, median(startup));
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
  if (processesOnly) {
    compareProcesses();
    std::error_code ec;
    fs::remove_all(fixtureFolder(), ec);
    return 0;
  }
  benchsupport::MedianTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* format : {"16/44100", "24/192000"}) {
    std::string suffix = "/";
    suffix += format;
    suffix += "/real_time";
    auto plain = reporter.times.find("BM_PlainLibFLAC" + suffix);
    auto engine = reporter.times.find("BM_EngineFlacConverter" + suffix);
    if (plain == reporter.times.end() || engine == reporter.times.end() || plain->second <= 0) continue;
    std::printf("engine / plain libFLAC time, %s: %.3f\n", format, engine->second / plain->second);
  }
  compareProcesses();
  std::error_code ec;
  fs::remove_all(fixtureFolder(), ec);
  benchmark::Shutdown();
  return 0;
}
