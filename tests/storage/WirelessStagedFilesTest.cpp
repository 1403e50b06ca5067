// The record of staged names on Wi-Fi storage devices is the program's own note: one that does not
// read is written anew, telling the user nothing (it is no settings file of theirs), and what
// it is asked to keep reads back. Processes sharing it change it one at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DamagedFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "storage/wireless/WirelessStagedFiles.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

extern char** environ;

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

constexpr const char* kRecordChildVariable = "ORVALO_TEST_STAGED_RECORD";

// Run by AChangeOfAnotherProcessMadeMeanwhileIsKept in a child process: notes one staged path.
TEST(WirelessStagedFilesChild, RemembersOnePath) {
  const char* file = std::getenv(kRecordChildVariable);
  if (!file) GTEST_SKIP() << "only runs as the child of AChangeOfAnotherProcessMadeMeanwhileIsKept";
  EXPECT_TRUE(WirelessStagedFiles(file).remember("device-1", "/SD/child.flac.ovpart-1"));
}

// Whether process `pid` waits for a flock on the file with inode `inode` (the kernel's lock table).
bool waitsForLock(pid_t pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, arrow, kind, mode, access, owner, device;
    fields >> number >> arrow;
    if (arrow != "->") continue;
    fields >> kind >> mode >> access >> owner >> device;
    const size_t colon = device.rfind(':');
    if (kind == "FLOCK" && owner == std::to_string(pid) && colon != std::string::npos &&
        device.substr(colon + 1) == std::to_string(inode))
      return true;
  }
  return false;
}

// This test is the other process: it holds the record's lock over its own read-modify-write, and
// a child notes a path in the meantime. The child's note waits for the lock and is made on what
// this process wrote, so both are kept (without the lock, this process's write, made from what
// it read before, dropped the child's).
TEST_F(WirelessStagedFilesTest, AChangeOfAnotherProcessMadeMeanwhileIsKept) {
  const fs::path file = folder / WirelessStagedFiles::kFileName;
  ASSERT_TRUE(WirelessStagedFiles(file).remember("device-1", "/SD/first.flac.ovpart-0"));
  const int lock = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct stat lockStatus {};
  ASSERT_EQ(::fstat(lock, &lockStatus), 0);
  const auto read = platform::PropertyList::readFile(file);
  ASSERT_TRUE(read && read->isDictionary());
  platform::Dictionary record = read->dictionaryValue();

  std::string variable = std::string(kRecordChildVariable) + "=" + file.string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=WirelessStagedFilesChild.RemembersOnePath";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
  // Until the child waits for the lock, or has ended without it.
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (!waitsForLock(child, lockStatus.st_ino) && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  platform::Array paths = record["device-1"].arrayValue();
  paths.emplace_back("/SD/second.flac.ovpart-2");
  record["device-1"] = platform::Value(std::move(paths));
  ASSERT_TRUE(platform::PropertyList::writeFile(platform::Value(record), file, platform::PropertyList::Format::Binary));
  ::close(lock);
  if (!ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const auto kept = WirelessStagedFiles(file).pathsOf("device-1");
  const std::set<std::string> names(kept.begin(), kept.end());
  EXPECT_EQ(names, (std::set<std::string>{"/SD/first.flac.ovpart-0", "/SD/second.flac.ovpart-2", "/SD/child.flac.ovpart-1"}));
}

}  // namespace
