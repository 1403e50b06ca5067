// A Music folder, or a folder below it, that cannot be read: the build names it (so the list
// can say so), keeps the rows it had, and the watch sees it become readable while the program
// runs, after which the index fills without a restart and later changes inside it are seen.
// The events are waited for (bounded), the quiet interval moved by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "library/build/BuildTestSupport.h"
#include "library/music/MusicFolderTestSupport.h"
#include "platform/NotificationCenter.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace musictest {
namespace {

class UnreadableMusicFolderTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    writeTaggedFlac(music("a.flac"), {"TITLE=Alpha", "ARTIST=A", "ALBUM=B"});
    writeTaggedFlac(music("Jazz/Live/c.flac"), {"TITLE=Gamma", "ARTIST=A", "ALBUM=C"});
    user = std::make_unique<testsupport::AsUnprivilegedUser>();
    if (!user->active()) GTEST_SKIP() << user->why();
    observer = platform::NotificationCenter::defaultCenter().addObserver(
        MPMediaLibraryDidChangeNotification, nullptr, [this](const platform::Notification&) { ++announced; });
  }
  void TearDown() override {
    observer.remove();
    std::error_code ec;
    fs::permissions(musicFolder, fs::perms::owner_all, ec);
    fs::permissions(music("Jazz"), fs::perms::owner_all, ec);
    MusicFolderTest::TearDown();
    user.reset();
  }
  // Waits (bounded) for the folder's events: at least one that counts as a change, then
  // whatever follows at once.
  size_t readChanges() {
    size_t changes = 0;
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (changes == 0 && std::chrono::steady_clock::now() < limit) changes += library->watcher()->readEvents(1s);
    while (size_t more = library->watcher()->readEvents(0ms)) changes += more;
    return changes;
  }
  void quietAndRebuilt() {
    const int before = announced.load();
    scheduler.manual.advance(library->config().debounce);
    ASSERT_TRUE(runMainQueueUntil([&] { return announced.load() > before && !library->isLoading(); }));
  }
  std::vector<std::string> titles() { return sql("SELECT title FROM tblSong ORDER BY title"); }

  std::unique_ptr<testsupport::AsUnprivilegedUser> user;
  ManualWatchScheduler scheduler;
  platform::ObserverToken observer;
  std::atomic<int> announced{0};
};

TEST_F(UnreadableMusicFolderTest, AnUnreadableMusicFolderIsNamedAndFillsOnceItCanBeRead) {
  fs::permissions(musicFolder, fs::perms::none);
  testing::internal::CaptureStderr();
  const MusicFolderBuildSummary first = library->reload();
  ASSERT_TRUE(library->beginGeneratingLibraryChangeNotifications(&scheduler, false))
      << "a folder that exists is waited for, even when it cannot be read yet";
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.songs.unreadableFolders, std::vector<std::string>{musicFolder.string()});
  EXPECT_TRUE(titles().empty());
  EXPECT_FALSE(library->watcher()->isWatchingRoot());

  // Made readable while the program runs: seen by the watch, and the index fills.
  fs::permissions(musicFolder, fs::perms::owner_all);
  ASSERT_GT(readChanges(), 0u);
  EXPECT_TRUE(library->watcher()->isWatchingRoot());
  quietAndRebuilt();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_TRUE(library->lastSummary().songs.unreadableFolders.empty());

  // From now on the folder's own changes are seen.
  writeTaggedFlac(music("Jazz/Live/d.flac"), {"TITLE=Delta", "ARTIST=A", "ALBUM=C"});
  ASSERT_GT(readChanges(), 0u);
  quietAndRebuilt();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));

  // Unreadable again: named again, and its songs' rows are kept rather than lost.
  fs::permissions(musicFolder, fs::perms::none);
  testing::internal::CaptureStderr();
  const MusicFolderBuildSummary again = library->reload();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(again.songs.unreadableFolders, std::vector<std::string>{musicFolder.string()});
  EXPECT_EQ(titles().size(), 3u);
}

TEST_F(UnreadableMusicFolderTest, AnUnreadableFolderBelowIsNamedAndFollowsOnceItCanBeRead) {
  fs::permissions(music("Jazz"), fs::perms::none);
  testing::internal::CaptureStderr();
  const MusicFolderBuildSummary first = library->reload();
  ASSERT_TRUE(library->beginGeneratingLibraryChangeNotifications(&scheduler, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.songs.unreadableFolders, std::vector<std::string>{music("Jazz").string()});
  EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
  EXPECT_TRUE(library->watcher()->isWatchingRoot());

  fs::permissions(music("Jazz"), fs::perms::owner_all);
  ASSERT_GT(readChanges(), 0u);
  quietAndRebuilt();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_TRUE(library->lastSummary().songs.unreadableFolders.empty());

  // The folder and the one inside it are watched now.
  writeTaggedFlac(music("Jazz/Live/d.flac"), {"TITLE=Delta", "ARTIST=A", "ALBUM=C"});
  ASSERT_GT(readChanges(), 0u);
  quietAndRebuilt();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Delta", "Gamma"}));
}

}  // namespace
}  // namespace musictest
