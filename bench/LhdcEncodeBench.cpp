// Encoding speed of the LHDC encoder on 96 kHz/24-bit stereo (goal: at least 20 times real time on
// one core), beside `flac -5` compressing the same PCM as the reference cost of a lossless coder.
// The PCM is 10 s of pink noise and 10 s of a chord of decaying tones, made at start-up. After
// the in-process runs the program runs `flac -5` on the same PCM five times and prints, per
// signal, the encoder's real-time factor, flac's, and the encoder's CPU time over flac's.
// Pin it to one core (taskset -c N) so that "one core" holds for both.
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "earphones/lhdc/LhdcEncoder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 96000;
constexpr int kSeconds = 10;
constexpr size_t kFrames = size_t{kRate} * kSeconds;

std::vector<uint8_t> makePcm(bool noise) {
  std::vector<uint8_t> pcm;
  pcm.reserve(kFrames * 6);
  std::mt19937 rng(1);
  std::normal_distribution<double> white(0, 1);
  double b[2][7] = {};
  for (size_t i = 0; i < kFrames; ++i) {
    for (int c = 0; c < 2; ++c) {
      double v;
      if (noise) {
        const double w = white(rng);
        double* s = b[c];
        s[0] = 0.99886 * s[0] + w * 0.0555179;
        s[1] = 0.99332 * s[1] + w * 0.0750759;
        s[2] = 0.96900 * s[2] + w * 0.1538520;
        s[3] = 0.86650 * s[3] + w * 0.3104856;
        s[4] = 0.55000 * s[4] + w * 0.5329522;
        s[5] = -0.7616 * s[5] - w * 0.0168980;
        v = 0.05 * (s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362);
        s[6] = w * 0.115926;
      } else {
        const double t = double(i % kRate) / kRate;
        v = std::exp(-3 * t) * (0.3 * std::sin(2 * M_PI * 220 * i / kRate + c) + 0.2 * std::sin(2 * M_PI * 277.2 * i / kRate) +
                                0.15 * std::sin(2 * M_PI * 329.6 * i / kRate) + 0.05 * std::sin(2 * M_PI * 3520 * i / kRate));
      }
      const auto x = static_cast<int32_t>(std::clamp(v, -1.0, 1.0) * 8388607);
      pcm.push_back(static_cast<uint8_t>(x));
      pcm.push_back(static_cast<uint8_t>(x >> 8));
      pcm.push_back(static_cast<uint8_t>(x >> 16));
    }
  }
  return pcm;
}

const std::vector<uint8_t>& pcmOf(int signal) {
  static const std::vector<uint8_t> noise = makePcm(true), tones = makePcm(false);
  return signal == 0 ? noise : tones;
}

const char* kSignalNames[] = {"pink noise", "tones"};

void BM_LhdcEncode(benchmark::State& state) {
  const auto& pcm = pcmOf(static_cast<int>(state.range(0)));
  const int kbps = static_cast<int>(state.range(1));
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    FFT_block_s* e = lhdc_enc_new();
    lhdc_enc_setup(e, kRate, 24, 2, 512, 16384, kbps * 125, 0);
    size_t bytes = 0;
    for (size_t f = 0; f + 512 <= kFrames; f += 512)
      bytes += static_cast<size_t>(lhdc_enc_encode(e, pcm.data() + f * 6, 512, 0, out.data(), out.size()));
    benchmark::DoNotOptimize(bytes);
    lhdc_enc_free(e);
  }
  state.counters["xRealTime"] =
      benchmark::Counter(double(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LhdcEncode)->Args({0, 660})->Args({0, 400})->Args({1, 660})->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void writeRawPcm(const fs::path& path, const std::vector<uint8_t>& pcm) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::MedianTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const fs::path folder = fs::temp_directory_path() / ("orvalo-lhdc-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (int signal = 0; signal < 2; ++signal) {
    const fs::path raw = folder / "pcm.raw";
    writeRawPcm(raw, pcmOf(signal));
    std::vector<double> cpu;
    for (int run = 0; run < 5; ++run) {
      const auto r = benchsupport::runChild({"flac", "-5", "-f", "-s", "--force-raw-format", "--endian=little",
                                             "--sign=signed", "--channels=2", "--bps=24", "--sample-rate=96000",
                                             "-o", (folder / "out.flac").string(), raw.string()});
      if (r.cpu >= 0) cpu.push_back(r.cpu);
    }
    double lhdc = -1;
    for (const auto& [run, t] : reporter.times)
      if (run.rfind("BM_LhdcEncode/" + std::to_string(signal) + "/660", 0) == 0) lhdc = t / 1000;  // ms
    if (cpu.empty() || lhdc <= 0) {
      std::printf("%s: flac -5 did not run\n", kSignalNames[signal]);
      continue;
    }
    const double flac = benchsupport::median(cpu);
    std::printf("%s, 660 kbps: LHDC %.1fx real time, flac -5 %.1fx real time, LHDC/flac CPU %.2f\n",
                kSignalNames[signal], kSeconds / lhdc, kSeconds / flac, lhdc / flac);
  }
  fs::remove_all(folder);
  return 0;
}
