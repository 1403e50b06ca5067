// The Wi-Fi storage across a restart of the device: the fake device runs as its own process,
// is ended and started again on the same ports. Discovery loses it (one disappear notification)
// and finds it again (an appear notification); the session then opens on it once more and its
// files read over HTTP as before.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/OvFileHandle.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageByteStreams.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "support/TestSupport.h"
#include "wifidisk/transport/WifiDiskTransport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 60s;

uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// tools/fake-wifidisk as a child process; its output is drained on a thread of its own, so the
// device never waits on a full pipe, and the ports it bound are read from its first line.
class FakeDeviceProcess {
 public:
  struct Ports {
    unsigned udp = 0, tcp = 0, http = 0;
  };

  FakeDeviceProcess(const fs::path& tree, uint16_t phonePort, const Ports& ports) {
    std::vector<std::string> args = {testsupport::toolPath("fake-wifidisk"), "--addr", "127.0.0.2",
                                     "--phone-port", std::to_string(phonePort),
                                     "--discovery-port", std::to_string(ports.udp),
                                     "--command-port", std::to_string(ports.tcp),
                                     "--http-port", std::to_string(ports.http),
                                     "--tree", tree.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, size_t(n));
        changed_.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~FakeDeviceProcess() { stop(); }

  // The ports of the "listening" line, or none when the device did not start.
  std::optional<Ports> ports() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return ended_ || output_.find('\n') != std::string::npos; });
    Ports ports;
    char address[64] = {};
    if (std::sscanf(output_.c_str(), "listening %63s udp %u tcp %u http %u", address, &ports.udp, &ports.tcp,
                    &ports.http) != 4)
      return std::nullopt;
    return ports;
  }
  // Frames the device logged with this command number.
  size_t received(int cmd) {
    std::lock_guard lock(mutex_);
    const std::string mark = "cmd " + std::to_string(cmd) + ":";
    size_t count = 0;
    for (size_t at = output_.find(mark); at != std::string::npos; at = output_.find(mark, at + 1)) ++count;
    return count;
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

bool bindable(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(0x7f000002);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Free ports on 127.0.0.2 for the device, below the range from which the system hands out ports to
// sockets that ask for none: a port of that range may be taken by any socket while the device is
// down, and the restarted device could not bind it again.
std::optional<FakeDeviceProcess::Ports> stablePorts() {
  unsigned low = 32768, high = 60999;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%u %u", &low, &high) != 2) low = 32768;
    std::fclose(range);
  }
  const unsigned first = 10000, last = std::min(low, 27000u);  // the device's own ports lie above
  if (last <= first + 100) return std::nullopt;
  std::mt19937 random(std::random_device{}());
  std::vector<unsigned> chosen;
  for (int attempt = 0; attempt < 1000 && chosen.size() < 3; ++attempt) {
    const unsigned port = first + random() % (last - first);
    if (std::find(chosen.begin(), chosen.end(), port) == chosen.end() && bindable(SOCK_STREAM, uint16_t(port)) &&
        bindable(SOCK_DGRAM, uint16_t(port)))
      chosen.push_back(port);
  }
  if (chosen.size() < 3) return std::nullopt;
  return FakeDeviceProcess::Ports{chosen[0], chosen[1], chosen[2]};
}

TEST(WirelessReconnect, ARestartedDeviceIsLostFoundAndOpenedAgain) {
  if (!fs::exists(testsupport::toolPath("fake-wifidisk"))) GTEST_SKIP() << "tools/fake-wifidisk is not built";
  const fs::path tree = testsupport::makeTempDir("device");
  fs::create_directories(tree / "SD" / "Music");
  std::string song(200000, '\0');
  for (size_t i = 0; i < song.size(); ++i) song[i] = char(i * 13 + (i >> 8));
  testsupport::writeFile(tree / "SD" / "Music" / "a.flac", song);

  const uint16_t phonePort = freeUdpPort();
  const auto chosen = stablePorts();
  if (!chosen) GTEST_SKIP() << "no free ports on 127.0.0.2 below the range of outgoing connections";
  auto device = std::make_unique<FakeDeviceProcess>(tree, phonePort, *chosen);
  const auto ports = device->ports();
  ASSERT_TRUE(ports) << "the fake device process did not start";

  WifiDiskConfig config;
  config.deviceDiscoveryPort = uint16_t(ports->udp);
  config.deviceCommandPort = uint16_t(ports->tcp);
  config.phoneDiscoveryPort = phonePort;
  config.phoneStatusPort = 0;
  config.cycleMs = 100;
  config.listenTimeoutMs = 100;
  auto kit = std::make_unique<DMPMSDKManagerImplement>(config, testsupport::makeTempDir("kit").string());
  DMProtocolWrapper wrapper(*kit, [] { return std::optional<std::string>("127.0.0.2"); });
  OvWirelessStorageFileManagerInitializer session(wrapper, 100ms);
  auto files = std::make_shared<OvWirelessStorageFileManager>(session);
  files->setDeviceHttpPort(uint16_t(ports->http));
  OvRegisterWirelessStorageByteStreams(files);
  int appeared = 0, disappeared = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::ObserverToken> tokens;
  tokens.push_back(center.addObserver(OvFileManagerDidAppearWirelessStorageNotification, &session,
                                      [&](const auto&) { ++appeared; }));
  tokens.push_back(center.addObserver(OvFileManagerDidDisappearWirelessStorageNotification, &session,
                                      [&](const auto&) { ++disappeared; }));
  const auto runUntil = [](const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, kDeadline);
  };
  const platform::Url song1 = platform::Url::parse("wireless://127.0.0.2/Music/a.flac");
  const auto readSong = [&] {
    OvFileRef handle = OvFileOpen(song1, kOvFileModeRead);
    if (!handle) return std::string();
    std::string bytes(song.size() + 1, '\0');
    bytes.resize(size_t(OvFileRead(handle, bytes.size(), bytes.data())));
    OvFileClose(handle);
    return bytes;
  };

  ASSERT_TRUE(session.startDiscoverService());
  ASSERT_TRUE(runUntil([&] { return session.discoveredCount() == 1; }));
  EXPECT_EQ(appeared, 1);
  ASSERT_TRUE(files->openWirelessStorageWithError());
  EXPECT_TRUE(readSong() == song);

  // The device ends: lost once, and nothing answers any more.
  device->stop();
  ASSERT_TRUE(runUntil([&] { return disappeared == 1; }));
  EXPECT_EQ(session.discoveredCount(), 0);
  EXPECT_FALSE(files->contentsOfDirectoryAtURL(platform::Url::parse("wireless:///Music"), false));
  EXPECT_TRUE(readSong().empty());

  // The device starts again on the same ports: found again, and the session opens on it anew.
  device = std::make_unique<FakeDeviceProcess>(tree, phonePort, *ports);
  ASSERT_TRUE(device->ports()) << "the fake device process did not start again";
  ASSERT_TRUE(runUntil([&] { return appeared == 2 && session.discoveredCount() == 1; }));
  session.closeStorage();
  ASSERT_TRUE(files->openWirelessStorageWithError());
  EXPECT_EQ(device->received(2), 1u);  // logged in on the restarted device
  const auto listed = files->contentsOfDirectoryAtURL(platform::Url::parse("wireless:///Music"), false);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].url.string(), song1.string());
  EXPECT_TRUE(readSong() == song);
  EXPECT_EQ(disappeared, 1);

  OvRegisterWirelessStorageByteStreams(nullptr);
  session.closeStorage();
  session.stopDiscoverService();
  tokens.clear();
  kit.reset();
  platform::RunLoop::main().runFor(0ms);
}

}  // namespace
