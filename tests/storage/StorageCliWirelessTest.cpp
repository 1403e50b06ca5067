// storage-cli on wireless URLs against the in-process fake device: a listing, a copy to this
// machine and back that stays byte-identical, a move and a removal on the device, a cut download
// that leaves the local file it was to replace, the device's space, and failures that end with
// status 1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Binds a loopback socket to port 0, reads back the number the kernel picked and closes the
// socket, so that the number can be bound again by whoever is given it.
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

std::string contents(const fs::path& path) { return testsupport::readFile(path); }

TEST(StorageCliWireless, ListsCopiesMovesAndRemovesOnTheDevice) {
  FakeWifiDisk::Options options;
  // The port is chosen before the fake is built because the fake takes its options at
  // construction; the tool is given the same number as --phone-port.
  options.phonePort = freeUdpPort();
  FakeWifiDisk fake(options);
  const fs::path device = testsupport::makeTempDir("device");
  const fs::path local = testsupport::makeTempDir("local");
  fs::create_directories(device / "SD" / "Music");
  std::string song(300000, '\0');
  // i * 7 alone repeats every 256 bytes. The added i >> 9 shifts each 512-byte block by one, so
  // byte 0 is 0 and byte 512 is 1, and a block that is swapped with its neighbour or written twice
  // shows up.
  for (size_t i = 0; i < song.size(); ++i) song[i] = char(i * 7 + (i >> 9));
  // The temporary stream is destroyed at the end of the statement, which writes the file out
  // before the tool runs.
  std::ofstream(device / "SD" / "Music" / "a.flac", std::ios::binary) << song;
  fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });
  const std::string cli = testsupport::toolPath("storage-cli") + " --broadcast " + fake.address() + " --command-port " +
                          std::to_string(fake.commandPort()) + " --discovery-port " +
                          std::to_string(fake.discoveryPort()) + " --phone-port " + std::to_string(options.phonePort) + " ";

  const auto listed = testsupport::runTool(cli + "ls wireless:///Music");
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The request names no host, yet the listed URL carries the device's address.
  EXPECT_NE(listed.out.find("\"url\": \"wireless://127.0.0.2/Music/a.flac\""), std::string::npos) << listed.out;

  const auto down = testsupport::runTool(cli + "cp wireless:///Music/a.flac file://" + (local / "a.flac").string());
  ASSERT_EQ(down.status, 0) << down.out;
  EXPECT_EQ(contents(local / "a.flac"), song);
  // The downloaded copy is what goes up, so b.flac equals song only if both directions kept the
  // bytes.
  const auto up = testsupport::runTool(cli + "cp file://" + (local / "a.flac").string() + " wireless:///Music/b.flac");
  ASSERT_EQ(up.status, 0) << up.out;
  EXPECT_EQ(contents(device / "SD" / "Music" / "b.flac"), song);

  ASSERT_EQ(testsupport::runTool(cli + "mv wireless:///Music/b.flac wireless:///c.flac").status, 0);
  EXPECT_EQ(contents(device / "SD" / "c.flac"), song);
  ASSERT_EQ(testsupport::runTool(cli + "rm wireless:///c.flac").status, 0);
  EXPECT_FALSE(fs::exists(device / "SD" / "c.flac"));

  const auto missing = testsupport::runTool(cli + "rm wireless:///Music/none.flac");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("\"ok\": false"), std::string::npos) << missing.out;

  // A download cut by the device fails with the facade's code and leaves the local file it was
  // to replace as it was, with nothing beside it; a whole one replaces it.
  testsupport::writeFile(local / "old.flac", "old bytes");
  // With 5000 set, the transfer stops well short of the 300000-byte song; the -1 set further down
  // lets it run to its end.
  fake.withState([](FakeWifiDisk::DeviceState& s) { s.downloadCloseAfter = 5000; });
  const auto cut = testsupport::runTool(cli + "cp wireless:///Music/a.flac file://" + (local / "old.flac").string());
  EXPECT_EQ(cut.status, 1) << cut.out;
  EXPECT_NE(cut.out.find("\"code\": 1"), std::string::npos) << cut.out;
  EXPECT_EQ(contents(local / "old.flac"), "old bytes");
  // A default-constructed iterator is the end, so this counts the entries in the folder: a
  // leftover partial file would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(local), {}), 2);  // a.flac and old.flac
  fake.withState([](FakeWifiDisk::DeviceState& s) { s.downloadCloseAfter = -1; });
  ASSERT_EQ(testsupport::runTool(cli + "cp wireless:///Music/a.flac file://" + (local / "old.flac").string()).status, 0);
  EXPECT_EQ(contents(local / "old.flac"), song);
  EXPECT_EQ(std::distance(fs::directory_iterator(local), {}), 2);
}

// df answers the first disk's capacity and free space in bytes (the device counts KiB) with the
// device's name; a device whose disk cannot be read fails with status 1.
TEST(StorageCliWireless, DfTellsTheDevicesSpaceInBytes) {
  struct Case {
    std::string name;
    // Changes the fake's state before the tool runs; for a case with a status other than 0 the
    // byte fields are not compared.
    std::function<void(FakeWifiDisk::DeviceState&)> device;
    int status;
    int64_t totalBytes, freeBytes;
  };
  // The first case leaves the fake as built and expects 31250000 KiB, which is 32000000000 bytes
  // and too large for 32 bits, hence the LL.
  const std::vector<Case> cases = {
      {"disk", [](FakeWifiDisk::DeviceState&) {}, 0, 31250000LL * 1024, 12500000LL * 1024},
      {"small disk",
       [](FakeWifiDisk::DeviceState& s) {
         // A size of 1000 must come out as 1000 * 1024 = 1024000 bytes, and an avSize of 0 as a
         // real 0 for a full disk.
         s.disks = {fakejson::Value(fakejson::Object{{"displayName", "SD"}, {"path", "/SD"}, {"size", int64_t(1000)},
                                                     {"avSize", int64_t(0)}, {"diskType", 1}, {"auth", 0},
                                                     {"fsType", "vfat"}})};
       },
       0, 1024000, 0},
      {"storage refused", [](FakeWifiDisk::DeviceState& s) { s.errors[100] = 5; }, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWifiDisk::Options options;
    options.phonePort = freeUdpPort();
    FakeWifiDisk fake(options);
    const fs::path device = testsupport::makeTempDir("device");
    fs::create_directories(device / "SD");
    fake.withState([&](FakeWifiDisk::DeviceState& s) {
      s.root = device.string();
      c.device(s);
    });
    const auto run = testsupport::runTool(testsupport::toolPath("storage-cli") + " --broadcast " + fake.address() +
                                          " --command-port " + std::to_string(fake.commandPort()) +
                                          " --discovery-port " + std::to_string(fake.discoveryPort()) +
                                          " --phone-port " + std::to_string(options.phonePort) + " df wireless:///");
    ASSERT_EQ(run.status, c.status) << run.out << run.err;
    // With exceptions off, output that is not JSON gives a discarded value, and the next check can
    // print the raw text.
    const auto out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << run.out;
    // A success may leave out ok and counts as true; a failure has to say false.
    EXPECT_EQ(out.value("ok", true), c.status == 0);
    if (c.status != 0) continue;
    EXPECT_EQ(out.value("storageType", -1), 2);
    // The default of -1 matches no expected size, so a missing key cannot pass, not even where 0
    // bytes free is expected.
    EXPECT_EQ(out.value("totalBytes", int64_t(-1)), c.totalBytes);
    EXPECT_EQ(out.value("freeBytes", int64_t(-1)), c.freeBytes);
    EXPECT_EQ(out.value("name", ""), "Fake Disk");
  }
}

}  // namespace
