// Artwork CPU: one 1000 x 1000 JPEG cover, as a tag holds it (bytes in memory), decoded, scaled
// to fit 240 x 240 and encoded back to JPEG at quality 0.9 by platform::Image, against the ffmpeg
// tool doing the same to the same file (`-vf scale=240:240`, one thread). Times are CPU
// milliseconds of this process and of the ffmpeg child; the tool's whole process is counted, so
// its start-up is measured too (the same command on a 16 x 16 picture). The stages of our path
// are timed alone as well. After the runs the program prints our time over the tool's and over
// the tool's less its start-up. Run with --benchmark_repetitions=5 to compare medians.
//
// Fixtures are made with the ffmpeg tool into a temporary folder at start-up: a noisy fractal
// that compresses like a photograph (a few hundred kilobytes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/Image.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTargetPixels = 240;
constexpr double kQuality = 0.9;

fs::path fixtureFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvalo-artwork-bench-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

fs::path makeCover(const std::string& name, int sidePixels) {
  const fs::path path = fixtureFolder() / name;
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i 'mandelbrot=s=" + std::to_string(sidePixels) +
                              "x" + std::to_string(sidePixels) +
                              "' -vf 'noise=alls=12:allf=u' -frames:v 1 -q:v 3 -pix_fmt yuvj420p '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
    std::exit(1);
  }
  return path;
}

const fs::path& cover() {
  static const fs::path path = makeCover("cover.jpg", 1000);
  return path;
}

const platform::Data& coverBytes() {
  static const platform::Data bytes = [] {
    std::ifstream in(cover(), std::ios::binary);
    return platform::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

platform::Image decodeCover() {
  auto image = platform::Image::decode(coverBytes());
  if (!image) {
    std::fprintf(stderr, "the cover does not decode\n");
    std::exit(1);
  }
  return std::move(*image);
}

// The whole path: bytes to a 240 x 240 JPEG.
void BM_Image(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const double before = cpuSeconds(RUSAGE_SELF);
    auto image = platform::Image::decode(coverBytes());
    auto scaled = image ? std::move(*image).scaledToFit(kTargetPixels, kTargetPixels) : std::nullopt;
    auto jpeg = scaled ? scaled->jpegRepresentation(kQuality) : std::nullopt;
    if (!jpeg) state.SkipWithError("artwork path failed");
    bytes += jpeg ? jpeg->size() : 0;
    state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before);
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_ImageDecode(benchmark::State& state) {
  for (auto _ : state) {
    const double before = cpuSeconds(RUSAGE_SELF);
    benchmark::DoNotOptimize(decodeCover());
    state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before);
  }
}

void BM_ImageScale(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    platform::Image image = decodeCover();
    state.ResumeTiming();
    const double before = cpuSeconds(RUSAGE_SELF);
    benchmark::DoNotOptimize(std::move(image).scaledToFit(kTargetPixels, kTargetPixels));
    state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before);
  }
}

void BM_ImageEncode(benchmark::State& state) {
  const auto scaled = decodeCover().scaledToFit(kTargetPixels, kTargetPixels);
  for (auto _ : state) {
    const double before = cpuSeconds(RUSAGE_SELF);
    benchmark::DoNotOptimize(scaled->jpegRepresentation(kQuality));
    state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before);
  }
}

void runTool(benchmark::State& state, const fs::path& input) {
  const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -i '" + input.string() +
                              "' -vf scale=240:240 -q:v 3 '" + (fixtureFolder() / "out.jpg").string() + "'";
  for (auto _ : state) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(cpuSeconds(RUSAGE_CHILDREN) - before);
  }
}

// The ffmpeg tool: the cover to a 240 x 240 JPEG, the whole process.
void BM_FfmpegTool(benchmark::State& state) { runTool(state, cover()); }
// Its start-up: the same command on a 16 x 16 picture.
void BM_FfmpegToolStartup(benchmark::State& state) {
  static const fs::path tiny = makeCover("tiny.jpg", 16);
  runTool(state, tiny);
}

#define TIMES Unit(benchmark::kMillisecond)->UseManualTime()
BENCHMARK(BM_FfmpegToolStartup)->TIMES;
BENCHMARK(BM_FfmpegTool)->TIMES;
BENCHMARK(BM_Image)->TIMES;
BENCHMARK(BM_ImageDecode)->TIMES;
BENCHMARK(BM_ImageScale)->TIMES;
BENCHMARK(BM_ImageEncode)->TIMES;

// Keeps each benchmark's time (the median with repetitions) for the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration && !medians.count(name))
        times[name] = run.GetAdjustedRealTime();
    }
    for (const auto& [name, t] : medians) times[name] = t;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time = [&](const char* name) {
    auto it = reporter.times.find(std::string(name) + "/manual_time");
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  const double ours = time("BM_Image"), tool = time("BM_FfmpegTool"), startup = time("BM_FfmpegToolStartup");
  std::printf("cover %zu bytes, 1000 x 1000 -> 240 x 240 JPEG\n", coverBytes().size());
  std::printf("%12s %12s %12s %10s %20s\n", "Image ms", "ffmpeg ms", "start-up ms", "ratio", "ratio (no start-up)");
  if (ours > 0 && tool > 0)
    std::printf("%12.2f %12.2f %12.2f %10.3f %20.3f\n", ours, tool, startup, ours / tool,
                tool - startup > 0 ? ours / (tool - startup) : 0.0);
  std::error_code ec;
  fs::remove_all(fixtureFolder(), ec);
  benchmark::Shutdown();
  return 0;
}
