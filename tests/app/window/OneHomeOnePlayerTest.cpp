// One home, one running player, however the home's path is spelled: the program itself started
// twice on one home, the second time through a trailing slash, a symbolic link or another
// $TMPDIR, hands over to the first and ends instead of opening a second window that would save
// over the first one's files. A player killed with SIGKILL blocks no later start. All of this
// holds too where the home's lock file cannot be locked (a folder at its name, another user's
// file); where nothing can tell, the player says that another one may be running.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PlayerMark.h"
#include "app/startup/InstanceLock.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "MarkSquatter.h"
#include "PlayerRun.h"

namespace fs = std::filesystem;

namespace {

using apptest::joined;
using apptest::PlayerRun;
using User = std::optional<std::pair<uid_t, gid_t>>;

// A folder of its own under the system's temporary folder, short enough for a socket's path.
struct ShortTemporaryFolder {
  ShortTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "ov-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~ShortTemporaryFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  fs::path path;
};

class OneHomeOnePlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // No network discovery on the machine's network from a test.
    platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    ASSERT_FALSE(tmpA_.path.empty());
    ASSERT_FALSE(tmpB_.path.empty());
    fs::create_directory_symlink(home_, linkToHome_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(linkToHome_, ec);
  }

  // The program's environment with the home spelled `home` and $TMPDIR at `tmp`.
  std::vector<std::string> environment(const std::string& home, const fs::path& tmp) const {
    return {"ORVALO_HOME=" + home,
            "HOME=" + home_.string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_MUSIC_DIR=" + (home_ / "Music").string(),
            "QT_QPA_PLATFORM=offscreen",
            "ORVALO_STARTUP_TRACE=1",
            "ORVALO_NET_INTERFACE=none0",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
            "TMPDIR=" + tmp.string()};
  }

  // A start that must hand over to the running `player` and end without a window of its own.
  void expectHandedOver(PlayerRun& player, const std::vector<std::string>& environment, User user = {}) {
    PlayerRun later({}, environment, false, user);
    ASSERT_TRUE(later.started());
    // Its output ends when it does; a line of a window means a second player on the home.
    ASSERT_FALSE(later.waitForLine("orvalo: window-painted")) << "a second player:\n" << joined(later.seen());
    EXPECT_EQ(later.waitForExit(), 0) << joined(later.seen());
    EXPECT_TRUE(player.waitForLine("orvalo: handed-over 0")) << joined(player.seen());
  }

  // Two starts at the same moment, each spelling the home its own way: one becomes the player
  // (`*player`) and the other hands over to it once it listens, whichever comes first.
  void expectOneOfTwoAtOnce(PlayerRun& one, PlayerRun& other, PlayerRun** player) {
    ASSERT_TRUE(one.started());
    ASSERT_TRUE(other.started());
    // A start that handed over ends its output without a window.
    const bool onePainted = one.waitForLine("orvalo: window-painted").has_value();
    const bool otherPainted = other.waitForLine("orvalo: window-painted").has_value();
    ASSERT_NE(onePainted, otherPainted) << "one:\n" << joined(one.seen()) << "other:\n" << joined(other.seen());
    *player = onePainted ? &one : &other;
    PlayerRun& later = onePainted ? other : one;
    EXPECT_EQ(later.waitForExit(), 0) << joined(later.seen());
    EXPECT_TRUE((*player)->waitForLine("orvalo: handed-over 0")) << joined((*player)->seen());
  }

  // Once the player was killed with SIGKILL, the next start becomes the player, by another
  // spelling and $TMPDIR, and a later start hands over to it.
  void expectNextStartBecomesThePlayer() {
    PlayerRun next({}, environment(linkToHome_.string(), tmpB_.path));
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.waitForLine("orvalo: window-painted")) << joined(next.seen());
    expectHandedOver(next, environment(home_.string() + "/", tmpA_.path));
    next.terminate();
    EXPECT_EQ(next.waitForExit(), 0);
  }

  const fs::path home_ = testsupport::testHome();
  const fs::path linkToHome_ = home_.parent_path() / (home_.filename().string() + ".link");
  ShortTemporaryFolder tmpA_, tmpB_;
};

TEST_F(OneHomeOnePlayer, EverySpellingOfTheHomeReachesTheRunningPlayer) {
  PlayerRun first({}, environment(home_.string(), tmpA_.path));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLine("orvalo: window-painted")) << joined(first.seen());

  struct Case {
    const char* name;
    std::string home;
    fs::path tmp;
  };
  const Case cases[] = {
      {"a trailing slash", home_.string() + "/", tmpA_.path},
      {"a symbolic link to the home", linkToHome_.string(), tmpA_.path},
      {"a link with a trailing slash", linkToHome_.string() + "//", tmpA_.path},
      {"another $TMPDIR", home_.string(), tmpB_.path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectHandedOver(first, environment(c.home, c.tmp));
  }
  first.terminate();
  EXPECT_EQ(first.waitForExit(), 0);
}

// Two starts at the same moment, each spelling the home its own way.
TEST_F(OneHomeOnePlayer, TwoStartsAtOnceMakeOnePlayer) {
  PlayerRun one({}, environment(home_.string(), tmpA_.path));
  PlayerRun other({}, environment(linkToHome_.string() + "/", tmpB_.path));
  PlayerRun* player = nullptr;
  ASSERT_NO_FATAL_FAILURE(expectOneOfTwoAtOnce(one, other, &player));
  player->terminate();
  EXPECT_EQ(player->waitForExit(), 0);
}

// The kernel lets go of a killed player's lock: the next start becomes the player, by whatever
// spelling and $TMPDIR, and later starts find it.
TEST_F(OneHomeOnePlayer, APlayerKilledWithSigkillBlocksNoLaterStart) {
  PlayerRun killed({}, environment(home_.string(), tmpA_.path));
  ASSERT_TRUE(killed.started());
  ASSERT_TRUE(killed.waitForLine("orvalo: window-painted")) << joined(killed.seen());
  killed.kill();
  expectNextStartBecomesThePlayer();
}

// A folder at the lock's name takes no lock: one player all the same, whether two start at once
// or one was killed with SIGKILL, and the folder is left as it was.
TEST_F(OneHomeOnePlayer, AFolderAtTheLocksNameStillMakesOnePlayer) {
  const fs::path folder = home_ / InstanceLock::kFileName;
  fs::create_directory(folder);
  testsupport::writeFile(folder / "kept.txt", "kept\n");

  PlayerRun one({}, environment(home_.string(), tmpA_.path));
  PlayerRun other({}, environment(linkToHome_.string() + "/", tmpB_.path));
  PlayerRun* player = nullptr;
  ASSERT_NO_FATAL_FAILURE(expectOneOfTwoAtOnce(one, other, &player));
  player->kill();
  expectNextStartBecomesThePlayer();
  EXPECT_EQ(testsupport::readFile(folder / "kept.txt"), "kept\n");
}

// One home reached through a bind mount as well (no link resolution joins the two paths), where
// the lock's name holds a folder: the start through the other path hands over and ends, so no
// second player saves over the first one's files.
TEST_F(OneHomeOnePlayer, AHomeReachedThroughABindMountStillMakesOnePlayer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount the home";
  fs::create_directory(home_ / InstanceLock::kFileName);
  const fs::path bound = home_.parent_path() / (home_.filename().string() + ".bound");
  fs::create_directory(bound);
  if (::mount(home_.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{bound};

  PlayerRun first({}, environment(home_.string(), tmpA_.path));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLine("orvalo: window-painted")) << joined(first.seen());
  expectHandedOver(first, environment(bound.string(), tmpB_.path));
  first.terminate();
  EXPECT_EQ(first.waitForExit(), 0);
}

// Another user's lock file of mode 0600 (as a run with sudo leaves it) cannot be opened: the
// players run as a user that owns the home but not that file.
TEST_F(OneHomeOnePlayer, AnotherUsersLockFileStillMakesOnePlayer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file and run the players as a third";
  const passwd* nobody = ::getpwnam("nobody");
  const User user = std::pair{nobody ? nobody->pw_uid : uid_t(65534), nobody ? nobody->pw_gid : gid_t(65534)};
  for (const fs::path& mine : {home_, tmpA_.path}) {
    ASSERT_EQ(::chown(mine.c_str(), user->first, user->second), 0);
    for (const auto& entry : fs::recursive_directory_iterator(mine))
      ASSERT_EQ(::lchown(entry.path().c_str(), user->first, user->second), 0);
  }
  const fs::path lock = home_ / InstanceLock::kFileName;
  testsupport::writeFile(lock, "");
  fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);

  PlayerRun first({}, environment(home_.string(), tmpA_.path), false, user);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLine("orvalo: window-painted")) << joined(first.seen());
  expectHandedOver(first, environment(linkToHome_.string(), tmpA_.path), user);
  first.terminate();
  EXPECT_EQ(first.waitForExit(), 0);
  EXPECT_EQ(fs::file_size(lock), 0u);
}

// Nothing can tell: the lock's name holds a folder and another user holds the player's mark.
// The player runs and its window says that another player may be running.
TEST_F(OneHomeOnePlayer, WhereNothingCanTellTheWindowSaysAnotherPlayerMayRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the player's mark as another user";
  fs::create_directory(home_ / InstanceLock::kFileName);
  apptest::MarkSquatter squatter(PlayerMark(home_).name());
  ASSERT_GT(squatter.pid(), 0);

  PlayerRun run({}, environment(home_.string(), tmpA_.path));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitForLine("orvalo: window-painted")) << joined(run.seen());
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0);
  const auto& lines = run.seen();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "orvalo: another-player-may-run"), 1) << joined(lines);
}

}  // namespace
