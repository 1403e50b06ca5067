// Discovery and heartbeat end to end against the fake device on 127.0.0.2: found, described and
// kept alive; lost when its answers stop or its process is stopped; a second device coming and
// going; hostile answers from the device and from a stranger on another loopback address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "support/TestSupport.h"
#include "wifidisk/discovery/DiscoveryService.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 20s;

std::string lengthField(uint32_t length) {
  return std::string{char(length & 0xff), char((length >> 8) & 0xff), char((length >> 16) & 0xff), char(length >> 24)};
}

// The discovery service with its callbacks recorded, waiting on them with generous deadlines.
class Discovery {
 public:
  Discovery(const std::string& broadcast, uint16_t devicePort) {
    ctx_.broadcastAddress = broadcast;
    ctx_.config.deviceDiscoveryPort = devicePort;
    ctx_.config.phoneDiscoveryPort = 0;
    // Short cycles; life counts as specified, so a loss still takes 21 of them.
    ctx_.config.cycleMs = 50;
    ctx_.config.broadcastPauseMs = 10;
    ctx_.config.listenTimeoutMs = 100;
    ctx_.deviceAdded = [this](const DeviceRecord& r) { note(added_, r); };
    ctx_.deviceLost = [this](const DeviceRecord& r) { note(lost_, r); };
  }
  ~Discovery() { stop(); }

  uint16_t start() {
    EXPECT_EQ(dm_discovery_start(ctx_), 0);
    return dm_discovery_listen_port(ctx_);
  }
  void stop() { dm_discovery_stop(ctx_); }

  bool waitAdded(size_t count) { return waitFor([&] { return added_.size() >= count; }); }
  bool waitLost(size_t count) { return waitFor([&] { return lost_.size() >= count; }); }
  std::vector<DeviceRecord> added() {
    std::lock_guard lock(mutex_);
    return added_;
  }
  std::vector<DeviceRecord> lost() {
    std::lock_guard lock(mutex_);
    return lost_;
  }
  DiscoveryContext& ctx() { return ctx_; }

 private:
  void note(std::vector<DeviceRecord>& into, const DeviceRecord& record) {
    {
      std::lock_guard lock(mutex_);
      into.push_back(record);
    }
    changed_.notify_all();
  }
  template <typename Pred>
  bool waitFor(Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, pred);
  }

  DiscoveryContext ctx_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DeviceRecord> added_, lost_;
};

TEST(WifiDiskDiscovery, DeviceIsFoundDescribedAndKeptAlive) {
  FakeWifiDisk fake;
  Discovery discovery(fake.address(), fake.discoveryPort());
  fake.setPhonePort(discovery.start());
  ASSERT_TRUE(discovery.waitAdded(1));
  const DeviceRecord added = discovery.added()[0];
  EXPECT_EQ(added.ip, "127.0.0.2");
  EXPECT_EQ(added.device_name, "Fake Disk");
  EXPECT_EQ(added.mac, "02:00:00:00:00:02");
  EXPECT_EQ(added.device_id, "FAKE-0001");
  EXPECT_EQ(added.p2pUuid, "p2p-0001");
  EXPECT_EQ(added.port, 13111);
  EXPECT_EQ(added.suppServ, 7);
  EXPECT_EQ(added.miscellaneous, "none");
  EXPECT_EQ(added.type, 1);

  // Well past a life's worth of cycles, every heartbeat answered: still there, added once.
  ASSERT_TRUE(fake.waitUntil([&] { return fake.received(1027) >= 45; }, kDeadline));
  EXPECT_TRUE(discovery.lost().empty());
  EXPECT_EQ(discovery.added().size(), 1u);
  const auto described = dm_get_dev_detail_list(discovery.ctx().devices);
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].device_name, "Fake Disk");

  // Every request went out exactly as the device's library writes it.
  const std::vector<std::pair<int, std::string>> golden = {
      {1024, R"({ "header": { "cmd": 1024, "seq": 0, "error": 0 } })"},
      {1025, R"({ "header": { "cmd": 1025, "seq": 0, "error": 0 } })"},
      {1027, R"({ "header": { "cmd": 1027, "seq": 0, "error": 0 } })"},
  };
  for (const auto& frame : fake.frames()) {
    bool matched = false;
    for (const auto& [cmd, text] : golden)
      if (frame.cmd == cmd) matched = frame.bytes == lengthField(uint32_t(text.size())) + text;
    EXPECT_TRUE(matched) << frame.cmd << ": " << frame.text;
  }
  // Searches are broadcast to the given address; its answer named the device by its own address.
  EXPECT_GE(fake.received(1024), 2u);
  EXPECT_EQ(fake.received(1025), 1u);
}

TEST(WifiDiskDiscovery, SilentDeviceIsLostOnceAndFoundAfresh) {
  FakeWifiDisk fake;
  Discovery discovery(fake.address(), fake.discoveryPort());
  fake.setPhonePort(discovery.start());
  ASSERT_TRUE(discovery.waitAdded(1));
  fake.setAnswerHeartbeat(false);
  fake.setAnswerSearch(false);
  const size_t answeredBeats = fake.received(1027);
  ASSERT_TRUE(discovery.waitLost(1));
  // Twenty heartbeats follow the last answer that counted before the loss. The last of them left
  // a cycle before the loss, and a busy machine may hand it to the device later still: waited for
  // (a loss after fewer beats sends no more, so the wait then fails).
  EXPECT_TRUE(fake.waitUntil([&] { return fake.received(1027) - answeredBeats >= 20u; }, kDeadline))
      << fake.received(1027) - answeredBeats << " heartbeats before the loss";
  EXPECT_EQ(discovery.lost()[0].ip, "127.0.0.2");
  EXPECT_TRUE(discovery.lost()[0].device_name.empty()) << "a lost record holds its address only";
  EXPECT_EQ(is_dev_exist(discovery.ctx().devices, "127.0.0.2"), 0);
  EXPECT_TRUE(dm_get_dev_detail_list(discovery.ctx().devices).empty());

  const size_t beatsAtLoss = fake.received(1027);
  fake.setAnswerSearch(true);
  fake.setAnswerHeartbeat(true);
  ASSERT_TRUE(discovery.waitAdded(2));
  EXPECT_EQ(discovery.lost().size(), 1u);
  EXPECT_GE(fake.received(1025), 2u);
  (void)beatsAtLoss;
}

TEST(WifiDiskDiscovery, DeviceWithoutUsableDetailsIsAskedAgainAndNeverLost) {
  for (const bool answersDetails : {false, true}) {
    FakeWifiDisk fake;
    fake.setAnswerDetail(answersDetails);
    // Answered details of type 2 leave the device undescribed, as no answer does.
    fake.setDetails(fakejson::Object{{"device_name", "Router"}, {"type", 2}});
    Discovery discovery(fake.address(), fake.discoveryPort());
    fake.setPhonePort(discovery.start());
    ASSERT_TRUE(fake.waitUntil([&] { return fake.received(1025) >= 25; }, kDeadline));
    EXPECT_EQ(fake.received(1027), 0u);
    EXPECT_TRUE(discovery.added().empty());
    EXPECT_TRUE(discovery.lost().empty());
    EXPECT_EQ(is_dev_exist(discovery.ctx().devices, "127.0.0.2"), 1);
    EXPECT_TRUE(dm_get_dev_detail_list(discovery.ctx().devices).empty());
  }
}

TEST(WifiDiskDiscovery, SecondDeviceAppearsAndGoes) {
  FakeWifiDisk::Options first;
  first.broadcastAddress = "127.255.255.255";
  FakeWifiDisk fake(first);
  FakeWifiDisk::Options secondOptions = first;
  secondOptions.address = "127.0.0.4";
  secondOptions.discoveryPort = fake.discoveryPort();
  auto second = std::make_unique<FakeWifiDisk>(secondOptions);
  second->setDetails(fakejson::Object{{"device_name", "Second"}, {"type", 1}});

  Discovery discovery("127.255.255.255", fake.discoveryPort());
  const uint16_t phonePort = discovery.start();
  fake.setPhonePort(phonePort);
  second->setPhonePort(phonePort);
  ASSERT_TRUE(discovery.waitAdded(2));
  std::vector<std::string> names;
  for (const auto& record : dm_get_dev_detail_list(discovery.ctx().devices)) names.push_back(record.device_name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Fake Disk", "Second"}));

  second.reset();
  ASSERT_TRUE(discovery.waitLost(1));
  EXPECT_EQ(discovery.lost()[0].ip, "127.0.0.4");
  EXPECT_EQ(is_dev_exist(discovery.ctx().devices, "127.0.0.2"), 1);
}

TEST(WifiDiskDiscovery, StopFreesListedDevicesWithoutReportingThem) {
  FakeWifiDisk fake;
  Discovery discovery(fake.address(), fake.discoveryPort());
  fake.setPhonePort(discovery.start());
  ASSERT_TRUE(discovery.waitAdded(1));
  discovery.stop();
  EXPECT_TRUE(discovery.lost().empty());
  EXPECT_EQ(dm_dev_count(discovery.ctx().devices), 0);
  EXPECT_EQ(dm_discovery_start(discovery.ctx()), 0) << "a stopped service starts again";
}

TEST(WifiDiskDiscovery, HostileAnswersLeaveTheListAsItWas) {
  FakeWifiDisk fake;
  FakeWifiDisk::Options spooferOptions;
  spooferOptions.address = "127.0.0.3";
  FakeWifiDisk spoofer(spooferOptions);
  Discovery discovery(fake.address(), fake.discoveryPort());
  const uint16_t phonePort = discovery.start();
  fake.setPhonePort(phonePort);
  spoofer.setPhonePort(phonePort);
  ASSERT_TRUE(discovery.waitAdded(1));

  const std::string longText(9000, 'A');
  const std::vector<std::string> hostile = {
      lengthField(0),
      lengthField(0xFFFFFFFFu) + R"({"header":{"cmd":1024}})",
      lengthField(2000).substr(0, 2),
      FakeWifiDisk::frame("not json at all"),
      FakeWifiDisk::frame(R"([{"header":{"cmd":1024}}])"),
      FakeWifiDisk::frame(R"({"data":[{"type":1}]})"),
      FakeWifiDisk::frame(R"({"header":{"cmd":1026},"data":[{"type":1}]})"),
      FakeWifiDisk::frame(R"({"header":{"cmd":"1024"}})"),
      FakeWifiDisk::frame(R"({"header":{"cmd":1025},"data":[{"device_name":"Evil","type":1}]})"),
      FakeWifiDisk::frame(R"({"header":{"cmd":1025},"data":[{"device_name":")" + longText + R"(","type":1}]})"),
      FakeWifiDisk::frame(R"({"header":{"cmd":1024,"session":")" + std::string(7000, 's') + R"("}})"),
      std::string(8200, '\x7f'),
  };
  // From the stranger, then a search answer of its own as a marker: the listener reads one
  // socket in order, so once the marker is listed every hostile datagram before it was handled.
  for (const std::string& datagram : hostile) spoofer.sendToPhone(datagram);
  spoofer.sendToPhone(FakeWifiDisk::frame(R"({"header":{"cmd":1024,"seq":0,"error":0}})"));
  ASSERT_TRUE(fake.waitUntil([&] { return is_dev_exist(discovery.ctx().devices, "127.0.0.3") == 1; }, kDeadline));
  auto described = dm_get_dev_detail_list(discovery.ctx().devices);
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].device_name, "Fake Disk");
  EXPECT_EQ(dm_dev_count(discovery.ctx().devices), 2);
  EXPECT_EQ(discovery.added().size(), 1u);

  // From the device itself: every heartbeat answered with hostile bytes no longer keeps it alive.
  for (const std::string& datagram : hostile) fake.sendToPhone(datagram);
  fake.setDiscoveryReply(1027, lengthField(0xFFFFFFFFu));
  fake.setDiscoveryReply(1024, std::string(8200, '{'));
  ASSERT_TRUE(discovery.waitLost(1));
  EXPECT_EQ(discovery.lost()[0].ip, "127.0.0.2");
  EXPECT_EQ(discovery.added().size(), 1u);
  described = dm_get_dev_detail_list(discovery.ctx().devices);
  EXPECT_TRUE(described.empty());
}

// The fake device as its own process, which the test stops with SIGSTOP as a hung device.
class FakeProcess {
 public:
  explicit FakeProcess(uint16_t phonePort) {
    const std::string program = testsupport::toolPath("fake-wifidisk");
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const std::string port = std::to_string(phonePort);
      ::execl(program.c_str(), program.c_str(), "--addr", "127.0.0.2", "--discovery-port", "0",
              "--broadcast", "127.255.255.255", "--command-port", "0", "--phone-port", port.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    output_ = ::fdopen(out[0], "r");
    char line[256] = {};
    unsigned udp = 0, tcp = 0;
    char address[64] = {};
    if (output_ && std::fgets(line, sizeof line, output_) &&
        std::sscanf(line, "listening %63s udp %u tcp %u", address, &udp, &tcp) == 3)
      port_ = uint16_t(udp);
  }
  ~FakeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_) std::fclose(output_);
  }
  uint16_t port() const { return port_; }
  void signal(int number) { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  uint16_t port_ = 0;
};

TEST(WifiDiskDiscovery, StoppedDeviceProcessIsLostAndFoundWhenItContinues) {
  if (!std::filesystem::exists(testsupport::toolPath("fake-wifidisk"))) GTEST_SKIP() << "tools/fake-wifidisk is not built";
  // The listener's port first, so the device process knows where to answer.
  Discovery discovery("127.255.255.255", 0);
  const uint16_t phonePort = discovery.start();
  discovery.stop();
  FakeProcess device(phonePort);
  ASSERT_NE(device.port(), 0) << "the fake device process did not start";
  Discovery running("127.255.255.255", device.port());
  running.ctx().config.phoneDiscoveryPort = phonePort;
  ASSERT_NE(running.start(), 0);
  ASSERT_TRUE(running.waitAdded(1));
  EXPECT_EQ(running.added()[0].ip, "127.0.0.2");

  device.signal(SIGSTOP);
  ASSERT_TRUE(running.waitLost(1));
  EXPECT_EQ(running.lost()[0].ip, "127.0.0.2");
  EXPECT_TRUE(dm_get_dev_detail_list(running.ctx().devices).empty());

  device.signal(SIGCONT);
  ASSERT_TRUE(running.waitAdded(2));
  EXPECT_EQ(running.lost().size(), 1u);
}

}  // namespace
