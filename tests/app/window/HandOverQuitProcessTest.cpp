// The program itself quitting while files handed to it are being copied: a file on a share that
// stopped answering (a FUSE file system whose daemon is stopped) holds neither the quit nor the
// next start, and the file comes in whole once the share answers again; a large file that is no
// audio is refused from its start, never copied whole first. The user's files stay as they were.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/startup/InboxImport.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/Crypto.h"
#include "platform/UserDefaults.h"
#include "storage/RemovableImage.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"
#include "PlayerRun.h"

namespace fs = std::filesystem;

namespace {

using apptest::joined;
using apptest::PlayerRun;

std::string digestOf(const fs::path& file) {
  const std::string bytes = testsupport::readFile(file);
  const platform::Crypto::Sha256Digest digest =
      platform::Crypto::sha256(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) text += {kHex[byte >> 4], kHex[byte & 15]};
  return text;
}

// Whether process `pid` (a child) ends within `seconds`; it is reaped when it does.
bool endsWithin(pid_t pid, int seconds) {
  const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0) return false;
  pollfd ready{ended, POLLIN, 0};
  const bool done = ::poll(&ready, 1, seconds * 1000) == 1;
  ::close(ended);
  return done;
}

class HandOverQuitProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // No network discovery on the machine's network from a test.
    platform::UserDefaults::standard().setBool(false, PreferenceManager::kPrefKeyConnectNetworkDevice);
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  }
  // A short FLAC song at `path`.
  static void writeSong(const fs::path& path) {
    const fs::path wave = path.parent_path() / (path.stem().string() + ".wav");
    testsupport::writeWav(wave, 44100 / 4, 44100, [](uint32_t i) { return int16_t((i * 5) & 0x0fff); });
    const auto encoded = testsupport::runTool("flac -s -f --delete-input-file -o '" + path.string() + "' '" + wave.string() + "'");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
  }

  const fs::path home_ = testsupport::testHome();
  const std::vector<std::string> environment_ = apptest::playerEnvironment(home_);
};

TEST_F(HandOverQuitProcess, AShareThatStoppedAnsweringHoldsNeitherTheQuitNorTheNextStart) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac is not installed";
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) GTEST_SKIP() << why;
  RemovableImage share(RemovableImage::Kind::Fat32, testsupport::makeTempDir("share-image") / "share.img",
                       testsupport::makeTempDir("share"), 64u << 20);
  ASSERT_EQ(share.mount(), "");
  const fs::path song = share.mountPoint() / "song.flac";
  writeSong(testsupport::makeTempDir("made") / "song.flac");
  // Written by hand: the FAT file system takes no modes, which a copy would set.
  std::ofstream(song, std::ios::binary) << testsupport::readFile(testsupport::makeTempDir("made") / "song.flac");
  const std::string before = digestOf(song);

  PlayerRun player({}, environment_, true);
  ASSERT_TRUE(player.started());
  ASSERT_TRUE(player.waitForLine("orvalo: window-painted")) << joined(player.seen());
  // From here on, whatever touches the share waits for an answer that does not come.
  ASSERT_EQ(::kill(share.daemon(), SIGSTOP), 0);
  struct Resume {
    pid_t daemon;
    ~Resume() { ::kill(daemon, SIGCONT); }
  } resume{share.daemon()};

  PlayerRun later({song.string()}, environment_);
  ASSERT_TRUE(later.started());
  EXPECT_EQ(later.waitForExit(), 0) << joined(later.seen());
  ASSERT_TRUE(player.waitForLine("orvalo: handed-over 1")) << joined(player.seen());
  ASSERT_TRUE(player.waitForLine("orvalo: import-started")) << joined(player.seen());
  player.terminate();
  // A bound, not a pace: a player that waits for the share never ends while it is stopped.
  ASSERT_TRUE(endsWithin(player.pid(), 60)) << "the player did not end while the share did not answer:\n"
                                            << joined(player.seen());
  EXPECT_EQ(player.waitForExit(), 0) << joined(player.seen());

  // The share answers again: the next start is the player (none is left holding the home) and
  // takes the file whole; the file on the share is as it was.
  ::kill(share.daemon(), SIGCONT);
  PlayerRun next({song.string()}, environment_, true);
  ASSERT_TRUE(next.started());
  ASSERT_TRUE(next.waitForLine("orvalo: window-painted")) << joined(next.seen());
  ASSERT_TRUE(next.waitForLine("orvalo: import-finished")) << joined(next.seen());
  const fs::path documents = home_ / "Documents";
  ASSERT_TRUE(fs::is_regular_file(documents / "song.flac")) << joined(next.seen());
  EXPECT_EQ(digestOf(documents / "song.flac"), before);
  EXPECT_EQ(digestOf(song), before);
  next.terminate();
  EXPECT_EQ(next.waitForExit(), 0) << joined(next.seen());
}

// A 2 GiB file named as a song whose start is no FLAC: refused as damaged from what its start
// shows. The player may write no file past 256 MiB here, so a copy made whole first would be cut
// short (and told as a copy that failed) instead; a real song beside it comes in whole.
TEST_F(HandOverQuitProcess, ALargeFileThatIsNoAudioIsRefusedFromItsStart) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac is not installed";
  const fs::path outside = testsupport::makeTempDir("large");
  const fs::path large = outside / "large.flac";
  { std::ofstream(large, std::ios::binary); }
  fs::resize_file(large, uintmax_t(2) << 30);
  struct stat largeBefore {};
  ASSERT_EQ(::stat(large.c_str(), &largeBefore), 0);
  const fs::path song = outside / "song.flac";
  writeSong(song);
  const std::string songBefore = digestOf(song);

  std::optional<PlayerRun> player;
  {
    ScopedFileSizeLimit limit(256u << 20);
    player.emplace(std::vector<std::string>{large.string(), song.string()}, environment_, true);
  }
  ASSERT_TRUE(player->started());
  ASSERT_TRUE(player->waitForLine("orvalo: window-painted")) << joined(player->seen());
  ASSERT_TRUE(player->waitForLine("orvalo: import-finished")) << joined(player->seen());
  EXPECT_TRUE(player->waitForLine("orvalo: " + large.string() + ": damaged")) << joined(player->seen());
  EXPECT_EQ(digestOf(home_ / "Documents" / "song.flac"), songBefore);
  EXPECT_FALSE(fs::exists(home_ / "Documents" / "large.flac"));
  player->terminate();
  EXPECT_EQ(player->waitForExit(), 0) << joined(player->seen());

  struct stat largeAfter {};
  ASSERT_EQ(::stat(large.c_str(), &largeAfter), 0);
  EXPECT_EQ(largeAfter.st_size, largeBefore.st_size);
  EXPECT_EQ(largeAfter.st_blocks, largeBefore.st_blocks);
  EXPECT_EQ(largeAfter.st_mtim.tv_sec, largeBefore.st_mtim.tv_sec);
  EXPECT_EQ(digestOf(song), songBefore);
}


// Files handed over from a share that stopped answering beside local ones: the stalled file is
// told as unreadable once it stood still for the stall limit (set generously here), and the local
// file behind it comes in meanwhile. A quit, or a kill, while another stalled file is read (the
// limit set past the test's length) drops nothing: the next start, given nothing, takes both once
// the share answers.
TEST_F(HandOverQuitProcess, AStalledFileIsToldAsUnreadableAndAQuitDropsNothingOfTheHandOver) {
  if (!testsupport::haveProgram("flac")) GTEST_SKIP() << "flac is not installed";
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) GTEST_SKIP() << why;
  RemovableImage share(RemovableImage::Kind::Fat32, testsupport::makeTempDir("share-image") / "share.img",
                       testsupport::makeTempDir("share"), 64u << 20);
  ASSERT_EQ(share.mount(), "");
  const fs::path made = testsupport::makeTempDir("made") / "song.flac";
  writeSong(made);
  const std::string song = testsupport::readFile(made);
  const fs::path local = testsupport::makeTempDir("local");
  std::ofstream(share.mountPoint() / "stalled.flac", std::ios::binary) << song;
  std::ofstream(local / "here.flac", std::ios::binary) << song;
  const auto stallLimit = [](int64_t ms) {
    platform::UserDefaults::standard().setInteger(ms, InboxImport::kStallLimitKey);
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
  };
  const fs::path documents = home_ / "Documents";

  stallLimit(5000);
  {
    PlayerRun player({}, environment_, true);
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(player.waitForLine("orvalo: window-painted")) << joined(player.seen());
    ASSERT_EQ(::kill(share.daemon(), SIGSTOP), 0);
    struct Resume {
      pid_t daemon;
      ~Resume() { ::kill(daemon, SIGCONT); }
    } resume{share.daemon()};
    PlayerRun later({(share.mountPoint() / "stalled.flac").string(), (local / "here.flac").string()}, environment_);
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.waitForExit(), 0) << joined(later.seen());
    EXPECT_TRUE(player.waitForLine("orvalo: " + (share.mountPoint() / "stalled.flac").string() + ": " +
                                   std::strerror(ETIMEDOUT)))
        << joined(player.seen());
    ASSERT_TRUE(player.waitForLine("orvalo: import-finished")) << joined(player.seen());
    EXPECT_EQ(digestOf(documents / "here.flac"), digestOf(made));
    EXPECT_FALSE(fs::exists(documents / "stalled.flac"));
    player.terminate();
    EXPECT_EQ(player.waitForExit(), 0) << joined(player.seen());
  }

  stallLimit(3600000);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "quit");
    const std::string cut = killed ? "cut-killed.flac" : "cut.flac", behind = killed ? "behind-killed.flac" : "behind.flac";
    std::ofstream(share.mountPoint() / cut, std::ios::binary) << song;
    std::ofstream(local / behind, std::ios::binary) << song;
    {
      PlayerRun player({}, environment_, true);
      ASSERT_TRUE(player.started());
      ASSERT_TRUE(player.waitForLine("orvalo: window-painted")) << joined(player.seen());
      ASSERT_EQ(::kill(share.daemon(), SIGSTOP), 0);
      struct Resume {
        pid_t daemon;
        ~Resume() { ::kill(daemon, SIGCONT); }
      } resume{share.daemon()};
      PlayerRun later({(share.mountPoint() / cut).string(), (local / behind).string()}, environment_);
      ASSERT_TRUE(later.started());
      EXPECT_EQ(later.waitForExit(), 0) << joined(later.seen());
      ASSERT_TRUE(player.waitForLine("orvalo: import-started")) << joined(player.seen());
      if (killed) {
        player.kill();
      } else {
        player.terminate();
        ASSERT_TRUE(endsWithin(player.pid(), 60)) << joined(player.seen());
        EXPECT_EQ(player.waitForExit(), 0) << joined(player.seen());
      }
      EXPECT_FALSE(fs::exists(documents / behind));
    }

    PlayerRun next({}, environment_, true);
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.waitForLine("orvalo: window-painted")) << joined(next.seen());
    ASSERT_TRUE(next.waitForLine("orvalo: import-finished")) << joined(next.seen());
    EXPECT_EQ(digestOf(documents / cut), digestOf(made));
    EXPECT_EQ(digestOf(documents / behind), digestOf(made));
    next.terminate();
    EXPECT_EQ(next.waitForExit(), 0) << joined(next.seen());
  }
}

}  // namespace
