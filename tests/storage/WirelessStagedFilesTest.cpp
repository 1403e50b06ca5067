// The record of staged names on Wi-Fi storage devices is the program's own note: one that does not
// read is written anew, telling the user nothing (it is no settings file of theirs), and what
// it is asked to keep reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DamagedFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "storage/wireless/WirelessStagedFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class WirelessStagedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::makeTempDir("staged-record");
    platform::DamagedFiles::take();
  }
  void TearDown() override { platform::DamagedFiles::take(); }
  fs::path folder;
};

TEST_F(WirelessStagedFilesTest, ARecordThatDoesNotReadIsWrittenAnewTellingNobody) {
  std::atomic<int> told{0};
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      platform::UserDefaultsUnreadableNotification, nullptr, [&](const platform::Notification&) { ++told; });
  const std::vector<std::pair<const char*, std::string>> records = {
      {"missing", ""},
      {"damaged", "bplist00 this is not a property list"},
      {"another kind of list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
  };
  for (const auto& [name, bytes] : records) {
    SCOPED_TRACE(name);
    const fs::path file = folder / (std::string(name) + ".plist");
    if (!bytes.empty()) std::ofstream(file, std::ios::binary) << bytes;
    WirelessStagedFiles record(file);
    ASSERT_TRUE(record.remember("device-1", "/Music/a.flac.ovpart-1"));
    ASSERT_TRUE(record.remember("device-1", "/Music/b.flac.ovold-2"));
    ASSERT_TRUE(record.remember("device-2", "/c.flac.ovpart-3"));
    ASSERT_TRUE(record.remember("device-1", "/Music/a.flac.ovpart-1")) << "a second time";
    record.forget("device-1", "/Music/b.flac.ovold-2");
    EXPECT_EQ(WirelessStagedFiles(file).pathsOf("device-1"), std::vector<std::string>{"/Music/a.flac.ovpart-1"});
    EXPECT_EQ(WirelessStagedFiles(file).pathsOf("device-2"), std::vector<std::string>{"/c.flac.ovpart-3"});
    record.forget("device-2", "/c.flac.ovpart-3");
    EXPECT_TRUE(WirelessStagedFiles(file).pathsOf("device-2").empty());
  }
  EXPECT_TRUE(platform::DamagedFiles::take().empty()) << "a note of the program's own was told as the user's file";
  platform::RunLoop::main().performDueTasks();  // notices are posted on the main queue
  EXPECT_EQ(told.load(), 0);
}

}  // namespace
