// The Music folder watched while the program runs: files added (also in a new sub-folder),
// changed and removed appear, change and disappear once the folder has been quiet for the
// debounce interval, which the test moves by hand; each change restarts the interval; every
// build announces itself; and the watch never touches a file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "library/build/BuildTestSupport.h"
#include "library/music/MusicFolderTestSupport.h"
#include "platform/NotificationCenter.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace musictest {
namespace {

class MusicFolderWatchTest : public MusicFolderTest {
 protected:
  void SetUp() override {
    MusicFolderTest::SetUp();
    writeTaggedFlac(music("Old/kept.flac"), {"TITLE=Kept", "ARTIST=A", "ALBUM=B"});
    writeTaggedFlac(music("Old/gone.flac"), {"TITLE=Gone", "ARTIST=A", "ALBUM=B"});
    ASSERT_TRUE(library->reload().completed());
    drainMainQueue();
    observer = platform::NotificationCenter::defaultCenter().addObserver(
        MPMediaLibraryDidChangeNotification, nullptr, [this](const platform::Notification&) { ++announced; });
    ASSERT_TRUE(library->beginGeneratingLibraryChangeNotifications(&scheduler, false));
    ASSERT_NE(library->watcher(), nullptr);
  }
  void TearDown() override {
    observer.remove();
    MusicFolderTest::TearDown();
  }
  // Reads the folder's events as they arrive: at least one, then whatever follows at once.
  size_t readChanges() {
    size_t changes = library->watcher()->readEvents(10s);
    while (size_t more = library->watcher()->readEvents(0ms)) changes += more;
    return changes;
  }
  // Lets the interval pass and waits for the build it starts to be announced.
  void quietAndRebuilt() {
    const int before = announced.load();
    scheduler.manual.advance(library->config().debounce);
    ASSERT_TRUE(runMainQueueUntil([&] { return announced.load() > before && !library->isLoading(); }));
  }
  std::vector<std::string> titles() { return sql("SELECT title FROM tblSong ORDER BY title"); }

  ManualWatchScheduler scheduler;
  platform::ObserverToken observer;
  std::atomic<int> announced{0};
};

TEST_F(MusicFolderWatchTest, AddedChangedAndRemovedFilesFollowOnceTheFolderIsQuiet) {
  const std::string keptID = sql("SELECT id FROM tblSong WHERE title = 'Kept'").at(0);

  // Added, into a folder made after the watch began.
  writeTaggedFlac(music("New/Deeper/fresh.flac"), {"TITLE=Fresh", "ARTIST=A", "ALBUM=C"});
  ASSERT_GT(readChanges(), 0u);
  // The folder made meanwhile is watched too: a file written into it later is seen.
  writeTaggedFlac(music("New/Deeper/second.flac"), {"TITLE=Second", "ARTIST=A", "ALBUM=C"});
  ASSERT_GT(readChanges(), 0u);
  EXPECT_TRUE(library->watcher()->isReportPending());
  quietAndRebuilt();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Fresh", "Gone", "Kept", "Second"}));

  // Changed.
  writeTaggedFlac(music("Old/kept.flac"), {"TITLE=Kept Again", "ARTIST=A", "ALBUM=B"});
  buildtest::setModified(music("Old/kept.flac"), 2000000000);
  ASSERT_GT(readChanges(), 0u);
  quietAndRebuilt();
  EXPECT_EQ(sql("SELECT id FROM tblSong WHERE title = 'Kept Again'"), std::vector<std::string>{keptID});

  // Removed: a file, and a whole folder.
  fs::remove(music("Old/gone.flac"));
  fs::remove_all(music("New"));
  ASSERT_GT(readChanges(), 0u);
  const auto untouched = fingerprint(musicFolder);
  quietAndRebuilt();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Kept Again"}));
  EXPECT_EQ(fingerprint(musicFolder), untouched);
  EXPECT_FALSE(library->watcher()->isReportPending());
}

TEST_F(MusicFolderWatchTest, EachChangeRestartsTheQuietInterval) {
  const auto debounce = library->config().debounce;
  writeTaggedFlac(music("a.flac"), {"TITLE=One"});
  ASSERT_GT(readChanges(), 0u);
  scheduler.manual.advance(debounce - 1ms);
  writeTaggedFlac(music("b.flac"), {"TITLE=Two"});
  ASSERT_GT(readChanges(), 0u);
  // The first change's interval has passed, but the second restarted it.
  scheduler.manual.advance(debounce - 1ms);
  drainMainQueue();
  EXPECT_EQ(announced.load(), 0);
  EXPECT_EQ(library->lastSummary().songs.added, 2u);  // still the set-up's build
  EXPECT_EQ(scheduler.manual.pending(), 1u);
  quietAndRebuilt();
  EXPECT_EQ(announced.load(), 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Gone", "Kept", "One", "Two"}));
}

TEST_F(MusicFolderWatchTest, EndingTheWatchCancelsAWaitingReport) {
  writeTaggedFlac(music("late.flac"), {"TITLE=Late"});
  ASSERT_GT(readChanges(), 0u);
  ASSERT_EQ(scheduler.manual.pending(), 1u);
  library->endGeneratingLibraryChangeNotifications();
  EXPECT_EQ(scheduler.manual.pending(), 0u);
  EXPECT_EQ(library->watcher(), nullptr);
  // A folder that does not exist cannot be watched.
  fs::remove_all(musicFolder);
  EXPECT_FALSE(library->beginGeneratingLibraryChangeNotifications(&scheduler, false));
}

}  // namespace
}  // namespace musictest

namespace musictest {
namespace {

TEST_F(MusicFolderTest, AWatchReadingOnItsOwnThreadHandsChangesToTheMainQueue) {
  ASSERT_TRUE(library->reload().completed());
  ManualWatchScheduler scheduler;
  ASSERT_TRUE(library->beginGeneratingLibraryChangeNotifications(&scheduler, true));
  // Asking again while watching changes nothing.
  EXPECT_TRUE(library->beginGeneratingLibraryChangeNotifications(&scheduler, true));
  writeTaggedFlac(music("threaded.flac"), {"TITLE=Threaded"});
  ASSERT_TRUE(runMainQueueUntil([&] { return scheduler.manual.pending() == 1; }));
  bool announced = false;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      MPMediaLibraryDidChangeNotification, nullptr, [&](const platform::Notification&) { announced = true; });
  scheduler.manual.advance(library->config().debounce);
  ASSERT_TRUE(runMainQueueUntil([&] { return announced && !library->isLoading(); }));
  EXPECT_EQ(sql("SELECT title FROM tblSong"), std::vector<std::string>{"Threaded"});
  library->endGeneratingLibraryChangeNotifications();
}

}  // namespace
}  // namespace musictest

namespace musictest {
namespace {

// A Music folder that is a link to the real folder, with a link to another folder inside, as
// the build follows them: changes under both are seen, and a link back up ends the walk.
TEST_F(MusicFolderTest, LinkedFoldersAreWatchedAsTheBuildWalksThem) {
  const fs::path real = home / "Real Music", outside = home / "Outside";
  writeTaggedFlac(real / "a.flac", {"TITLE=Inside"});
  writeTaggedFlac(outside / "b.flac", {"TITLE=Linked"});
  fs::create_directory_symlink(real, home / "Linked Music");
  fs::create_directory_symlink(outside, real / "outside");
  fs::create_directory_symlink(real, real / "loop");
  MusicFolderLibraryConfig config = library->config();
  config.musicFolder = home / "Linked Music";
  library = std::make_unique<MusicFolderLibrary>(config);
  ASSERT_TRUE(library->reload().completed());
  EXPECT_EQ(sql("SELECT path FROM tblSong ORDER BY path"), (std::vector<std::string>{"/a.flac", "/outside/b.flac"}));

  ManualWatchScheduler scheduler;
  ASSERT_TRUE(library->beginGeneratingLibraryChangeNotifications(&scheduler, false));
  EXPECT_EQ(library->watcher()->watchedFolderCount(), 2u);  // the real folder and the linked one
  writeTaggedFlac(outside / "c.flac", {"TITLE=Later"});
  ASSERT_GT(library->watcher()->readEvents(std::chrono::seconds(10)), 0u);
  // A link to a folder made later is watched too.
  const fs::path more = home / "More";
  writeTaggedFlac(more / "d.flac", {"TITLE=More"});
  fs::create_directory_symlink(more, real / "more");
  ASSERT_GT(library->watcher()->readEvents(std::chrono::seconds(10)), 0u);
  writeTaggedFlac(more / "e.flac", {"TITLE=Even more"});
  ASSERT_GT(library->watcher()->readEvents(std::chrono::seconds(10)), 0u);
  while (library->watcher()->readEvents(std::chrono::milliseconds(0)) > 0) {
  }
  bool announced = false;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      MPMediaLibraryDidChangeNotification, nullptr, [&](const platform::Notification&) { announced = true; });
  scheduler.manual.advance(library->config().debounce);
  ASSERT_TRUE(runMainQueueUntil([&] { return announced && !library->isLoading(); }));
  EXPECT_EQ(sql("SELECT path FROM tblSong ORDER BY path"),
            (std::vector<std::string>{"/a.flac", "/more/d.flac", "/more/e.flac", "/outside/b.flac", "/outside/c.flac"}));
}

}  // namespace
}  // namespace musictest
