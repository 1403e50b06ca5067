// The program's settings files as a user may keep them: the last-played list's file unreadable
// beside readable settings, and the settings kept on another disk through a symbolic link, that
// disk full for a while. The program itself runs offscreen and its start-up trace says what it
// told the user.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/prefs/PreferenceManager.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "support/TestSupport.h"
#include "PlayerRun.h"

namespace fs = std::filesystem;

namespace {

using apptest::joined;
using apptest::PlayerRun;
using apptest::playerEnvironment;

// Settings as a user's earlier runs left them: 41 launches counted (each start counts one more).
void writeSettings(const fs::path& file) {
  platform::UserDefaults stored(file);
  stored.setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
  stored.setInteger(41, PreferenceManager::kPrefKeyEvaluateAppCount);
  ASSERT_TRUE(stored.synchronize());
}

int64_t launchCount(const fs::path& file) {
  const auto root = platform::PropertyList::readFile(file);
  if (!root || !root->isDictionary()) return -1;
  const auto& values = root->dictionaryValue();
  auto count = values.find(PreferenceManager::kPrefKeyEvaluateAppCount);
  return count == values.end() ? -1 : count->second.toInt(-1);
}

long linesStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Only the last-played list cannot be read (a link that leads to itself, which nobody reads):
// the notice says it is that list that is off, and the settings are read and saved as ever.
TEST(PreferencesFilesProcess, AnUnreadableLastPlayedListLeavesTheSettingsInUse) {
  const fs::path home = testsupport::testHome();
  const fs::path preferences = home / platform::UserDefaults::kFileName;
  writeSettings(preferences);
  const fs::path list = home / MusicPlayManager::kLastPlayedListFileName;
  fs::create_symlink(list.filename(), list);

  PlayerRun run({}, playerEnvironment(home));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("orvalo: window-painted")) << joined(run.seen());
  EXPECT_TRUE(run.waitForLine("orvalo: preferences-unreadable LastPlayedList.plist last-played")) << joined(run.seen());
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(linesStarting(run.seen(), "orvalo: preferences-unreadable"), 1) << joined(run.seen());
  EXPECT_GT(launchCount(preferences), 41) << "the settings were not saved";
  EXPECT_TRUE(fs::is_symlink(list)) << "written over";
}

// The settings file is a link to a small disk of its own that is full when the player starts:
// the user is told once, the changes wait, and once there is room the quit saves them through
// the link, which stays a link.
TEST(PreferencesFilesProcess, SettingsOnAFullDiskAreToldOnceAndSavedThroughTheirLinkLater) {
  const fs::path home = testsupport::testHome();
  const fs::path disk = home / "disk";
  fs::create_directories(disk);
  if (::mount("orvalo-test", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const fs::path preferences = home / platform::UserDefaults::kFileName;
  const fs::path target = disk / "Preferences.plist";
  writeSettings(target);
  fs::create_symlink(target, preferences);
  // The rest of the disk taken.
  const fs::path filler = disk / "filler";
  {
    std::FILE* file = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    std::fclose(file);
  }

  PlayerRun run({}, playerEnvironment(home));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("orvalo: window-painted")) << joined(run.seen());
  ASSERT_TRUE(run.waitForLine("orvalo: preferences-not-saved Preferences.plist")) << joined(run.seen());
  EXPECT_EQ(launchCount(target), 41);
  fs::remove(filler);
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0);
  EXPECT_EQ(linesStarting(run.seen(), "orvalo: preferences-not-saved"), 1) << joined(run.seen());
  EXPECT_TRUE(fs::is_symlink(preferences)) << "replaced by a file";
  EXPECT_GT(launchCount(target), 41) << "the change made while the disk was full was lost";
}

}  // namespace
