// Throughput of the renderer HTTP server (HTTPServerManager with AVTransportHTTPConnection)
// beside nginx serving the same file from the same folder on loopback, in the same run: one
// download of a 1 GB file, and the same file fetched as 16 byte ranges at once (a renderer's
// and a probe's parallel requests). The clients are curl processes writing to /dev/null.
// nginx runs with a private configuration and prefix (no root needed); the file is written
// before anything is timed and deleted at the end.
//
// After the Google Benchmark run, kTurns turns of each measurement for each server; the medians
// as MB/s and our throughput over nginx's (goal: at least 0.9).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "playback/server/AVTransportHTTPConnection.h"
#include "playback/server/HTTPServerManager.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFileBytes = uint64_t(1) << 30;
constexpr int kParallelRanges = 16;
constexpr int kTurns = 5;

fs::path workFolder() {
  static fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("renderer-server-bench-" + std::to_string(::getpid()));
    fs::create_directories(made / "www");
    return made;
  }();
  return folder;
}

fs::path servedFile() { return workFolder() / "www" / "big.flac"; }

// The file, written once: a pseudo-random megabyte repeated (so no filesystem holes).
void makeFile() {
  std::vector<char> block(1 << 20);
  uint32_t seed = 7;
  for (char& b : block) {
    seed = seed * 1664525u + 1013904223u;
    b = char(seed >> 24);
  }
  std::ofstream out(servedFile(), std::ios::binary);
  for (uint64_t written = 0; written < kFileBytes; written += block.size()) out.write(block.data(), block.size());
}

uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// nginx in the foreground with a configuration of its own; stopped by its process id.
class Nginx {
 public:
  Nginx() {
    port_ = freePort();
    fs::path prefix = workFolder() / "nginx";
    fs::create_directories(prefix / "temp");
    std::ofstream(prefix / "nginx.conf")
        << "worker_processes auto;\nerror_log " << (prefix / "error.log").string() << ";\npid "
        << (prefix / "nginx.pid").string() << ";\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
        << "  sendfile on;\n  tcp_nopush on;\n  client_body_temp_path " << (prefix / "temp").string()
        << ";\n  proxy_temp_path " << (prefix / "temp").string() << ";\n  fastcgi_temp_path "
        << (prefix / "temp").string() << ";\n  uwsgi_temp_path " << (prefix / "temp").string()
        << ";\n  scgi_temp_path " << (prefix / "temp").string() << ";\n  server {\n    listen 127.0.0.1:" << port_
        << ";\n    root " << (workFolder() / "www").string() << ";\n  }\n}\n";
    std::vector<std::string> args = {"nginx", "-p", prefix.string(), "-c", (prefix / "nginx.conf").string(),
                                     "-g", "daemon off;"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Startup wait of a peer tool (the bench may wait on time; tests may not).
    for (int i = 0; pid_ > 0 && i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGQUIT);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.flac"; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

struct OurServer {
  HTTPServerManager server;
  std::string url;
  OurServer() {
    server.setAllowedRoots({workFolder()});
    server.setConnectionClass(AVTransportHTTPConnection::connectionClass());
    server.start();
    url = AVTransportHTTPConnection::URIFromFilePath(servedFile().string(), server).value_or("");
  }
};

OurServer& ours() {
  static OurServer* s = new OurServer();
  return *s;
}

// Seconds for one whole download with curl; negative on a failure.
double download(const std::string& url) {
  return benchsupport::runChild({"curl", "-s", "-f", "-o", "/dev/null", url}).wall;
}

// Seconds until kParallelRanges curl processes, each fetching its share as a byte range, end.
double parallelRanges(const std::string& url) {
  std::vector<pid_t> pids;
  uint64_t share = kFileBytes / kParallelRanges;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kParallelRanges; ++i) {
    std::string range = std::to_string(share * i) + "-" + std::to_string(share * (i + 1) - 1);
    std::vector<std::string> args = {"curl", "-s", "-f", "-r", range, "-o", "/dev/null", url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  if (!ok) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RendererServerDownload(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = download(ours().url);
    if (seconds < 0) {
      state.SkipWithError("download failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_RendererServerDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  makeFile();
  int status = 0;
  {
    Nginx nginx;
    if (!nginx.running() || ours().url.empty()) {
      std::fprintf(stderr, "cannot start the servers (is nginx installed? scripts/install-deps)\n");
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      // One untimed download from each, so that neither meets a cold cache.
      download(ours().url);
      download(nginx.url());
      std::vector<double> oursWhole, nginxWhole, oursRanges, nginxRanges;
      for (int i = 0; i < kTurns && status == 0; ++i) {
        oursWhole.push_back(download(ours().url));
        nginxWhole.push_back(download(nginx.url()));
        oursRanges.push_back(parallelRanges(ours().url));
        nginxRanges.push_back(parallelRanges(nginx.url()));
        for (double s : {oursWhole.back(), nginxWhole.back(), oursRanges.back(), nginxRanges.back()}) {
          if (s < 0) status = 1;
        }
      }
      if (status != 0) {
        std::fprintf(stderr, "a download failed\n");
      } else {
        double mb = double(kFileBytes) / 1e6;
        std::printf("\n%d turns over loopback, one %.0f MB file (s): whole | %d ranges at once\n", kTurns, mb,
                    kParallelRanges);
        for (int i = 0; i < kTurns; ++i) {
          std::printf("  ours %.3f  nginx %.3f  |  ours %.3f  nginx %.3f\n", oursWhole[i], nginxWhole[i],
                      oursRanges[i], nginxRanges[i]);
        }
        double ow = benchsupport::median(oursWhole), nw = benchsupport::median(nginxWhole);
        double orr = benchsupport::median(oursRanges), nr = benchsupport::median(nginxRanges);
        std::printf("medians:\n");
        std::printf("  whole file        ours %8.1f MB/s   nginx %8.1f MB/s   ours / nginx %.2fx (goal >= 0.9x)\n",
                    mb / ow, mb / nw, nw / ow);
        std::printf("  %d ranges at once ours %8.1f MB/s   nginx %8.1f MB/s   ours / nginx %.2fx (goal >= 0.9x)\n",
                    kParallelRanges, mb / orr, mb / nr, nr / orr);
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(workFolder(), ignored);
  return status;
}
