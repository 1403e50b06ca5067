// Background builds: requests made while one runs are coalesced into one more build, never
// dropped; the import build's completion; and a build killed half-way leaves a database that
// the next build completes with nothing lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <future>

#include "library/build/BuildTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;
using namespace buildtest;

namespace {

using Rows = std::vector<std::string>;
constexpr std::chrono::seconds kPatience{60};

class DocumentBuildRequests : public LibraryFolderTest {
 protected:
  void SetUp() override {
    LibraryFolderTest::SetUp();
    token = platform::NotificationCenter::defaultCenter().addObserver(
        DocumentDataDidUpdateNotification, nullptr,
        [this](const platform::Notification&) { ++notifications; });
  }
  bool runMainUntil(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(
        condition, std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
  }
  int notifications = 0;
  platform::ObserverToken token;
};

TEST_F(DocumentBuildRequests, RequestsDuringABuildAreCoalescedIntoOneMore) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  // The first build stops at its first write until the test lets it go.
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  manager->setWriteHook([&](const std::string&) {
    if (!first) return;
    first = false;
    reached.set_value();
    released.wait();
  });
  manager->reloadInBackground();
  reached.get_future().wait();
  EXPECT_TRUE(manager->isLoading());

  // Files that arrive while the full build runs, past its folder search.
  writeFlac(doc("/Inbox-import/b.flac"), {.title = "Beta"});
  writeFlac(doc("/c.flac"), {.title = "Gamma"});
  manager->reloadInBackgroundWithDatas({doc("/Inbox-import/b.flac").string()});
  manager->reloadInBackgroundWithDatas({doc("/c.flac").string()});
  int completions = 0;
  manager->reloadDocumentForImport([&] {
    EXPECT_FALSE(manager->isLoading());
    ++completions;
  });
  release.set_value();

  ASSERT_TRUE(runMainUntil([&] { return completions == 1 && notifications == 2; }))
      << "completions " << completions << ", notifications " << notifications;
  EXPECT_FALSE(manager->isLoading());
  EXPECT_EQ(songs(), (Rows{"/Inbox-import/b.flac|Beta", "/a.flac|Alpha", "/c.flac|Gamma"}));
  // Nothing more is pending.
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(completions, 1);
}

TEST_F(DocumentBuildRequests, AddOnlyRequestsMergeTheirPaths) {
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  bool first = true;
  manager->setWriteHook([&](const std::string&) {
    if (!first) return;
    first = false;
    reached.set_value();
    released.wait();
  });
  manager->reloadInBackgroundWithDatas({doc("/a.flac").string()});
  reached.get_future().wait();
  for (const char* name : {"/b.flac", "/c.flac", "/d.flac"}) {
    writeFlac(doc(name), {.title = name});
    manager->reloadInBackgroundWithDatas({doc(name).string()});
  }
  release.set_value();
  ASSERT_TRUE(runMainUntil([&] { return notifications == 2 && !manager->isLoading(); }));
  EXPECT_EQ(sql("SELECT path FROM tblSong ORDER BY id"),
            (Rows{"/a.flac", "/b.flac", "/c.flac", "/d.flac"}));
  EXPECT_EQ(manager->lastSummary().added, 3u);
}

TEST_F(DocumentBuildRequests, ASynchronousBuildBesideABackgroundOneLosesNothing) {
  for (const char* name : {"/a.flac", "/b.flac", "/c.flac"}) writeFlac(doc(name), {.title = name});
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  auto background = makeManager(1);
  background->setWriteHook([&](const std::string&) {
    if (!first) return;
    first = false;
    reached.set_value();
    released.wait();
  });
  background->reloadInBackground();
  reached.get_future().wait();
  // The background build holds its first transaction open; an add-only build of a file it
  // also found, and of a new one, runs on another thread meanwhile (it waits for the
  // database, never for the whole build).
  writeFlac(doc("/d.flac"), {.title = "/d.flac"});
  std::future<DocumentBuildSummary> sync = std::async(std::launch::async, [&] {
    return manager->reloadWithDatas({doc("/b.flac").string(), doc("/d.flac").string()});
  });
  release.set_value();
  EXPECT_TRUE(sync.get().completed);
  ASSERT_TRUE(runMainUntil([&] { return !background->isLoading(); }));
  EXPECT_EQ(sql("SELECT path FROM tblSong ORDER BY path"),
            (Rows{"/a.flac", "/b.flac", "/c.flac", "/d.flac"}));
}

TEST_F(DocumentBuildRequests, AnImportBuildAloneCallsItsCompletionAndPostsNothing) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  int completions = 0;
  manager->reloadDocumentForImport([&] { ++completions; });
  ASSERT_TRUE(runMainUntil([&] { return completions == 1; }));
  platform::RunLoop::main().performDueTasks();
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(songs(), Rows{"/a.flac|Alpha"});
}

TEST_F(DocumentBuildRequests, ABuildKilledHalfWayIsCompletedByTheNextOne) {
  // A library with a favorite and a playlist, then more files and a changed one.
  for (int i = 0; i < 3; ++i) writeFlac(doc("/old" + std::to_string(i) + ".flac"), {.title = "Old"});
  build();
  manager->reloadWithDatas({doc("/old1.flac").string()}, true);
  sql("INSERT INTO tblPlaylist (name, storage_device, date_added, date_modified) "
      "VALUES ('P', 0, 0, 0)");
  sql("INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) "
      "SELECT id, 1, '/old1.flac', 1, 1 FROM tblPlaylist");
  writeFlac(doc("/old1.flac"), {.title = "Old changed"});
  setModified(doc("/old1.flac"), 1800000000);
  for (int i = 0; i < 9; ++i) writeFlac(doc("/new" + std::to_string(i) + ".flac"), {.title = "New"});

  // The child process builds with three files per transaction and is killed in the middle of
  // its third transaction (after the seventh song written).
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        DatabaseManager ownConnection(docs, DatabaseManager::templatePath());
        DocumentLibraryConfig c = config(3);
        c.database = &ownConnection;
        DocumentDataManager child(c);
        int written = 0;
        child.setWriteHook([&](const std::string&) {
          if (++written == 7) ::raise(SIGKILL);
        });
        child.reloadWithDatas({});
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");

  EXPECT_EQ(sql("PRAGMA integrity_check"), Rows{"ok"});
  // The batches before the killed one were committed, that one rolled back: some of the new
  // songs are in, not all, and nothing of the old library was lost.
  const int afterKill = std::stoi(sql("SELECT count(*) FROM tblSong").at(0));
  EXPECT_GE(afterKill, 3 + 3);
  EXPECT_LT(afterKill, 12);
  EXPECT_EQ(sql("SELECT favorite FROM tblSong WHERE path = '/old1.flac'"), Rows{"1"});
  const DocumentBuildSummary summary = build();
  EXPECT_TRUE(summary.completed);
  EXPECT_EQ(sql("SELECT count(*) FROM tblSong"), Rows{"12"});
  EXPECT_EQ(sql("SELECT count(*) FROM tblSong WHERE title = 'New'"), Rows{"9"});
  EXPECT_EQ(sql("SELECT title, favorite FROM tblSong WHERE path = '/old1.flac'"),
            Rows{"Old changed|1"});
  EXPECT_EQ(sql("SELECT path FROM tblPlaylistMember"), Rows{"/old1.flac"});
  EXPECT_EQ(sql("SELECT count(*) FROM (SELECT path FROM tblSong GROUP BY path HAVING count(*) > 1)"),
            Rows{"0"});
}

TEST_F(DocumentBuildRequests, AMarkSetDuringABuildIsNotOverwrittenByIt) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  build();
  for (const char* name : {"/a.flac", "/b.flac"}) {
    writeFlac(doc(name), {.title = std::string(name) + " 2"});
    setModified(doc(name), 1800000000);
  }
  // One file per transaction; after the first, the user marks the file still to come (the
  // build read the rows, without the mark, before it began).
  auto small = makeManager(1);
  std::string marked;
  small->setProgressHandler([&](size_t examined, size_t) {
    if (examined != 1) return;
    marked = small->loadingPaths().at(1);
    manager->reloadWithDatas({marked}, true);
  });
  EXPECT_EQ(small->reloadWithDatas({}).updated, 2u);
  ASSERT_FALSE(marked.empty());
  EXPECT_EQ(sql("SELECT title, favorite FROM tblSong WHERE path = '/" +
                fs::path(marked).filename().string() + "'"),
            Rows{"/" + fs::path(marked).filename().string() + " 2|1"});
  EXPECT_EQ(sql("SELECT sum(favorite) FROM tblSong"), Rows{"1"});
}

}  // namespace
