// Render cost, two ways.
//
// Whole processes, side by side with the sox tool: `engine-cli render --offline` and `sox ... rate
// -v` (libsoxr's very high quality, linear phase, as the graph uses) each decode the same FLAC file,
// convert its rate (192 kHz → 48 kHz, 44.1 kHz → 96 kHz) and write a 32-bit float WAV file. The runs
// alternate, five of each; the medians of CPU time (user + system, from wait4) and of wall time are
// printed with the ratio engine-cli / sox. These machines are shared: only the ratio means much.
//
// Then the engine's output graph alone per second of audio (Google Benchmark): pass-through,
// 44.1 kHz → 96 kHz and 192 kHz → 48 kHz, counter "x_realtime" = seconds of audio per CPU second.
//
//   render_bench [--seconds N] [--runs N] [--no-processes] [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graph/OvAudioMixer.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Whole processes

struct ProcessCost {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  bool ok = false;
};

// Forks, runs the program named by args[0] through PATH, and takes the CPU time wait4 reports for
// exactly that child. Wall time spans fork to exit, so process start-up counts. When fork or wait4
// fails, the default cost comes back with ok still false.
ProcessCost runProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // execvp wants mutable char pointers but does not write to them. They point into args, which
  // outlives the call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execvp(argv[0], argv.data());
    // _exit skips the stdio flush and exit handlers, so buffered text copied from the parent by
    // fork is not written twice. The 127 reaches the parent as a nonzero status, hence ok = false.
    _exit(127);
  }
  ProcessCost cost;
  if (pid < 0) return cost;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Seconds and microseconds are summed apart, and the microseconds may pass one million: 1.7 s
  // user and 0.6 s system give 1 + 1300000 / 1e6 = 2.3.
  cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return cost;
}

// Takes a copy, so the caller's samples keep their order. v must not be empty. Five values give
// the third smallest, four the mean of the second and third.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool haveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Conversion {
  // outRateHz reaches only the sox command and the printed name; the engine gets its rate from
  // renderOptions, so the two must be changed together.
  uint32_t inRateHz, bits, outRateHz;
  std::vector<std::string> renderOptions;
};

void compareProcesses(double seconds, int runs) {
  const std::string cli = ORVALO_ENGINE_CLI;
  if (!haveProgram("sox") || !std::filesystem::exists(cli)) {
    std::printf("render vs sox: skipped (needs sox and %s)\n", cli.c_str());
    return;
  }
  // The process id keeps benches running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("orvalo-render-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("render --offline vs sox rate -v: %g s of stereo FLAC to float WAV, medians of %d runs\n", seconds, runs);
  std::printf("%-18s %10s %10s %7s %10s %10s %7s\n", "conversion", "cli cpu s", "sox cpu s", "ratio", "cli wall s",
              "sox wall s", "ratio");
  for (const Conversion& c : {Conversion{192000, 24, 48000, {"--rate-list", "48000"}},
                              Conversion{44100, 16, 96000, {"--upsampling", "1", "--rate-list", "96000"}}}) {
    const std::string input = (dir / ("in" + std::to_string(c.inRateHz) + ".flac")).string();
    // synth gets one sine per channel, 997 Hz and 1503 Hz, the same tones makeSource generates for
    // the graph benchmark.
    const std::string make = "sox -n -r " + std::to_string(c.inRateHz) + " -b " + std::to_string(c.bits) +
                             " -c 2 '" + input + "' synth " + std::to_string(seconds) +
                             " sine 997 sine 1503 vol 0.5 2>/dev/null";
    // Leaves the loop rather than the function, so the folder is still removed below.
    if (std::system(make.c_str()) != 0) {
      std::printf("cannot make the input with sox\n");
      break;
    }
    std::vector<std::string> ours = {cli, "render", "--offline"};
    ours.insert(ours.end(), c.renderOptions.begin(), c.renderOptions.end());
    ours.insert(ours.end(), {input, "-o", (dir / "cli.wav").string()});
    // The encoding and bit options stand before the output name because sox applies format options
    // to the file that follows them.
    const std::vector<std::string> theirs = {"sox",  input, "-e", "floating-point", "-b", "32", (dir / "sox.wav").string(),
                                             "rate", "-v",  std::to_string(c.outRateHz)};
    std::vector<double> ourCpu, ourWall, soxCpu, soxWall;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
      // The first process has ended before the second starts, so the two never compete with each
      // other. A failed pair ends the loop, and its figures are dropped with the whole row.
      const ProcessCost a = runProcess(ours), b = runProcess(theirs);
      ok = a.ok && b.ok;
      ourCpu.push_back(a.cpuSeconds);
      ourWall.push_back(a.wallSeconds);
      soxCpu.push_back(b.cpuSeconds);
      soxWall.push_back(b.wallSeconds);
    }
    // Cuts the six decimals of to_string: 44100 gives "44.100000" and then "44.1", 192000 gives
    // "192.000000" and then "192". The lengths fit two-digit rates with a fraction and three-digit
    // whole ones.
    const std::string name = std::to_string(c.inRateHz / 1000.0).substr(0, c.inRateHz % 1000 ? 4 : 3) + "k -> " +
                             std::to_string(c.outRateHz / 1000) + "k";
    if (!ok) {
      std::printf("%-18s a run failed\n", name.c_str());
      continue;
    }
    const double cpuA = median(ourCpu), cpuB = median(soxCpu), wallA = median(ourWall), wallB = median(soxWall);
    // A ratio above 1 means engine-cli took longer than sox.
    std::printf("%-18s %10.3f %10.3f %6.2fx %10.3f %10.3f %6.2fx\n", name.c_str(), cpuA, cpuB, cpuA / cpuB, wallA,
                wallB, wallA / wallB);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// ---------------------------------------------------------------------------------------------
// The graph alone

// A graph input over a looping stereo signal held in memory.
struct MemorySource {
  // Both channels have the same, nonzero length, and position stays below it; proc checks the wrap
  // against left only.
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
  // Whole seconds of whole-number frequencies loop without a click: 2 s at 44100 Hz is 88200
  // frames, holding exactly 1994 cycles of 997 Hz and 3006 of 1503 Hz.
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
  // The mixer is given this object's address, so it is declared first and destroyed last. Signal
  // and graph are built outside the timed loop.
  MemorySource source = makeSource(inRate, 2.0);
  OvAudioMixer mixer;
  mixer.setOfflineEnabled(true);
  if (mixer.rebuildGraph({&MemorySource::proc, &source}, {}, OvAudioMixerModeMultichannel, planar(inRate, 2),
                         planar(outRate, 2)) != 0) {
    state.SkipWithError("graph build failed");
    return;
  }
  constexpr uint32_t kBlock = OfflineRenderPump::kBlockFrames;
  std::vector<float> l(kBlock), r(kBlock);
  OvAudioBufferListPtr list = OvAllocateAudioBufferList(2);
  // Rounded down, so an iteration may render slightly less than a second; the counter below uses
  // the frames really asked for.
  const uint32_t blocksPerSecond = uint32_t(outRate / kBlock);
  for (auto _ : state) {
    for (uint32_t b = 0; b < blocksPerSecond; ++b) {
      // Filled in again for each block, so every render starts from full-size buffers whatever the
      // last call left in the list. The 4 is the bytes in a float sample.
      list->mBuffers[0] = {1, kBlock * 4, l.data()};
      list->mBuffers[1] = {1, kBlock * 4, r.data()};
      mixer.outputUnit()->render(kBlock, list.get());
    }
    benchmark::DoNotOptimize(l.data());
  }
  // Audio seconds rendered over all iterations; kIsRate has the library divide them by the
  // measured CPU time.
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * blocksPerSecond * kBlock / outRate,
                                                    benchmark::Counter::kIsRate);
}
// Arguments are input rate, then output rate; the equal pair is the pass-through case.
BENCHMARK(BM_GraphRender)->Args({44100, 44100})->Args({44100, 96000})->Args({192000, 48000})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  int runs = 5;
  bool processes = true;
  // Arguments not taken here are passed on to Google Benchmark, which expects the program name
  // first.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails the i + 1 test and lands in rest. Runs are held
    // to at least 1, which keeps median from getting an empty list.
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--no-processes")) processes = false;
    else rest.push_back(argv[i]);
  }
  if (processes) compareProcesses(seconds, runs);
  int count = int(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
