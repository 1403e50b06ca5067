// Decode CPU of the system-decoded file converter (FFmpeg demuxing and decoding, sample-format
// conversion, the background decoder's ring, reads into planar float buffers) against the ffmpeg
// tool decoding the same file to `-f null`, per format: WAV 16/24-bit, AIFF, ALAC, MP3, AAC.
// Times are CPU seconds of the whole process (the converter's decode thread included) and of the
// ffmpeg child; the ffmpeg tool's start-up (the same file, one frame decoded) is measured too.
// After the runs the program prints, per format, the converter's CPU over the tool's and over the
// tool's less its start-up (goal: at most 1.1). Run with --benchmark_repetitions=5 to compare
// medians.
//
// Fixtures are made with the ffmpeg tool into a temporary folder at start-up.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/convert/OvAppleAudioConverter.h"
#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvStreamDescription.h"
#include "platform/Url.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeconds = 120;
constexpr uint32_t kReadFrames = 4096;
constexpr uint32_t kWaitFrames = 65536;

struct Format {
  const char* name;
  const char* file;
  const char* args;
};

const Format kFormats[] = {
    {"wav_s16", "s16.wav", "-c:a pcm_s16le"},     {"wav_s24", "s24.wav", "-c:a pcm_s24le"},
    {"aiff_s16", "s16.aiff", "-c:a pcm_s16be"},   {"alac_s16", "alac.m4a", "-c:a alac -sample_fmt s16p"},
    {"mp3", "t.mp3", "-c:a libmp3lame -b:a 256k"}, {"aac", "aac.m4a", "-c:a aac -b:a 256k"},
};

fs::path fixtureFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvalo-system-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

const fs::path& fixture(size_t index) {
  static std::map<size_t, fs::path> made;
  if (auto it = made.find(index); it != made.end()) return it->second;
  const Format& format = kFormats[index];
  const fs::path path = fixtureFolder() / format.file;
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=exprs='0.5*sin(2*PI*997*t)+0.05*(random(0)-0.5)|"
      "0.4*sin(2*PI*1499*t)+0.05*(random(1)-0.5)':s=44100:d=" + std::to_string(kSeconds) + "\" " + format.args +
      " '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    std::exit(1);
  }
  return made.emplace(index, path).first->second;
}


// The converter as the engine drives it: open, working format, start, reads of render size.
void BM_Converter(benchmark::State& state) {
  const fs::path& path = fixture(size_t(state.range(0)));
  std::vector<std::vector<float>> planes(2, std::vector<float>(kReadFrames));
  auto list = OvAllocateAudioBufferList(2);
  uint64_t delivered = 0;
  for (auto _ : state) {
    const double before = benchsupport::cpuSeconds(RUSAGE_SELF);
    OvAppleAudioConverter converter;
    converter.open(platform::Url::fileUrl(path));
    tagOvAudioFormat source;
    converter.getInputFormat(&source);
    OvStreamDescription format;
    OvMakeFloatPlanarDescription(&format, source.sampleRate, 2);
    converter.setOutputFormat(format);
    converter.start();
    bool done = false;
    while (!done) {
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
    state.SetIterationTime(benchsupport::cpuSeconds(RUSAGE_SELF) - before);
  }
  benchmark::DoNotOptimize(delivered);
}

void runTool(benchmark::State& state, const std::string& extra) {
  const fs::path& path = fixture(size_t(state.range(0)));
  const std::string command = "ffmpeg -nostdin -v error -threads 1 -i '" + path.string() + "'" + extra + " -f null -";
  for (auto _ : state) {
    const double before = benchsupport::cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(benchsupport::cpuSeconds(RUSAGE_CHILDREN) - before);
  }
}

// The ffmpeg tool decoding the whole file.
void BM_FfmpegTool(benchmark::State& state) { runTool(state, ""); }
// Its start-up: the same file, one frame decoded.
void BM_FfmpegToolStartup(benchmark::State& state) { runTool(state, " -frames:a 1"); }

#define FORMATS DenseRange(0, int(std::size(kFormats)) - 1)->Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_FfmpegToolStartup)->FORMATS;
BENCHMARK(BM_FfmpegTool)->FORMATS;
BENCHMARK(BM_Converter)->FORMATS;


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::MedianTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%-10s %12s %12s %12s %10s %18s\n", "format", "converter ms", "ffmpeg ms", "start-up ms", "ratio",
              "ratio (no start-up)");
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    const std::string suffix = std::string("/").append(std::to_string(i)).append("/manual_time");
    auto converter = reporter.times.find("BM_Converter" + suffix);
    auto tool = reporter.times.find("BM_FfmpegTool" + suffix);
    auto startup = reporter.times.find("BM_FfmpegToolStartup" + suffix);
    if (converter == reporter.times.end() || tool == reporter.times.end() || tool->second <= 0) continue;
    const double start = startup == reporter.times.end() ? 0 : startup->second;
    const double decodeOnly = tool->second - start;
    std::printf("%-10s %12.1f %12.1f %12.1f %10.3f %18.3f\n", kFormats[i].name, converter->second, tool->second, start,
                converter->second / tool->second, decodeOnly > 0 ? converter->second / decodeOnly : 0.0);
  }
  std::error_code ec;
  fs::remove_all(fixtureFolder(), ec);
  benchmark::Shutdown();
  return 0;
}
