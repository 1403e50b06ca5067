// The external storage's back-end and file handle on a folder standing in for the volume.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>
#include <set>

#include "storage/facade/OvFileError.h"
#include "storage/removable/OvExternalStorageFileHandle.h"
#include "storage/removable/OvExternalStorageFileManager.h"
#include "support/TestSupport.h"
#include "VolumeFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::Url;

using testsupport::readFile;
using testsupport::writeFile;

class ExternalStorageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    outside = testsupport::makeTempDir("outside");
    card = testsupport::makeTempDir("card");
    t.keeper.setSupportedProtocols({"any"});
    open(0);
  }
  // Closes first so that the keeper is set up again from the new volume list, which lets a test
  // call this midway. A failed assertion leaves only this function: after SetUp, gtest skips the
  // test's body, but a test that called open itself carries on.
  void open(int64_t fileSystem) {
    t.keeper.closeStorage();
    t.setVolumes({folderVolume(card, "CARD", fileSystem)});
    ASSERT_TRUE(t.keeper.setupStorageWithError());
  }
  // A folder's path gets a trailing slash, so comparing sets checks each entry's kind as well as
  // its name. A failed listing and an empty folder both give an empty set; a test that must tell
  // them apart calls the manager directly.
  std::set<std::string> listed(const std::string& url, bool skipsHidden) {
    std::set<std::string> names;
    auto entries = files.contentsOfDirectoryAtURL(Url::parse(url), skipsHidden);
    if (entries)
      for (const auto& e : *entries) names.insert(e.url.path() + (e.isDirectory ? "/" : ""));
    return names;
  }
  // The keeper is given card alone, so an entry of outside that gets listed, opened or changed
  // means that a path escaped the volume.
  fs::path outside, card;
  TestKeeper t;
  // Built from the keeper above it: members are constructed in declaration order and destroyed in
  // reverse, so t must stay declared before files.
  OvExternalStorageFileManager files{t.keeper};
};

TEST_F(ExternalStorageFiles, ListingFollowsTheHiddenRuleAndNeverLeavesTheVolume) {
  writeFile(card / "Music/a b.flac", "abc");
  writeFile(card / "Music/.hidden.flac", "x");
  fs::create_directory(card / "Music/Album");
  fs::create_directory(card / "Music/.Trash");
  writeFile(outside / "secret.txt", "s");
  fs::create_symlink(outside / "secret.txt", card / "Music/link.txt");
  fs::create_directory_symlink(outside, card / "Music/away");

  // The two links are missing here and also from the next listing, which shows hidden entries:
  // they are left out because they lead off the volume, not because of their names.
  EXPECT_EQ(listed("storage:///Music", true), (std::set<std::string>{"/Music/a b.flac", "/Music/Album/"}));
  EXPECT_EQ(listed("storage:///Music/", false),
            (std::set<std::string>{"/Music/a b.flac", "/Music/Album/", "/Music/.hidden.flac", "/Music/.Trash/"}));
  auto entries = files.contentsOfDirectoryAtURL(Url::parse("storage:///Music"), true);
  ASSERT_TRUE(entries);
  for (const auto& e : *entries)
    if (!e.isDirectory) {
      // The URL carries the space as %20, while path(), which listed uses, gives it back decoded.
      EXPECT_EQ(e.url.string(), "storage:///Music/a%20b.flac");
      EXPECT_EQ(e.fileSize, 3u);
    }
  // Paths that would leave the volume, and links out of it, list nothing.
  for (const char* hostile : {"storage:///Music/away", "storage:///../outside", "storage:///Music/../..",
                              "storage:///Music/%2e%2e/%2e%2e"})
    EXPECT_TRUE(listed(hostile, false).empty()) << hostile;
  EXPECT_TRUE(listed("storage:///missing", false).empty());
}

TEST_F(ExternalStorageFiles, ExistenceOfTheRootFilesFoldersAndLinks) {
  writeFile(card / "a.flac", "a");
  fs::create_directory(card / "F");
  fs::create_symlink(outside, card / "out");
  struct Case {
    const char* url;
    bool exists;
    bool folder;
  };
  // The link "out" points to a folder that does exist, yet it has to be reported as absent because
  // its target is outside the volume.
  const Case cases[] = {{"storage:///", true, true},     {"storage:///a.flac", true, false},
                        {"storage:///F/", true, true},   {"storage:///missing", false, false},
                        {"storage:///out", false, false}, {"storage:///../card", false, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that never sets the flag fails the
    // check: for the root it starts false and must come back true.
    bool folder = !c.folder;
    EXPECT_EQ(files.fileExistsAtURL(Url::parse(c.url), &folder), c.exists) << c.url;
    if (c.exists) {
      EXPECT_EQ(folder, c.folder) << c.url;
    }
  }
}

TEST_F(ExternalStorageFiles, ClosedOrDetachedStorageFailsWithItsCodes) {
  writeFile(card / "a.flac", "a");
  t.keeper.closeStorage();
  platform::Error error;
  EXPECT_FALSE(files.contentsOfDirectoryAtURL(Url::parse("storage:///"), false, &error));
  EXPECT_EQ(error.code, OvFileErrorStorageNotInitialized);
  EXPECT_FALSE(files.fileExistsAtURL(Url::parse("storage:///")));
  EXPECT_EQ(files.totalDiskSpace(), 0u);

  // Unmounted under the open storage: another folder now answers at the mount point.
  open(0);
  const fs::path moved = card.string() + "-gone";
  // The rename keeps the opened folder alive under another name, and the folder made next has the
  // same path but is a different one. Comparing paths alone could not notice the change.
  fs::rename(card, moved);
  fs::create_directory(card);
  EXPECT_FALSE(files.contentsOfDirectoryAtURL(Url::parse("storage:///"), false, &error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
  EXPECT_FALSE(files.removeItemAtURL(Url::parse("storage:///a.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
  // The refused removal must not reach the original folder through anything still held from the
  // time it was opened.
  EXPECT_TRUE(fs::exists(moved / "a.flac"));
}

TEST_F(ExternalStorageFiles, CreatesOneLevelAndChecksFatNames) {
  platform::Error error;
  EXPECT_TRUE(files.createDirectoryAtURL(Url::parse("storage:///Music"), &error));
  EXPECT_TRUE(fs::is_directory(card / "Music"));
  // Only the last component is ever made: A does not exist, so A/B fails, and A must not appear as
  // a by-product.
  EXPECT_FALSE(files.createDirectoryAtURL(Url::parse("storage:///A/B"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedCreateDirectory);
  EXPECT_FALSE(fs::exists(card / "A"));

  // The card folder itself is kept, so the Music folder made above is still there for the write
  // handles in the loop.
  open(1);  // FAT32 from here on
  struct Case {
    std::string name;
    bool valid;
  };
  // The length limit lies between 255 and 256. This machine's folder would accept names such as
  // a:b or CON, so their refusal has to come from the name check. A device name is matched against
  // the part before the first dot, so Aux.tar.gz is refused as Aux, while LPT10 and CONSOLE are
  // longer names and pass.
  const std::vector<Case> cases = {
      {"ok", true},           {std::string(255, 'n'), true}, {std::string(256, 'n'), false},
      {"a:b", false},         {"a*b", false},                {"a?b", false},
      {"a\\b", false},        {"a|b", false},                {"a\"b", false},
      {"a<b>", false},        {"trailing.", false},          {"trailing ", false},
      {"tab\x01", false},     {"caf\xc3\xa9", true},
      // DOS device names, in any case and with any extension, but not as part of a longer name.
      {"CON", false},         {"nul.flac", false},           {"Aux.tar.gz", false},
      {"PRN ", false},        {"com1.wav", false},           {"LPT9", false},
      {"CONSOLE.flac", true}, {"COM0", true},                {"LPT10", true},
      {"Null Set.flac", true},
  };
  for (const Case& c : cases) {
    // Encoding keeps characters such as ? inside the path, where they would otherwise be read as
    // URL syntax; the check then has to work on the decoded name.
    const Url url = Url::parse("storage:///" + platform::percentEncode(c.name, ""));
    ASSERT_TRUE(url.isValid()) << c.name;
    EXPECT_EQ(files.createDirectoryAtURL(url, &error), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(error.code, OvFileErrorFailedCreateDirectory) << c.name;
    }
    // Opening for writing must follow the same name rule as creating a folder. It is tried inside
    // Music because a valid name has just become a folder in the root.
    EXPECT_EQ(OvExternalStorageFileHandle::initWithContentsOfURL(
                  Url::parse("storage:///Music/" + platform::percentEncode(c.name, "")), kOvFileModeWrite, t.keeper) !=
                  nullptr,
              c.valid)
        << c.name;
  }
}

TEST_F(ExternalStorageFiles, HostilePathsAreRefusedAndNothingIsWrittenOutside) {
  writeFile(card / "Music/a.flac", "music");
  writeFile(outside / "victim.txt", "keep");
  fs::create_directory_symlink(outside, card / "Music/away");
  fs::create_symlink(outside / "victim.txt", card / "Music/victim.txt");
  const auto before = readFile(outside / "victim.txt");
  struct Case {
    std::string url;
    long code;  // of the removal
  };
  // The rows climb with plain and percent-encoded dots, pass through a linked folder, name a
  // linked file, and spell out a real absolute path of this machine. Removal answers each as not
  // found, so the code does not reveal whether the target exists.
  const std::vector<Case> cases = {
      {"storage:///../" + outside.filename().string() + "/victim.txt", OvFileErrorFileNotFound},
      {"storage:///Music/../../x", OvFileErrorFileNotFound},
      {"storage:///Music/away/victim.txt", OvFileErrorFileNotFound},
      {"storage:///Music/victim.txt", OvFileErrorFileNotFound},
      {"storage:///Music/%2E%2E/%2E%2E/victim.txt", OvFileErrorFileNotFound},
      {"storage:" + (outside / "victim.txt").string(), OvFileErrorFileNotFound},
  };
  for (const Case& c : cases) {
    const Url url = Url::parse(c.url);
    platform::Error error;
    EXPECT_FALSE(files.removeItemAtURL(url, &error)) << c.url;
    EXPECT_EQ(error.code, c.code) << c.url;
    // Opening for writing could create or empty the target even if no byte were written, so the
    // victim's text is compared after the loop.
    EXPECT_FALSE(OvExternalStorageFileHandle::initWithContentsOfURL(url, kOvFileModeWrite, t.keeper)) << c.url;
    EXPECT_FALSE(OvExternalStorageFileHandle::initWithContentsOfURL(url, kOvFileModeRead, t.keeper)) << c.url;
    EXPECT_FALSE(files.createDirectoryAtURL(url, &error)) << c.url;
    // Here the hostile path is the destination: if it were followed, a.flac would leave the card.
    // The same source serves every row, so each refusal has to leave it in place.
    EXPECT_FALSE(files.moveItemAtURL(Url::parse("storage:///Music/a.flac"), url, &error)) << c.url;
  }
  EXPECT_EQ(readFile(outside / "victim.txt"), before);
  EXPECT_EQ(fs::directory_iterator(outside) == fs::directory_iterator(), false);
  size_t outsideEntries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside)) ++outsideEntries;
  // Exactly one entry, victim.txt, may be there; a file or folder created outside would raise the
  // count even with the victim untouched.
  EXPECT_EQ(outsideEntries, 1u);
  EXPECT_EQ(readFile(card / "Music/a.flac"), "music");
}

TEST_F(ExternalStorageFiles, MovesAndRenames) {
  writeFile(card / "A/x.flac", "x");
  writeFile(card / "A/y.flac", "y");
  fs::create_directory(card / "B");
  platform::Error error;
  // Another folder, same name; the same folder, a new name; both at once.
  EXPECT_TRUE(files.moveItemAtURL(Url::parse("storage:///A/x.flac"), Url::parse("storage:///B/x.flac"), &error));
  EXPECT_EQ(readFile(card / "B/x.flac"), "x");
  EXPECT_TRUE(files.moveItemAtURL(Url::parse("storage:///B/x.flac"), Url::parse("storage:///B/z.flac"), &error));
  EXPECT_EQ(readFile(card / "B/z.flac"), "x");
  EXPECT_TRUE(files.moveItemAtURL(Url::parse("storage:///A/y.flac"), Url::parse("storage:///B/w.flac"), &error));
  EXPECT_EQ(readFile(card / "B/w.flac"), "y");
  // An existing entry is never replaced.
  writeFile(card / "A/v.flac", "v");
  // A move that changes both folder and name takes two steps: into the new folder under the old
  // name, then the rename. Here the first step succeeds and the second meets w.flac, so the call
  // fails with the file already in B, and the error names it there.
  EXPECT_FALSE(files.moveItemAtURL(Url::parse("storage:///A/v.flac"), Url::parse("storage:///B/w.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedRenameFile);
  EXPECT_EQ(error.description, "OvFileErrorFailedRenameFile=/B/v.flac");
  EXPECT_EQ(readFile(card / "B/w.flac"), "y");
  EXPECT_EQ(readFile(card / "B/v.flac"), "v");  // moved, kept its old name
  EXPECT_FALSE(files.moveItemAtURL(Url::parse("storage:///A/none"), Url::parse("storage:///B/n"), &error));
  EXPECT_EQ(error.code, OvFileErrorFileNotFound);
  // Folder C does not exist, so the first step fails and z.flac stays in B. The description gives
  // the source and the destination folder, without the new file name.
  EXPECT_FALSE(files.moveItemAtURL(Url::parse("storage:///B/z.flac"), Url::parse("storage:///C/z.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedMoveFile);
  EXPECT_EQ(error.description, "OvFileErrorFailedMoveFile=/B/z.flac->/C");

  // A folder's new name: a new folder, every entry moved, the old one removed.
  writeFile(card / "Old/sub/.hidden", "h");
  writeFile(card / "Old/t.flac", "t");
  EXPECT_TRUE(files.moveItemAtURL(Url::parse("storage:///Old"), Url::parse("storage:///New"), &error));
  EXPECT_FALSE(fs::exists(card / "Old"));
  EXPECT_EQ(readFile(card / "New/sub/.hidden"), "h");
  EXPECT_EQ(readFile(card / "New/t.flac"), "t");
  // Since a folder is moved entry by entry into a newly made one, a target inside the source would
  // have to take itself in. The move is refused and the contents stay.
  EXPECT_FALSE(files.moveItemAtURL(Url::parse("storage:///New"), Url::parse("storage:///New/inside"), &error));
  EXPECT_TRUE(fs::exists(card / "New/t.flac"));
}

// Logs each path before answering, so a test can see what was asked as well as what was removed.
// An empty refused matches no item path, so nothing is vetoed.
struct VetoRemoval : OvExternalStorageFileManagerDelegate {
  std::string refused;
  std::vector<std::string> asked;
  bool externalStorageFileManagerShouldRemoveItemAtURL(OvExternalStorageFileManager&, const Url& url) override {
    asked.push_back(url.path());
    return url.path() != refused;
  }
};

TEST_F(ExternalStorageFiles, RemovalAsksPerItemAndUnlinksWithoutTruncating) {
  writeFile(card / "D/a", "a");
  writeFile(card / "D/b", "b");
  VetoRemoval veto;
  veto.refused = "/D/b";
  files.setDelegate(&veto);
  platform::Error error;
  // A veto is not an error: the call returns true although the folder remains. Nothing is checked
  // about D/a, because the order in which a folder's entries are read is not fixed.
  EXPECT_TRUE(files.removeItemAtURL(Url::parse("storage:///D"), &error));
  EXPECT_TRUE(fs::exists(card / "D/b"));  // the veto stops the folder's removal there
  EXPECT_TRUE(fs::exists(card / "D"));
  veto.refused.clear();
  EXPECT_TRUE(files.removeItemAtURL(Url::parse("storage:///D"), &error));
  EXPECT_FALSE(fs::exists(card / "D"));

  // The root cannot be removed, and nothing on the card goes on the way.
  writeFile(card / "E/keep", "k");
  veto.refused.clear();
  EXPECT_FALSE(files.removeItemAtURL(Url::parse("storage:///"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedRemoveDirectory);
  EXPECT_EQ(readFile(card / "E/keep"), "k");
  // The log still holds the questions about D, so only its last entry is checked: the root has to
  // be refused before the delegate is asked about E/keep.
  EXPECT_TRUE(veto.asked.empty() || veto.asked.back() != "/E/keep");

  // A file that cannot be removed keeps its bytes: a file with a mount on it (root), or one in a
  // read-only folder (others).
  writeFile(card / "R/keep.flac", "whole");
  const fs::path kept = card / "R/keep.flac";
  // Unmounts on every way out of the test, including a skip or a failed assertion; the path is set
  // only after a successful mount, so otherwise it does nothing.
  struct Unmount {
    fs::path path;
    ~Unmount() {
      if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount;
  // Root ignores folder permissions, so it needs the mount, which makes unlinking fail. For other
  // users, a folder without write permission is enough.
  if (::geteuid() == 0) {
    if (::mount(kept.c_str(), kept.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
    unmount.path = kept;
  } else {
    fs::permissions(card / "R", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(files.removeItemAtURL(Url::parse("storage:///R/keep.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedRemoveDirectory);
  // Emptying the file before unlinking it would leave it here with no bytes.
  EXPECT_EQ(readFile(kept), "whole");
  // Gives back write permission so that the temporary folder can be cleaned up.
  fs::permissions(card / "R", fs::perms::owner_all);
}

TEST_F(ExternalStorageFiles, HandleReadsAheadAndSeeksInsideItsBuffer) {
  std::string bytes(3 << 20, '\0');
  // The added i / 4096 makes neighbouring 4 KiB blocks differ: byte 0 is 0 and byte 4096 is 1.
  // Without it the pattern would repeat every 256 bytes and a read from the wrong block could go
  // unnoticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
  writeFile(card / "big.bin", bytes);
  auto handle = OvExternalStorageFileHandle::initWithContentsOfURL(Url::parse("storage:///big.bin"), kOvFileModeRead, t.keeper);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->fileSize(), bytes.size());
  std::string got(100, '\0');
  EXPECT_EQ(handle->read(100, got.data()), 100u);
  // The first small read fills the whole buffer with one call to the file, which is why the count
  // stays at 1 after the seek back.
  EXPECT_EQ(handle->readCalls(), 1u);
  EXPECT_EQ(got, bytes.substr(0, 100));
  // seek returns 0 for success, not the new position; tell gives the position.
  EXPECT_EQ(handle->seek(0, kOvFileSeekSet), 0u);
  EXPECT_EQ(handle->read(100, got.data()), 100u);
  EXPECT_EQ(handle->readCalls(), 1u);  // served from the buffer
  EXPECT_EQ(got, bytes.substr(0, 100));
  // Across the buffer's end, then from the end.
  std::string tail(1 << 20, '\0');
  // The buffer holds 2 MiB, so this starts 10 bytes before its end: the 1048576-byte read takes 10
  // bytes from it and the other 1048566 after a refill, and must still return as one whole piece.
  EXPECT_EQ(handle->seek((2 << 20) - 10, kOvFileSeekSet), 0u);
  EXPECT_EQ(handle->read(tail.size(), tail.data()), tail.size());
  EXPECT_EQ(tail, bytes.substr((2 << 20) - 10, tail.size()));
  EXPECT_EQ(handle->seek(0, kOvFileSeekEnd), 0u);
  EXPECT_EQ(handle->tell(), bytes.size());
  EXPECT_EQ(handle->read(100, got.data()), 0u);
  EXPECT_EQ(handle->seek(-100, kOvFileSeekCurrent), 0u);
  EXPECT_EQ(handle->read(100, got.data()), 100u);
  EXPECT_EQ(got, bytes.substr(bytes.size() - 100));

  // Once the storage is closed the handle fails softly.
  EXPECT_EQ(handle->seek(0, kOvFileSeekSet), 0u);
  EXPECT_EQ(handle->read(100, got.data()), 100u);
  t.keeper.closeStorage();
  std::string more(3 << 20, '\0');
  // The read before the close refilled the buffer with the file's first 2 MiB and used 100 bytes,
  // so 2097052 remain. They are still delivered, and the short count is the only sign of the
  // refused refill.
  EXPECT_EQ(handle->read(more.size(), more.data()), (2u << 20) - 100);  // what the buffer still held
  EXPECT_EQ(handle->seek(5, kOvFileSeekSet), kOvFileFailed);  // the refused refill emptied the buffer
  EXPECT_EQ(handle->seek(3u << 20, kOvFileSeekSet), kOvFileFailed);
  EXPECT_EQ(handle->write(1, "x"), 0u);
  EXPECT_FALSE(OvExternalStorageFileHandle::initWithContentsOfURL(Url::parse("storage:///big.bin"), kOvFileModeRead, t.keeper));
}

TEST_F(ExternalStorageFiles, HandleWritesAppendsAndTakesBackWhatItMade) {
  auto handle = OvExternalStorageFileHandle::initWithContentsOfURL(Url::parse("storage:///new.bin"), kOvFileModeWrite, t.keeper);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->write(5, "hello"), 5u);
  EXPECT_TRUE(handle->finish());
  auto append = OvExternalStorageFileHandle::initWithContentsOfURL(Url::parse("storage:///new.bin"), kOvFileModeAppend, t.keeper);
  ASSERT_TRUE(append);
  // The first handle object is still alive, so finding position 5 shows that finish had already
  // put its bytes in the file.
  EXPECT_EQ(append->tell(), 5u);
  EXPECT_EQ(append->write(6, " world"), 6u);
  EXPECT_TRUE(append->finish());
  EXPECT_EQ(readFile(card / "new.bin"), "hello world");
  auto partial = OvExternalStorageFileHandle::initWithContentsOfURL(Url::parse("storage:///part.bin"), kOvFileModeWrite, t.keeper);
  ASSERT_TRUE(partial);
  partial->write(3, "abc");
  // The opposite ending to finish: the file this handle created is deleted, so an abandoned write
  // leaves no partial file on the card.
  partial->discard();
  EXPECT_FALSE(fs::exists(card / "part.bin"));
}

}  // namespace
