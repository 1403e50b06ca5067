// Download throughput of the HTTP range byte stream (OvNetworkFileHandle: libcurl transfer
// thread, bounded packet queue, blocking reads of 1 MiB) against the curl tool fetching the
// same URL from the same loopback server to /dev/null, in the same run. The server is the
// tests' fake HTTP server serving a 200 MB file from memory.
//
// After the Google Benchmark run, five downloads of each in turns; the medians of the wall
// times, each as MB/s, and the handle's throughput over curl's (goal: at least 0.9).
#include <spawn.h>
#include <sys/wait.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/net/OvNetworkFileHandle.h"
#include "fakes/FakeHttpServer.h"
#include "platform/Url.h"

extern char** environ;

namespace {

constexpr uint64_t kFileBytes = 200'000'000;
constexpr uint64_t kReadBytes = 1 << 20;
constexpr int kTurns = 9;

FakeHttpServer& server() {
  static FakeHttpServer* s = [] {
    auto* made = new FakeHttpServer();
    std::vector<uint8_t> bytes(kFileBytes);
    uint32_t seed = 1;
    for (auto& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    made->serve("big.bin", std::move(bytes));
    return made;
  }();
  return *s;
}

// Seconds to read the whole file through the handle; negative on a failure.
double handleDownload() {
  const platform::Url url = platform::Url::parse(server().url("big.bin"));
  const auto start = std::chrono::steady_clock::now();
  auto handle = OvNetworkFileHandle::initWithContentsOfURL(url);
  if (!handle) return -1;
  std::vector<uint8_t> buffer(kReadBytes);
  uint64_t total = 0;
  while (const uint64_t got = handle->read(kReadBytes, buffer.data())) total += got;
  handle->close();
  if (total != kFileBytes) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for `curl -s -o /dev/null URL`; negative on a failure.
double curlDownload() {
  const std::string url = server().url("big.bin");
  std::vector<char*> argv = {const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-f"),
                             const_cast<char*>("-o"), const_cast<char*>("/dev/null"), const_cast<char*>(url.c_str()),
                             nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NetworkFileHandleDownload(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = handleDownload();
    if (seconds < 0) {
      state.SkipWithError("download failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_NetworkFileHandleDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  server();  // the file is made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  // One untimed download each, so that neither meets a cold server or cold caches.
  handleDownload();
  curlDownload();
  std::vector<double> handle, curl;
  for (int i = 0; i < kTurns; ++i) {
    handle.push_back(handleDownload());
    curl.push_back(curlDownload());
    if (handle.back() < 0 || curl.back() < 0) {
      std::fprintf(stderr, "a download failed (is curl installed?)\n");
      return 1;
    }
  }
  const double mb = double(kFileBytes) / 1e6;
  const double h = median(handle), c = median(curl);
  std::printf("\n%d downloads of %.0f MB each over loopback, in turns (s):\n", kTurns, mb);
  for (int i = 0; i < kTurns; ++i) std::printf("  handle %.3f  curl %.3f\n", handle[size_t(i)], curl[size_t(i)]);
  std::printf("medians:\n");
  std::printf("  OvNetworkFileHandle  %8.1f MB/s  (%.3f s)\n", mb / h, h);
  std::printf("  curl                 %8.1f MB/s  (%.3f s)\n", mb / c, c);
  std::printf("  handle / curl throughput: %.2fx (goal >= 0.9x)\n", c / h);
  return 0;
}
