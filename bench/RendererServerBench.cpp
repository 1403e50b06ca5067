// Throughput of the renderer HTTP server (HTTPServerManager with AVTransportHTTPConnection)
// beside nginx serving the same file from the same folder on loopback, in the same run: one
// download of a 1 GB file, and the same file fetched as 16 byte ranges at once (a renderer's
// and a probe's parallel requests). The clients are curl processes writing to /dev/null.
// nginx runs with a private configuration and prefix (no root needed); the file is written
// before anything is timed and deleted at the end.
//
// After the Google Benchmark run, kTurns turns of each measurement for each server; the medians
// as MB/s and our throughput over nginx's (goal: at least 1x).
//
// Then each server under attack from another loopback address (127.0.0.2): 400 idle and 50
// slow-header connections, each opened again as soon as the server closes it, while the
// renderer (127.0.0.1, the one peer our server answers) fetches kAttackFetches byte ranges;
// their latency at the median and the worst (goal: < 100 ms and < 1 s). Last, eight connections
// from the renderer's own address each send a 64 MB header line; the growth of this process's
// resident memory meanwhile (goal: < 64 MB).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
constexpr int kIdleAttackers = 400;
constexpr int kSlowAttackers = 50;
constexpr int kAttackFetches = 200;
constexpr uint64_t kAttackRangeBytes = 256 * 1024;
constexpr int kHugeHeaders = 8;
constexpr size_t kHugeHeaderBytes = size_t(64) << 20;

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

// host:port and the target of an http URL.
struct Endpoint {
  std::string host;
  uint16_t port = 0;
  std::string target;
};

Endpoint endpointOf(const std::string& url) {
  Endpoint e;
  size_t hostStart = url.find("://") + 3;
  size_t colon = url.find(':', hostStart), slash = url.find('/', hostStart);
  e.host = url.substr(hostStart, colon - hostStart);
  e.port = static_cast<uint16_t>(std::stoi(url.substr(colon + 1, slash - colon - 1)));
  e.target = url.substr(slash);
  return e;
}

int connectFrom(const char* source, const Endpoint& to, bool blocking = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(to.port);
  ::inet_pton(AF_INET, to.host.c_str(), &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// 400 idle and 50 slow-header connections from 127.0.0.2, each opened again once closed; the
// slow ones send a header byte every 100 ms.
class Attack {
 public:
  explicit Attack(const Endpoint& target) : target_(target) {
    thread_ = std::thread([this] { run(); });
  }
  ~Attack() {
    stop_ = true;
    thread_.join();
  }
  uint64_t reconnects() const { return reconnects_; }

 private:
  struct Slot {
    int fd = -1;
    bool slow = false;
    size_t sent = 0;
  };
  void open(Slot& slot) {
    slot.fd = connectFrom("127.0.0.2", target_, false);
    slot.sent = 0;
    ++reconnects_;
  }
  void run() {
    std::vector<Slot> slots(kIdleAttackers + kSlowAttackers);
    for (size_t i = 0; i < slots.size(); ++i) {
      slots[i].slow = i >= size_t(kIdleAttackers);
      open(slots[i]);
    }
    const std::string request = "GET " + target_.target + " HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    auto nextTrickle = std::chrono::steady_clock::now();
    std::vector<pollfd> polls(slots.size());
    char sink[4096];
    while (!stop_) {
      for (size_t i = 0; i < slots.size(); ++i) polls[i] = {slots[i].fd, POLLIN, 0};
      ::poll(polls.data(), polls.size(), 20);
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].fd < 0) {
          open(slots[i]);
          continue;
        }
        if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = ::recv(slots[i].fd, sink, sizeof sink, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(slots[i].fd);
            open(slots[i]);
          }
        }
      }
      if (std::chrono::steady_clock::now() >= nextTrickle) {
        nextTrickle += std::chrono::milliseconds(100);
        for (Slot& slot : slots) {
          if (!slot.slow || slot.fd < 0) continue;
          const char byte = slot.sent < request.size() ? request[slot.sent] : 'a';
          if (::send(slot.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++slot.sent;
        }
      }
    }
    for (Slot& slot : slots) {
      if (slot.fd >= 0) ::close(slot.fd);
    }
  }

  Endpoint target_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> reconnects_{0};
  std::thread thread_;
};

// Seconds for the renderer's fetch of one byte range (connect, request, the whole answer);
// negative on a failure or after 30 s.
double fetchRange(const Endpoint& e, uint64_t offset) {
  auto start = std::chrono::steady_clock::now();
  int fd = connectFrom("127.0.0.1", e);
  if (fd < 0) return -1;
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request = "GET " + e.target + " HTTP/1.1\r\nHost: " + e.host + "\r\nRange: bytes=" +
                              std::to_string(offset) + "-" + std::to_string(offset + kAttackRangeBytes - 1) +
                              "\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string head;
  uint64_t body = 0;
  char buffer[65536];
  bool ok = false;
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (head.find("\r\n\r\n") == std::string::npos) {
      head.append(buffer, size_t(n));
      size_t end = head.find("\r\n\r\n");
      if (end != std::string::npos) body = head.size() - end - 4;
    } else {
      body += uint64_t(n);
    }
    if (body >= kAttackRangeBytes) {
      ok = head.starts_with("HTTP/1.1 206");
      break;
    }
  }
  ::close(fd);
  if (!ok) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Latency {
  double median = -1, worst = -1;
  int failures = 0;
};

Latency fetchesUnderAttack(const std::string& url) {
  Endpoint e = endpointOf(url);
  Attack attack(e);
  // Let the attack take hold before the renderer comes.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> seconds;
  Latency result;
  uint32_t seed = 11;
  for (int i = 0; i < kAttackFetches; ++i) {
    seed = seed * 1664525u + 1013904223u;
    double s = fetchRange(e, (uint64_t(seed) << 8) % (kFileBytes - kAttackRangeBytes));
    if (s < 0) {
      ++result.failures;
      s = 30;
    }
    seconds.push_back(s);
  }
  result.median = benchsupport::median(seconds);
  result.worst = *std::max_element(seconds.begin(), seconds.end());
  return result;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The growth of this process's resident memory (MB) while eight connections from the
// renderer's address each send a 64 MB header line to our server.
double growthUnderHugeHeaders(const std::string& url) {
  Endpoint e = endpointOf(url);
  const long before = residentKiB();
  std::atomic<long> peak{before};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      long now = residentKiB();
      long seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::thread> senders;
  for (int i = 0; i < kHugeHeaders; ++i) {
    senders.emplace_back([e] {
      int fd = connectFrom("127.0.0.1", e);
      if (fd < 0) return;
      const std::string start = "GET " + e.target + " HTTP/1.1\r\nHost: x\r\nX-Huge: ";
      ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      std::vector<char> chunk(1 << 20, 'a');
      for (size_t sent = 0; sent < kHugeHeaderBytes; sent += chunk.size()) {
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;  // refused and closed
      }
      ::close(fd);
    });
  }
  for (auto& t : senders) t.join();
  done = true;
  watcher.join();
  return double(peak.load() - before) / 1024.0;
}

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
        // Each goes first every other turn: whatever the first of a pair meets (a cache, a
        // clock still rising) is shared out evenly.
        const bool oursFirst = i % 2 == 0;
        if (oursFirst) oursWhole.push_back(download(ours().url));
        nginxWhole.push_back(download(nginx.url()));
        if (!oursFirst) oursWhole.push_back(download(ours().url));
        if (oursFirst) oursRanges.push_back(parallelRanges(ours().url));
        nginxRanges.push_back(parallelRanges(nginx.url()));
        if (!oursFirst) oursRanges.push_back(parallelRanges(ours().url));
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
        std::printf("  whole file        ours %8.1f MB/s   nginx %8.1f MB/s   ours / nginx %.2fx (goal >= 1x)\n",
                    mb / ow, mb / nw, nw / ow);
        std::printf("  %d ranges at once ours %8.1f MB/s   nginx %8.1f MB/s   ours / nginx %.2fx (goal >= 1x)\n",
                    kParallelRanges, mb / orr, mb / nr, nr / orr);
      }
      std::printf("\nunder attack from 127.0.0.2 (%d idle + %d slow-header connections, reopened when closed):\n",
                  kIdleAttackers, kSlowAttackers);
      std::printf("  the renderer's %d fetches of %llu KiB ranges (goal: median < 100 ms, worst < 1 s)\n", kAttackFetches,
                  static_cast<unsigned long long>(kAttackRangeBytes / 1024));
      for (const auto& [name, url] : {std::pair<const char*, std::string>{"ours", ours().url}, {"nginx", nginx.url()}}) {
        Latency l = fetchesUnderAttack(url);
        std::printf("  %-5s median %8.2f ms   worst %8.2f ms   failed %d\n", name, l.median * 1e3, l.worst * 1e3,
                    l.failures);
      }
      std::printf("  ours, resident memory growth under %d header lines of %zu MB from the renderer's address: %.1f MB"
                  " (goal < 64 MB)\n",
                  kHugeHeaders, kHugeHeaderBytes >> 20, growthUnderHugeHeaders(ours().url));
    }
  }
  std::error_code ignored;
  fs::remove_all(workFolder(), ignored);
  return status;
}
