// Playback of a file over http beside the same file on disk, in the same run: a 24/192 FLAC
// (OvFlacNetworkAudioConverter against OvFlacAudioConverter) and a 24/192 ALAC in MP4
// (OvStreamNetworkAudioConverter against OvAppleAudioConverter), each in the engine's working
// format. Per run:
// - time to first audio: from the open until the first 4096 frames are read;
// - CPU per second of audio: the process's CPU time (user + system, all threads) to read the
//   whole file, as fast as the converter delivers, divided by the seconds of audio.
// The server is the tests' fake HTTP server in a child process over loopback, so its CPU time is
// not counted. Runs alternate between disk and http; the medians and the http / disk ratios are
// printed. Both reads must give the same number of frames.
//
//   network_playback_bench [--seconds N] [--runs N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/convert/OvAppleAudioConverter.h"
#include "engine/convert/OvFlacAudioConverter.h"
#include "engine/net/OvNetworkConverterFactory.h"
#include "fakes/FakeHttpServer.h"
#include "platform/Url.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 192000;
constexpr uint32_t kFirstFrames = 4096;

struct Result {
  double firstAudioMs = -1;
  double cpuPerAudioSecond = -1;
  uint64_t frames = 0;
};

// Reads to the end in blocks as the render thread would, waiting while nothing is there.
uint64_t readToEnd(IOvAudioConverter& converter, uint32_t channels, uint64_t already) {
  std::vector<std::vector<float>> planes(channels, std::vector<float>(kFirstFrames));
  auto list = OvAllocateAudioBufferList(channels);
  uint64_t frames = already;
  for (;;) {
    uint32_t ask = kFirstFrames;
    if (!converter.waitUntilReadable(ask, 30s)) return 0;
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, kFirstFrames * 4, planes[c].data()};
    uint32_t end = 0;
    frames += converter.read(list.get(), kFirstFrames, &end);
    if (end) return converter.hasFailed() ? 0 : frames;
  }
}

// The first block; 0 when none came.
uint32_t readFirst(IOvAudioConverter& converter, uint32_t channels) {
  std::vector<std::vector<float>> planes(channels, std::vector<float>(kFirstFrames));
  auto list = OvAllocateAudioBufferList(channels);
  for (int tries = 0; tries < 1000; ++tries) {
    uint32_t ask = kFirstFrames;
    if (!converter.waitUntilReadable(ask, 30s)) return 0;
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, kFirstFrames * 4, planes[c].data()};
    uint32_t end = 0;
    if (const uint32_t got = converter.read(list.get(), kFirstFrames, &end)) return got;
    if (end) return 0;
  }
  return 0;
}

template <typename Converter>
Result fromDisk(const fs::path& file) {
  Result r;
  const double cpu = benchsupport::cpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  Converter converter;
  if (converter.open(platform::Url::fileUrl(file.string())) != 0) return r;
  tagOvAudioFormat format;
  converter.getInputFormat(&format);
  OvStreamDescription working;
  OvMakeFloatPlanarDescription(&working, format.sampleRate, format.channels);
  converter.setLooping(false);
  if (!converter.setOutputFormat(working)) return r;
  converter.start();
  const uint32_t first = readFirst(converter, format.channels);
  r.firstAudioMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  r.frames = first ? readToEnd(converter, format.channels, first) : 0;
  r.cpuPerAudioSecond = (benchsupport::cpuSeconds(RUSAGE_SELF) - cpu) / (double(r.frames) / format.sampleRate);
  converter.close();
  return r;
}

Result overHttp(const std::string& url) {
  Result r;
  const double cpu = benchsupport::cpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  auto converter = OvNetworkConverterFactory::create(platform::Url::parse(url));
  if (!converter) return r;
  auto ready = std::make_shared<std::promise<bool>>();
  converter->open(
      platform::Url::parse(url), false,
      [](OvNetworkAudioConverter&, const tagOvAudioFormat*, const OvStreamDescription& source,
         OvStreamDescription* delivered) {
        return OvMakeFloatPlanarDescription(delivered, source.mSampleRate, source.mChannelsPerFrame);
      },
      [ready](OvNetworkAudioConverter&, bool ok) { ready->set_value(ok); });
  auto outcome = ready->get_future();
  if (outcome.wait_for(60s) != std::future_status::ready || !outcome.get()) return r;
  tagOvAudioFormat format;
  converter->getInputFormat(&format);
  const uint32_t first = readFirst(*converter, format.channels);
  r.firstAudioMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  r.frames = first ? readToEnd(*converter, format.channels, first) : 0;
  r.cpuPerAudioSecond = (benchsupport::cpuSeconds(RUSAGE_SELF) - cpu) / (double(r.frames) / format.sampleRate);
  converter->close();
  return r;
}

// The fake server in a child process (forked before this process starts any thread); its port.
int startServer(const fs::path& folder, const std::vector<std::string>& names, pid_t* child) {
  int ports[2];
  if (::pipe(ports) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(ports[0]);
    FakeHttpServer server;
    for (const auto& name : names) server.serveFile(name, folder / name);
    const int port = server.port();
    if (::write(ports[1], &port, sizeof port) != sizeof port) std::_Exit(1);
    for (;;) ::pause();
  }
  ::close(ports[1]);
  int port = -1;
  if (::read(ports[0], &port, sizeof port) != sizeof port) port = -1;
  ::close(ports[0]);
  *child = pid;
  return port;
}

bool make(const fs::path& file, double seconds, const std::string& codec) {
  const std::string signal = "aevalsrc=exprs='0.6*sin(2*PI*997*t)+0.05*(random(0)-0.5)|0.5*sin(2*PI*1499*t+1)+0.05*(random(1)-0.5)'"
                             ":s=" + std::to_string(kRate) + ":d=" + std::to_string(seconds);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", signal};
  size_t at = 0;
  while (at < codec.size()) {
    const size_t space = codec.find(' ', at);
    args.push_back(codec.substr(at, space == std::string::npos ? std::string::npos : space - at));
    at = space == std::string::npos ? codec.size() : space + 1;
  }
  args.push_back(file.string());
  return benchsupport::runChild(args).wall >= 0;
}

void printMedians(const char* what, const std::vector<Result>& disk, const std::vector<Result>& http, double seconds) {
  auto pick = [](const std::vector<Result>& v, double Result::*field) {
    std::vector<double> values;
    for (const Result& r : v) values.push_back(r.*field);
    return benchsupport::median(values);
  };
  const double diskFirst = pick(disk, &Result::firstAudioMs), httpFirst = pick(http, &Result::firstAudioMs);
  const double diskCpu = pick(disk, &Result::cpuPerAudioSecond), httpCpu = pick(http, &Result::cpuPerAudioSecond);
  std::printf("\n%s, %.0f s of audio, medians of %zu runs each:\n", what, seconds, disk.size());
  std::printf("  %-6s first audio %8.2f ms   CPU %7.2f ms per s of audio\n", "disk", diskFirst, diskCpu * 1000);
  std::printf("  %-6s first audio %8.2f ms   CPU %7.2f ms per s of audio\n", "http", httpFirst, httpCpu * 1000);
  std::printf("  http / disk: first audio %.2fx, CPU %.2fx\n", httpFirst / diskFirst, httpCpu / diskCpu);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const fs::path folder = fs::temp_directory_path() / ("orvalo-netplay-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path flac = folder / "song.flac", alac = folder / "song.m4a";
  if (!make(flac, seconds, "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24") ||
      !make(alac, seconds, "-c:a alac -sample_fmt s32p -bits_per_raw_sample 24 -movflags +faststart")) {
    std::fprintf(stderr, "the ffmpeg tool could not make the files\n");
    return 1;
  }
  pid_t server = -1;
  const int port = startServer(folder, {"song.flac", "song.m4a"}, &server);
  if (port <= 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  int status = 0;
  struct Kind {
    const char* what;
    std::function<Result()> disk, http;
  } kinds[] = {
      {"24/192 FLAC", [&] { return fromDisk<OvFlacAudioConverter>(flac); }, [&] { return overHttp(base + "song.flac"); }},
      {"24/192 ALAC in MP4", [&] { return fromDisk<OvAppleAudioConverter>(alac); },
       [&] { return overHttp(base + "song.m4a"); }},
  };
  for (const Kind& kind : kinds) {
    // One untimed run each: neither meets cold caches or an unloaded decoder module.
    kind.disk();
    kind.http();
    std::vector<Result> disk, http;
    for (int i = 0; i < runs; ++i) {
      disk.push_back(kind.disk());
      http.push_back(kind.http());
      if (disk.back().frames == 0 || http.back().frames != disk.back().frames) {
        std::fprintf(stderr, "%s: a read failed or the frame counts differ (disk %llu, http %llu)\n", kind.what,
                     (unsigned long long)disk.back().frames, (unsigned long long)http.back().frames);
        status = 1;
        break;
      }
    }
    if (status == 0) printMedians(kind.what, disk, http, seconds);
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return status;
}
