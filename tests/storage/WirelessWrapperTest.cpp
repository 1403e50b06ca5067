// The synchronous wrapper over the Wi-Fi disk kit against the fake device: tags from 1026 on and
// unique across threads, command numbers, no start without a network, a missing answer as a
// failure, the Wi-Fi settings read and write under one number, and device appearance passed on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "storage/WirelessFixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Neither dereference is checked, so pass only a response that is present and holds the command
// number as int64_t.
int64_t commandOf(const DMResponse& response) { return *kitEntry<int64_t>(*response, "DiskClientCommand"); }

// Keeps a copy of each announced device in order of arrival, so a test can wait for the first one
// and then use its data.
class Appearances : public DMProtocolWrapperDelegate {
 public:
  void protocolWrapperAppearDevice(DMProtocolWrapper&, const DMPMDeviceInfo& device) override { appeared.push_back(device); }
  std::vector<DMPMDeviceInfo> appeared;
};

class WirelessWrapper : public WirelessFixture {
 protected:
  void SetUp() override {
    WirelessFixture::SetUp();
    wrapper->setDelegate(&appearances);
  }
  Appearances appearances;
};

TEST_F(WirelessWrapper, TagsStartAt1026AndStayUniqueAcrossThreads) {
  // The tag moves on by one per call whatever the command number: 34 gets 1026, then 9 gets 1027.
  const DMPMTaskInfo first = wrapper->createDMPMTaskInfoWithCommand(34);
  const DMPMTaskInfo second = wrapper->createDMPMTaskInfoWithCommand(9);
  EXPECT_EQ(first.commandTag, 1026u);
  EXPECT_EQ(first.commandStatus, 34);
  EXPECT_EQ(second.commandTag, 1027u);

  // Each thread fills a vector of its own, so the wrapper's tag counter is the only state the two
  // share.
  std::vector<uint64_t> tags[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < 500; ++i) tags[t].push_back(wrapper->createDMPMTaskInfoWithCommand(13).commandTag);
    });
  for (auto& thread : threads) thread.join();
  // The set drops duplicates, so 2 x 500 tags give 1000 entries only if none repeats within a
  // thread or between the two.
  std::set<uint64_t> all(tags[0].begin(), tags[0].end());
  all.insert(tags[1].begin(), tags[1].end());
  EXPECT_EQ(all.size(), 1000u);
}

TEST_F(WirelessWrapper, NoNetworkMeansNoStartAndMissingAnswersFail) {
  EXPECT_FALSE(wrapper->accesspointConnected());
  EXPECT_FALSE(wrapper->dmStartServiceWithError().has_value());
  EXPECT_EQ(kit->context().discovery.listenFd, -1);  // nothing was started
  EXPECT_FALSE(wrapper->dmFreeDeviceInfoListWithError().has_value());
  // No answer at all and an answer with the nonzero code 10020 both count as failures; code 0 is a
  // success.
  EXPECT_FALSE(dmResponseSucceeded(std::nullopt));
  EXPECT_FALSE(dmResponseSucceeded(KitDictionary{{"responseCode", int64_t(10020)}}));
  EXPECT_TRUE(dmResponseSucceeded(KitDictionary{{"responseCode", int64_t(0)}}));
}

TEST_F(WirelessWrapper, DeviceFoundOpenedListedAndItsWifiReadAndWritten) {
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // device lists the folder.
  std::ofstream(device / "SD" / "a.flac") << "flac";
  // Must come before the start: the wrapper refuses to start the service while no access point is
  // connected.
  address = fake.address();
  EXPECT_TRUE(wrapper->accesspointConnected());
  const DMResponse started = wrapper->dmStartServiceWithError();
  ASSERT_TRUE(dmResponseSucceeded(started));
  answerDiscovery();
  ASSERT_TRUE(runUntil([&] { return !appearances.appeared.empty(); }));
  // A copy, because a further appearance could grow the vector and leave a reference dangling.
  const DMPMDeviceInfo found = appearances.appeared[0];
  EXPECT_EQ(found.ip, fake.address());

  EXPECT_TRUE(dmResponseSucceeded(wrapper->dmConnectDeviceWithDevice(found)));
  const DMResponse storage = wrapper->dmGetStorageInfoWithDevice(found);
  ASSERT_TRUE(dmResponseSucceeded(storage));
  ASSERT_TRUE(dmResponseData<DMPMDiskListInfo>(storage)->diskList);
  const DMResponse listing = wrapper->dmFileGetFileListWithPath("/SD");
  EXPECT_EQ(commandOf(listing), kDMCmdFileList);
  ASSERT_EQ(dmResponseData<DMPMFileListInfo>(listing)->fileList->size(), 1u);

  const DMResponse wifi = wrapper->dmGetWifiSettingWithError();
  EXPECT_EQ(commandOf(wifi), kDMCmdWifiGet);
  // Starts from the settings just read, so every field but the ssid is written back unchanged.
  DMPMWifiInfo change = *dmResponseData<DMPMWifiInfo>(wifi);
  change.ssid = "Renamed";
  const DMResponse written = wrapper->dmSetWifiSettingWithWifiInfo(change);
  EXPECT_TRUE(dmResponseSucceeded(written));
  EXPECT_EQ(commandOf(written), kDMCmdWifiSet);

  const DMResponse moved = wrapper->dmFileMoveFromPath("/SD/a.flac", "/SD/b.flac");
  EXPECT_TRUE(dmResponseSucceeded(moved));
  EXPECT_EQ(commandOf(moved), kDMCmdMove);
  EXPECT_TRUE(fs::exists(device / "SD" / "b.flac"));
  // A path that is gone shows up as a failed response, so success itself is the answer to whether
  // the file exists.
  EXPECT_FALSE(dmResponseSucceeded(wrapper->dmFileIsExistedWithPath("/SD/a.flac")));
  EXPECT_TRUE(dmResponseSucceeded(wrapper->dmDisconnectDeviceWithDevice(found)));
}

}  // namespace
