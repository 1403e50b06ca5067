// DocumentEditManager: the delete selection, and deletions that touch only files inside the
// library's folder (and no file at all in a read-only library).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "library/build/BuildTestSupport.h"
#include "support/TestSupport.h"
#include "library/build/DocumentEditManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

namespace fs = std::filesystem;
using namespace buildtest;

namespace {

using Rows = std::vector<std::string>;

// The fixture turns paths into the file URLs that DocumentEditManager takes, so each test can name
// a file on disk and compare the library's rows and the folder's contents before and after.
class DocumentEdit : public LibraryFolderTest {
 protected:
  std::string url(const fs::path& path) { return platform::Url::fileUrl(path).string(); }
};

// The selection keeps the order in which paths were added, with a device ID beside each one.
// Unselecting goes by path alone: b came in with 2 and is taken out by a call carrying 9, which
// leaves a and c with 1 and 3.
TEST_F(DocumentEdit, TheSelectionTogglesWithItsDeviceIDs) {
  DocumentEditManager edit(config());
  EXPECT_TRUE(edit.startEdittingWithDeviceStrage());
  edit.selectDeleteFile("file:///a", 1);
  edit.selectDeleteFile("file:///b", 2);
  edit.selectDeleteFile("file:///c", 3);
  edit.selectDeleteFile("file:///b", 9);  // selected again: unselected
  EXPECT_EQ(edit.selectPaths(), (std::vector<std::string>{"file:///a", "file:///c"}));
  EXPECT_EQ(edit.deviceList(), (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(edit.isSelectedPath("file:///c"));
  EXPECT_FALSE(edit.isSelectedPath("file:///b"));
  // Removing a path that was never selected changes nothing. Removing a takes its ID 1 out too, so
  // 3 still belongs to c.
  edit.removeDeleteFile("file:///zzz");
  edit.removeDeleteFile("file:///a");
  EXPECT_EQ(edit.selectedFileCount(), 1u);
  EXPECT_EQ(edit.deviceList(), (std::vector<int64_t>{3}));
  edit.startEdittingWithDeviceStrage();
  EXPECT_EQ(edit.selectedFileCount(), 0u);
}

TEST_F(DocumentEdit, DeletesRowsMembersAndFilesOnlyInsideTheFolder) {
  writeFlac(doc("/keep.flac"), {.title = "Keep"});
  // A space and a percent sign must be escaped in a URL, so this file goes only if its URL is
  // turned back into the exact name on disk.
  writeFlac(doc("/sub/a b%.flac"), {.title = "Gone"});
  const fs::path outsideFolder = testsupport::makeTempDir("outside");
  writeFlac(outsideFolder / "o.flac", {.title = "Outside"});
  // The build follows this link, so the outside file gets a row as /linked/o.flac and the count
  // below is 3.
  fs::create_directory_symlink(outsideFolder, doc("/linked"));
  build();
  ASSERT_EQ(songs().size(), 3u);
  // One playlist holds the song to be deleted and the one that stays, which shows that only the
  // deleted song's member goes.
  sql("INSERT INTO tblPlaylist (name, storage_device, date_added, date_modified) "
      "VALUES ('P', 0, 0, 0)");
  sql("INSERT INTO tblPlaylistMember (playlist_id, play_order, path, storage_type, duration) "
      "SELECT id, 1, '/sub/a b%.flac', 1, 1 FROM tblPlaylist UNION ALL "
      "SELECT id, 2, '/keep.flac', 1, 1 FROM tblPlaylist");

  // Left queued, it would reach the observer in the later drain and be counted with the
  // deletion's.
  drainMainQueue();  // the build's own notification
  int notifications = 0;
  platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
      DocumentDataDidUpdateNotification, nullptr,
      [&](const platform::Notification&) { ++notifications; });
  DocumentEditManager edit(config());
  struct Case {
    std::string url;
    bool refused;
  };
  // The http case carries the path of a real library file, so it has to be refused for its scheme:
  // judged by path alone, keep.flac would be lost.
  const Case cases[] = {
      {url(outsideFolder / "o.flac"), true},                             // outside
      {"file://" + docs.string() + "/../outside/o.flac", true},          // climbs out
      {url(doc("/linked/o.flac")), true},                                // a link leads out
      {"http://host/" + doc("/keep.flac").string(), true},               // not a file URL
      {"not a url", true},
      {url(docs), true},                                                 // the folder itself
      {url(doc("/sub/a b%.flac")), false},
  };
  std::vector<std::string> urls;
  size_t expectedRefused = 0;
  for (const Case& c : cases) {
    urls.push_back(c.url);
    // A bool adds 0 or 1, giving 6 refusals for these seven cases.
    expectedRefused += c.refused;
  }
  edit.startEdittingWithDeviceStrage();
  // Selecting toggles, so the URLs must all differ; a repeated one would drop out of the
  // selection.
  for (const std::string& u : urls) edit.selectDeleteFile(u, 0);
  EXPECT_EQ(edit.deleteFromDocumentFilePaths(edit.selectPaths()), expectedRefused);
  EXPECT_EQ(songs(), (Rows{"/keep.flac|Keep", "/linked/o.flac|Outside"}));
  EXPECT_EQ(sql("SELECT path FROM tblPlaylistMember"), Rows{"/keep.flac"});
  EXPECT_FALSE(fs::exists(doc("/sub/a b%.flac")));
  EXPECT_TRUE(fs::exists(outsideFolder / "o.flac"));
  EXPECT_TRUE(fs::exists(doc("/keep.flac")));
  // The notification is delivered through the main queue, so it can be counted only after this
  // drain. The whole batch gives one, not one for each path.
  drainMainQueue();
  EXPECT_EQ(notifications, 1);
}

TEST_F(DocumentEdit, TheLibrarysOwnFilesAreNeverDeleted) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/Inbox/handed.flac"), {.title = "Waiting"});
  build();
  const fs::path database = docs / ".ovmedia.db";
  ASSERT_TRUE(fs::exists(database));
  // The stream is a temporary, so the file is written and closed before touch returns. Opening it
  // truncates, so touch must not be used on the database itself.
  auto touch = [](const fs::path& path) { std::ofstream(path) << "x"; };
  // (SQLite itself removes a journal it did not write, so none is made here.)
  for (const char* companion : {"-wal", "-shm"}) touch(docs / (".ovmedia.db" + std::string(companion)));
  touch(doc("/other.DB"));
  fs::create_symlink(database, doc("/alias.flac"));
  // The folder must exist for sub/.. to resolve on disk to the database.
  fs::create_directories(doc("/sub"));
  DocumentEditManager edit(config());
  // The journal's name is refused although no such file exists, so all eight count.
  const std::vector<std::string> urls = {
      url(database),
      "file://" + docs.string() + "/sub/../.ovmedia.db",
      url(doc("/.ovmedia.db-journal")),
      url(doc("/.ovmedia.db-wal")),
      url(doc("/.ovmedia.db-shm")),
      url(doc("/alias.flac")),  // a link that leads to the database
      url(doc("/other.DB")),
      url(doc("/Inbox/handed.flac")),
  };
  EXPECT_EQ(edit.deleteFromDocumentFilePaths(urls), urls.size());
  // symlink_status does not follow links, so alias.flac is checked as a link and not through the
  // database it leads to.
  for (const char* name : {".ovmedia.db", ".ovmedia.db-wal", ".ovmedia.db-shm", "other.DB",
                           "alias.flac", "Inbox/handed.flac"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(docs / name))) << name;
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha"}));
  // The same manager still deletes an ordinary song, so the refusals above come from the paths
  // given.
  EXPECT_EQ(edit.deleteFromDocumentFilePaths({url(doc("/a.flac"))}), 0u);
  EXPECT_TRUE(songs().empty());
}

TEST_F(DocumentEdit, AReadOnlyLibraryLosesRowsButKeepsItsFiles) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  build();
  DocumentEditManager edit(config(200, true));
  edit.startEdittingWithDeviceStrage();
  edit.selectDeleteFile(url(doc("/a.flac")), 0);
  // The selection is dropped at once; the files go when the runner runs the deletion.
  std::function<void()> deletion;
  // Empty until the completion callback runs, which tells "not called yet" from a count of 0.
  std::optional<size_t> refused;
  // This runner only stores the task, so the test can look at the state between the call and the
  // deletion.
  edit.finishDocumentEdit([&](std::function<void()> task) { deletion = std::move(task); },
                          [&](size_t count) { refused = count; });
  EXPECT_EQ(edit.selectedFileCount(), 0u);
  EXPECT_EQ(songs(), (Rows{"/a.flac|Alpha"}));
  ASSERT_TRUE(deletion);
  deletion();
  // An empty optional never equals 0, so this also proves the callback ran. A file kept because
  // the library is read-only does not count as refused.
  EXPECT_EQ(refused, 0u);
  EXPECT_TRUE(songs().empty());
  EXPECT_TRUE(fs::exists(doc("/a.flac")));
}

TEST_F(DocumentEdit, AFolderGivenByARelativePathDeletesItsFiles) {
  writeFlac(doc("/a.flac"), {.title = "Alpha"});
  writeFlac(doc("/b.flac"), {.title = "Beta"});
  build();
  DocumentLibraryConfig relative = config();
  // The root is now relative to the current directory while the URL below is absolute, so the two
  // match only once they are brought to the same form.
  relative.rootFolder = fs::relative(docs);
  ASSERT_TRUE(relative.rootFolder.is_relative());
  DocumentEditManager edit(relative);
  EXPECT_EQ(edit.deleteFromDocumentFilePaths({url(doc("/a.flac"))}), 0u);
  EXPECT_EQ(songs(), Rows{"/b.flac|Beta"});
  EXPECT_FALSE(fs::exists(doc("/a.flac")));
  EXPECT_TRUE(fs::exists(doc("/b.flac")));
}

}  // namespace
