// The Wi-Fi storage beside a fake device on 127.0.0.2: a kit with fast cycles and free ports, a
// wrapper whose network broadcast address the test sets (none until then), and a device folder
// that the fake also serves over HTTP.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "platform/RunLoop.h"
#include "storage/wireless/DMProtocolWrapper.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "storage/wireless/OvWirelessStorageFileManagerInitializer.h"
#include "support/TestSupport.h"
#include "wifidisk/transport/WifiDiskTransport.h"

class WirelessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WifiDiskConfig config;
    config.deviceCommandPort = fake.commandPort();
    config.deviceDiscoveryPort = fake.discoveryPort();
    config.phoneDiscoveryPort = 0;
    config.phoneStatusPort = 0;
    config.cycleMs = 100;
    config.listenTimeoutMs = 100;
    adjust(config);
    device = testsupport::makeTempDir("device");
    std::filesystem::create_directories(device / "SD");
    fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });
    kit = std::make_unique<DMPMSDKManagerImplement>(config, testsupport::makeTempDir("kit").string());
    wrapper = std::make_unique<DMProtocolWrapper>(*kit, [this] { return address; });
  }
  void TearDown() override {
    kit.reset();  // stops the service and forgets the wrapper before it goes
    platform::RunLoop::main().runFor(std::chrono::milliseconds(0));
  }
  // A test's own waits of the kit.
  virtual void adjust(WifiDiskConfig&) {}
  // Lets the fake answer the discovery the kit runs now.
  void answerDiscovery() { fake.setPhonePort(DM_SocketPort(kit->context().discovery.listenFd)); }
  // Discovery running on `session` with the network up, and the fake found.
  void discoverWith(OvWirelessStorageFileManagerInitializer& session) {
    address = fake.address();
    ASSERT_TRUE(session.startDiscoverService());
    answerDiscovery();
    ASSERT_TRUE(runUntil([&] { return session.discoveredCount() == 1; }));
  }
  bool runUntil(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, std::chrono::seconds(30));
  }

  static FakeWifiDisk::Options fakeOptions() {
    FakeWifiDisk::Options options;
    options.httpPort = 0;
    return options;
  }

  FakeWifiDisk fake{fakeOptions()};
  std::filesystem::path device;
  std::optional<std::string> address;
  std::unique_ptr<DMPMSDKManagerImplement> kit;
  std::unique_ptr<DMProtocolWrapper> wrapper;
};

// The same, with the device's storage found and open, a folder of this machine beside it, and a
// temporary folder of the test's own (set before any thread of the kit runs).
class OpenWirelessFixture : public WirelessFixture {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    previousTmp = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    const std::filesystem::path ownTmp = testsupport::testHome() / "tmp";
    std::filesystem::create_directories(ownTmp);
    ::setenv("TMPDIR", ownTmp.c_str(), 1);
    WirelessFixture::SetUp();
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, std::chrono::milliseconds(100));
    wireless = std::make_shared<OvWirelessStorageFileManager>(*session, [](std::chrono::milliseconds) {});
    discoverWith(*session);
    ASSERT_TRUE(wireless->openWirelessStorageWithError());
    local = testsupport::makeTempDir("local");
  }
  void TearDown() override {
    wireless.reset();
    session.reset();
    WirelessFixture::TearDown();
    previousTmp ? ::setenv("TMPDIR", previousTmp->c_str(), 1) : ::unsetenv("TMPDIR");
  }

  std::optional<std::string> previousTmp;
  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::shared_ptr<OvWirelessStorageFileManager> wireless;
  std::filesystem::path local;
};
