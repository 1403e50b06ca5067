// The Wi-Fi storage session against the fake device: discovery started once and only with a
// network (the watchdog starting it when one comes and closing everything when it goes), the
// device count and its notifications, the open sequence on the first device and disk, a failed
// open that logs the device out again, and what stays readable after closing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "storage/WirelessFixture.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageFileManagerInitializer.h"

namespace {

using namespace std::chrono_literals;
using State = FakeWifiDisk::DeviceState;

class WirelessSession : public WirelessFixture {
 protected:
  void SetUp() override {
    WirelessFixture::SetUp();
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, 100ms);
    auto& center = platform::NotificationCenter::defaultCenter();
    tokens.push_back(center.addObserver(OvFileManagerDidAppearWirelessStorageNotification, session.get(),
                                        [this](const auto&) { ++appeared; }));
    tokens.push_back(center.addObserver(OvFileManagerDidDisappearWirelessStorageNotification, session.get(),
                                        [this](const auto&) { ++disappeared; }));
  }
  void TearDown() override {
    tokens.clear();
    session.reset();
    WirelessFixture::TearDown();
  }
  // Discovery running and the fake found.
  void discover() {
    discoverWith(*session);
  }

  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::vector<platform::ObserverToken> tokens;
  int appeared = 0, disappeared = 0;
};

TEST_F(WirelessSession, DiscoveryStartsOnceAndOnlyWithANetwork) {
  EXPECT_FALSE(session->startDiscoverService());
  EXPECT_FALSE(session->discoveringService());
  address = fake.address();  // the network comes: the watchdog starts discovery
  ASSERT_TRUE(runUntil([&] { return session->discoveringService(); }));
  const uint64_t tagAfterStart = wrapper->createDMPMTaskInfoWithCommand(0).commandTag;
  EXPECT_TRUE(session->startDiscoverService());
  EXPECT_EQ(wrapper->createDMPMTaskInfoWithCommand(0).commandTag, tagAfterStart + 1);  // no second start
  session->stopDiscoverService();
  EXPECT_FALSE(session->discoveringService());
}

TEST_F(WirelessSession, OpensOnTheFirstDeviceAndDiskAndKeepsItsNamesAfterClosing) {
  discover();
  EXPECT_EQ(appeared, 1);
  ASSERT_TRUE(session->setupStorageWithError());
  EXPECT_TRUE(session->isOpened());
  EXPECT_EQ(session->rootDir(), "SD");
  EXPECT_EQ(session->prefixDirPath(), "/SD");
  EXPECT_EQ(session->firmwareVersion(), "2.1.7");
  EXPECT_EQ(session->deviceName(), "Fake Disk");
  EXPECT_TRUE(fake.state().loggedIn);
  session->closeStorage();
  EXPECT_FALSE(session->isOpened());
  EXPECT_FALSE(fake.state().loggedIn);
  EXPECT_EQ(session->rootDir(), "SD");
  EXPECT_EQ(session->deviceName(), "Fake Disk");
}

TEST_F(WirelessSession, FailedOpensLeaveNoDeviceLoggedIn) {
  EXPECT_FALSE(session->setupStorageWithError());  // no device found yet
  discover();
  fake.withState([](State& s) { s.disks.clear(); });
  EXPECT_FALSE(session->setupStorageWithError());
  EXPECT_FALSE(session->isOpened());
  EXPECT_FALSE(fake.state().loggedIn);

  fake.withState([](State& s) { s.errors[52] = 7; });
  fake.withState([](State& s) {
    s.disks = {fakejson::Value(fakejson::Object{{"displayName", "SD"}, {"path", "/SD"}, {"size", int64_t(1)},
                                                {"avSize", int64_t(1)}, {"diskType", 1}, {"auth", 0}, {"fsType", "exfat"}})};
  });
  EXPECT_FALSE(session->setupStorageWithError());  // the version read fails after the connect
  EXPECT_FALSE(fake.state().loggedIn);
}

TEST_F(WirelessSession, NetworkLossClosesEverythingOnceAndLostDevicesNeverGoNegative) {
  discover();
  ASSERT_TRUE(session->setupStorageWithError());
  address.reset();
  ASSERT_TRUE(runUntil([&] { return !session->discoveringService(); }));
  EXPECT_EQ(disappeared, 1);
  EXPECT_FALSE(session->isOpened());
  EXPECT_EQ(session->discoveredCount(), 0);
  platform::RunLoop::main().runFor(300ms);  // further watchdog rounds without devices do nothing
  EXPECT_EQ(disappeared, 1);

  // The network returns: discovery restarts and the device appears again; when it then stops
  // answering heartbeats it is lost and the count stays at zero.
  address = fake.address();
  ASSERT_TRUE(runUntil([&] { return session->discoveringService(); }));
  answerDiscovery();
  ASSERT_TRUE(runUntil([&] { return session->discoveredCount() == 1; }));
  ASSERT_TRUE(session->setupStorageWithError());
  fake.setAnswerHeartbeat(false);
  fake.setAnswerSearch(false);
  fake.setAnswerDetail(false);
  ASSERT_TRUE(runUntil([&] { return disappeared == 2; }));
  EXPECT_EQ(session->discoveredCount(), 0);
}

}  // namespace
