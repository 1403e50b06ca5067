// Download throughput of the Wi-Fi disk client's resumable download (dmFDownload: range workers,
// data and record files beside the target) from the fake device over loopback, beside the curl
// tool fetching the same file from nginx serving the same folder, in the same run. Both write
// their copy into the same local folder, so both pay the same disk cost.
//
// Five downloads of each in turns; the medians of the wall times, each as MB/s, and the client's
// throughput over curl's (goal: at least 0.8). Needs nginx and curl; says so and ends without.
//
// Then the whole wifidisk-cli process, start to exit: `get` of the same file beside curl fetching
// it from the fake device's own HTTP service, and `ls` of a 10,000-entry folder beside the same
// listing call made in this process on a connected client (what the tool adds: its start, its
// connect and its end). Medians of five, in turns, and their ratios.
//
//   wifidisk_download_bench [--runs N] [--mb N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "wifidisk/file/FileClient.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/transfer/Transfer.h"
#include "wifidisk/transport/WifiDiskLog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path workFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "wifidisk-bench-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made) return fs::path();
    // nginx's worker runs as an unprivileged user when the bench runs as root.
    fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return fs::path(made);
  }();
  return folder;
}

uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// nginx in the foreground with a private configuration serving the device's disk folder.
class Nginx {
 public:
  explicit Nginx(const fs::path& root) {
    port_ = freePort();
    const fs::path prefix = workFolder() / "nginx";
    fs::create_directories(prefix / "temp");
    const std::string temp = (prefix / "temp").string();
    std::ofstream(prefix / "nginx.conf")
        << "worker_processes 1;\nerror_log " << (prefix / "error.log").string() << ";\npid "
        << (prefix / "nginx.pid").string() << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
        << "  sendfile on;\n  client_body_temp_path " << temp << ";\n  proxy_temp_path " << temp
        << ";\n  fastcgi_temp_path " << temp << ";\n  uwsgi_temp_path " << temp << ";\n  scgi_temp_path " << temp
        << ";\n  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root.string() << ";\n  }\n}\n";
    std::vector<std::string> args = {"nginx", "-p", prefix.string(), "-c", (prefix / "nginx.conf").string(),
                                     "-g", "daemon off;"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // Start-up wait of a peer tool (a bench may wait on time; tests may not).
    for (int i = 0; pid_ > 0 && i < 200 && !accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGQUIT);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

void writeFile(const fs::path& path, uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint32_t seed = 7;
  for (uint64_t done = 0; done < bytes; done += block.size()) {
    for (char& c : block) {
      seed = seed * 1664525u + 1013904223u;
      c = char(seed >> 24);
    }
    out.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), bytes - done)));
  }
}

// Seconds for one fresh download into `into`; negative on a failure or a short file.
double clientDownload(dm_service_ctx& ctx, const fs::path& into, uint64_t bytes) {
  fs::remove_all(into);
  fs::create_directories(into);
  const auto start = std::chrono::steady_clock::now();
  const int rc = dmFDownload(1, into.string(), "/SD/big.bin", ctx);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code error;
  if (rc != 0 || fs::file_size(into / "big.bin", error) != bytes) {
    std::fprintf(stderr, "the client's download failed: %d\n", rc);
    return -1;
  }
  return seconds;
}

double curlDownload(const std::string& url, const fs::path& into, uint64_t bytes) {
  fs::remove_all(into);
  fs::create_directories(into);
  const fs::path target = into / "big.bin";
  const auto run = benchsupport::runChild({"curl", "-s", "-f", "-o", target.string(), url});
  std::error_code error;
  if (run.wall < 0 || fs::file_size(target, error) != bytes) {
    std::fprintf(stderr, "curl's download failed\n");
    return -1;
  }
  return run.wall;
}

// Wall seconds of one wifidisk-cli run against the fake device; negative when it failed.
double cliRun(const FakeWifiDisk& fake, const fs::path& kit, std::vector<std::string> command) {
  std::vector<std::string> args = {WIFIDISK_CLI};
  args.insert(args.end(), command.begin(), command.end());
  args.insert(args.end(), {"--device", fake.address(), "--broadcast", fake.address(), "--device-port",
                           std::to_string(fake.discoveryPort()), "--command-port", std::to_string(fake.commandPort()),
                           "--listen-port", "0", "--status-port", "0", "--kit", kit.string()});
  return benchsupport::runChild(args).wall;
}

// wifidisk-cli get and ls, whole processes, beside their peers.
int compareCli(const fs::path& device, uint64_t bytes, int runs) {
  constexpr int kEntries = 10000;
  const fs::path many = device / "SD" / "many";
  fs::create_directories(many);
  for (int i = 0; i < kEntries; ++i) std::ofstream(many / ("track-" + std::to_string(i) + ".flac")) << i;
  FakeWifiDisk::Options options;
  options.httpPort = 0;
  FakeWifiDisk fake(options);
  fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });
  const fs::path kit = workFolder() / "cli-kit", into = workFolder() / "cli-get";
  fs::create_directories(kit);
  const std::string url = "http://" + fake.address() + ":" + std::to_string(fake.httpPort()) + "/SD/big.bin";
  const auto get = [&] {
    fs::remove_all(into);
    fs::create_directories(into);
    const double wall = cliRun(fake, kit, {"get", "/SD/big.bin", into.string()});
    std::error_code error;
    return fs::file_size(into / "big.bin", error) == bytes ? wall : -1;
  };
  const auto curl = [&] {
    fs::remove_all(into);
    fs::create_directories(into);
    const double wall = benchsupport::runChild({"curl", "-s", "-f", "-o", (into / "big.bin").string(), url}).wall;
    std::error_code error;
    return fs::file_size(into / "big.bin", error) == bytes ? wall : -1;
  };
  // The listing call on a client this process connected once.
  dm_service_ctx ctx;
  ctx.kitDirectory = workFolder() / "list-kit";
  fs::create_directories(ctx.kitDirectory);
  ctx.config.deviceCommandPort = fake.commandPort();
  ctx.config.deviceDiscoveryPort = fake.discoveryPort();
  ctx.config.phoneDiscoveryPort = 0;
  ctx.config.phoneStatusPort = 0;
  ctx.discovery.broadcastAddress = fake.address();
  DmConnectParams params;
  params.device.ip = fake.address();
  if (dmStartService(ctx) != 0 || dmConnectDevice(params, ctx) != 0) {
    std::fprintf(stderr, "cannot connect to the fake device\n");
    dmStopService(ctx);
    return 1;
  }
  const auto listCall = [&] {
    FileListRecord list;
    const auto start = std::chrono::steady_clock::now();
    const int rc = dmFGetList(ctx, "/SD/many", -1, &list);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 && list.nodes.size() == size_t(kEntries) ? seconds : -1;
  };
  get(), curl(), listCall();  // warm caches for both sides
  std::vector<double> cliGet, curlGet, cliLs, callLs;
  int rc = 0;
  for (int i = 0; i < runs; ++i) {
    cliGet.push_back(get());
    curlGet.push_back(curl());
    cliLs.push_back(cliRun(fake, kit, {"ls", "/SD/many"}));
    callLs.push_back(listCall());
  }
  dmDisconnectDevice(ctx);
  dmStopService(ctx);
  for (const auto* v : {&cliGet, &curlGet, &cliLs, &callLs})
    if (*std::min_element(v->begin(), v->end()) < 0) rc = 1;
  if (rc != 0) {
    std::fprintf(stderr, "a wifidisk-cli, curl or listing run failed\n");
    return rc;
  }
  const double g = benchsupport::median(cliGet), c = benchsupport::median(curlGet);
  const double l = benchsupport::median(cliLs), p = benchsupport::median(callLs);
  std::printf("whole processes, medians of %d, in turns (s):\n", runs);
  std::printf("  wifidisk-cli get (%.0f MB)   %.3f   curl from the fake's HTTP  %.3f   ratio %.2f\n",
              double(bytes) / 1e6, g, c, g / c);
  std::printf("  wifidisk-cli ls (%d entries) %.3f   the listing call alone   %.3f   ratio %.2f\n", kEntries, l, p,
              l / p);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  uint64_t megabytes = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--mb") == 0) megabytes = uint64_t(std::max(1, std::atoi(argv[i + 1])));
  }
  const uint64_t bytes = megabytes * 1'000'000;
  if (workFolder().empty()) return 1;
  dm_set_log_sink([](std::string_view) {});  // the client's debug lines would cost more than the bytes
  const fs::path device = workFolder() / "device";
  fs::create_directories(device / "SD");
  writeFile(device / "SD" / "big.bin", bytes);

  int rc = 0;
  {
    Nginx nginx(device / "SD");
    FakeWifiDisk fake;
    fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });
    dm_service_ctx ctx;
    ctx.kitDirectory = workFolder() / "kit";
    fs::create_directories(ctx.kitDirectory);
    ctx.config.deviceCommandPort = fake.commandPort();
    ctx.config.deviceDiscoveryPort = fake.discoveryPort();
    ctx.config.phoneDiscoveryPort = 0;
    ctx.config.phoneStatusPort = 0;
    ctx.discovery.broadcastAddress = fake.address();
    DmConnectParams params;
    params.device.ip = fake.address();
    params.device.type = 1;
    params.device.device_id = "FAKE-0001";
    params.device.device_name = "Fake Disk";
    if (!nginx.running()) {
      std::fprintf(stderr, "cannot start nginx (scripts/install-deps)\n");
      rc = 1;
    } else if (dmStartService(ctx) != 0 || dmConnectDevice(params, ctx) != 0) {
      std::fprintf(stderr, "cannot connect to the fake device\n");
      rc = 1;
    } else {
      const fs::path ours = workFolder() / "ours", theirs = workFolder() / "curl";
      // One untimed download each, so neither meets cold caches.
      clientDownload(ctx, ours, bytes);
      curlDownload(nginx.url("big.bin"), theirs, bytes);
      std::vector<double> client, curl;
      for (int i = 0; i < runs && rc == 0; ++i) {
        client.push_back(clientDownload(ctx, ours, bytes));
        curl.push_back(curlDownload(nginx.url("big.bin"), theirs, bytes));
        if (client.back() < 0 || curl.back() < 0) {
          std::fprintf(stderr, "a download failed (is curl installed?)\n");
          rc = 1;
        }
      }
      if (rc == 0) {
        const double mb = double(bytes) / 1e6;
        std::printf("%d downloads of %.0f MB each over loopback, in turns (s):\n", runs, mb);
        for (size_t i = 0; i < client.size(); ++i) std::printf("  client %.3f  curl %.3f\n", client[i], curl[i]);
        const double c = benchsupport::median(client), h = benchsupport::median(curl);
        std::printf("medians:\n");
        std::printf("  dmFDownload (fake device)  %8.1f MB/s  (%.3f s)\n", mb / c, c);
        std::printf("  curl (nginx)               %8.1f MB/s  (%.3f s)\n", mb / h, h);
        std::printf("  client / curl throughput: %.2fx (goal >= 0.8x)\n", h / c);
      }
      dmDisconnectDevice(ctx);
    }
    dmStopService(ctx);
  }
  if (compareCli(device, bytes, runs) != 0) rc = 1;
  std::error_code error;
  fs::remove_all(workFolder(), error);
  return rc;
}
