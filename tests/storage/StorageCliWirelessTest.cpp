// storage-cli on wireless URLs against the in-process fake device: a listing, a copy to this
// machine and back that stays byte-identical, a move and a removal on the device, and a failure
// that ends with status 1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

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

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StorageCliWireless, ListsCopiesMovesAndRemovesOnTheDevice) {
  FakeWifiDisk::Options options;
  options.phonePort = freeUdpPort();
  FakeWifiDisk fake(options);
  const fs::path device = testsupport::makeTempDir("device");
  const fs::path local = testsupport::makeTempDir("local");
  fs::create_directories(device / "SD" / "Music");
  std::string song(300000, '\0');
  for (size_t i = 0; i < song.size(); ++i) song[i] = char(i * 7 + (i >> 9));
  std::ofstream(device / "SD" / "Music" / "a.flac", std::ios::binary) << song;
  fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });
  const std::string cli = std::string(STORAGE_CLI) + " --broadcast " + fake.address() + " --command-port " +
                          std::to_string(fake.commandPort()) + " --discovery-port " +
                          std::to_string(fake.discoveryPort()) + " --phone-port " + std::to_string(options.phonePort) + " ";

  const auto listed = testsupport::runTool(cli + "ls wireless:///Music");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"url\": \"wireless://127.0.0.2/Music/a.flac\""), std::string::npos) << listed.out;

  const auto down = testsupport::runTool(cli + "cp wireless:///Music/a.flac file://" + (local / "a.flac").string());
  ASSERT_EQ(down.status, 0) << down.out;
  EXPECT_EQ(contents(local / "a.flac"), song);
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
}

}  // namespace
