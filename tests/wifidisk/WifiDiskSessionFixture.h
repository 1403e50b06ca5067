// A running client service beside a fake device on 127.0.0.2, with a kit directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "support/TestSupport.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/transport/WifiDiskTransport.h"

// GoogleTest builds a new fixture object for each test, so the fake, the kit path and the service
// context are not shared between tests. Members are destroyed in reverse order, the context first
// and the fake last, so the fake outlives the service that talks to it.
class WifiDiskSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kit = testsupport::makeTempDir("kit");
    ctx.kitDirectory = kit;
    ctx.config.deviceCommandPort = fake.commandPort();
    ctx.config.deviceDiscoveryPort = fake.discoveryPort();
    // Port 0 lets the kernel pick a free port, so parallel runs do not collide; statusPort() reads
    // the chosen one back from the socket.
    ctx.config.phoneDiscoveryPort = 0;
    ctx.config.phoneStatusPort = 0;
    ctx.config.cycleMs = 100;
    ctx.config.listenTimeoutMs = 100;
    ctx.discovery.broadcastAddress = fake.address();
    ASSERT_EQ(dmStartService(ctx), 0);
  }
  // GoogleTest runs this even when the ASSERT in SetUp fails, so dmStopService also sees a context
  // whose start returned an error.
  void TearDown() override { dmStopService(ctx); }

  DmConnectParams connectParams() const {
    DmConnectParams params;
    params.device.ip = fake.address();
    params.device.type = 1;
    params.device.device_id = "FAKE-0001";
    params.device.device_name = "Fake Disk";
    return params;
  }
  int connect() { return dmConnectDevice(connectParams(), ctx); }
  uint16_t statusPort() const { return DM_SocketPort(ctx.statusFd); }

  std::vector<FakeWifiDisk::Frame> tcpFrames() const {
    std::vector<FakeWifiDisk::Frame> out;
    for (auto& frame : fake.frames())
      if (frame.tcp) out.push_back(frame);
    return out;
  }
  std::vector<int> tcpCommands() const {
    std::vector<int> out;
    for (auto& frame : tcpFrames()) out.push_back(frame.cmd);
    return out;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  FakeWifiDisk fake;
  std::filesystem::path kit;
  dm_service_ctx ctx;
};
