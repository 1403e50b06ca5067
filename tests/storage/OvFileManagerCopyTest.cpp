// The facade's copies and moves between the local folder and the external storage (a folder
// standing in for the volume), and its local listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "engine/io/OvFileHandle.h"
#include "storage/facade/OvFileManager.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"
#include "VolumeFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::Url;

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed) ^ (i >> 12));
  return bytes;
}

using testsupport::readFile;
using testsupport::writeFile;

class OvFileManagerCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    local = testsupport::makeTempDir("local");
    card = testsupport::makeTempDir("card");
    t.keeper.setSupportedProtocols({"any"});
    openAs(0);
  }
  void openAs(int64_t fileSystem) {
    t.keeper.closeStorage();
    t.setVolumes({folderVolume(card, "CARD", fileSystem)});
    ASSERT_TRUE(t.keeper.setupStorageWithError());
  }
  Url file(const std::string& name) { return Url::fileUrl(local / name); }
  static Url storage(const std::string& path) { return Url::parse("storage://" + platform::percentEncode(path, "/")); }

  fs::path local, card;
  TestKeeper t;
  OvFileManager files{t.keeper};
};

TEST_F(OvFileManagerCopy, CopiesEverySizeAroundTheBufferBothWays) {
  constexpr size_t kBuffer = OvFileManager::kCopyBufferBytes;
  for (const size_t size : {size_t(0), size_t(1), kBuffer - 1, kBuffer, kBuffer + 1}) {
    const std::string bytes = pattern(size, int(size % 251));
    const std::string name = "f" + std::to_string(size) + ".bin";
    writeFile(local / name, bytes);
    platform::Error error;
    ASSERT_TRUE(files.copyItemAtURL(file(name), storage("/" + name), &error)) << size << " " << error.description;
    EXPECT_EQ(readFile(card / name), bytes) << size;
    ASSERT_TRUE(files.copyItemAtURL(storage("/" + name), file("back-" + name), &error)) << size;
    EXPECT_EQ(readFile(local / ("back-" + name)), bytes) << size;
  }
  // Onto an existing file: its contents are replaced, not appended to or left longer.
  writeFile(local / "old.bin", std::string(9000, 'o'));
  writeFile(card / "short.bin", "short");
  ASSERT_TRUE(files.copyItemAtURL(storage("/short.bin"), file("old.bin")));
  EXPECT_EQ(readFile(local / "old.bin"), "short");
}

TEST_F(OvFileManagerCopy, FailuresReportTheirCodeAndLeaveNoDestination) {
  platform::Error error;
  // A missing source: nothing is created.
  EXPECT_FALSE(files.copyItemAtURL(file("none.bin"), storage("/none.bin"), &error));
  EXPECT_EQ(error.code, OvFileErrorFileNotFound);
  EXPECT_FALSE(fs::exists(card / "none.bin"));

  // A source that holds more than its size says (a kernel file of size 0): the totals differ.
  EXPECT_FALSE(files.copyItemAtURL(Url::fileUrl("/proc/self/status"), storage("/status"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedWriteFile);
  EXPECT_EQ(error.description, "OvFileErrorFailedWriteFile");
  EXPECT_FALSE(fs::exists(card / "status"));

  // A write cut short: the destination is taken back.
  writeFile(local / "big.bin", pattern(3 << 20, 1));
  {
    ScopedFileSizeLimit limit(1 << 20);
    EXPECT_FALSE(files.copyItemAtURL(file("big.bin"), storage("/big.bin"), &error));
  }
  EXPECT_EQ(error.code, OvFileErrorNotEnoughDiskSpace);
  EXPECT_FALSE(fs::exists(card / "big.bin"));

  // A file onto itself, by the same path or through the volume's mount: it keeps its bytes.
  writeFile(card / "self.flac", "self");
  EXPECT_FALSE(files.copyItemAtURL(storage("/self.flac"), storage("/self.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedFileOpen);
  EXPECT_FALSE(files.copyItemAtURL(Url::fileUrl(card / "self.flac"), storage("/self.flac"), &error));
  EXPECT_FALSE(files.moveItemAtURL(storage("/self.flac"), Url::fileUrl(card / "self.flac"), &error));
  EXPECT_EQ(readFile(card / "self.flac"), "self");

  // A folder into itself, and a local folder holding a link to its parent: both end.
  writeFile(card / "Loop/a.flac", "a");
  EXPECT_FALSE(files.copyItemAtURL(storage("/Loop"), storage("/Loop/Inner"), &error));
  EXPECT_FALSE(fs::exists(card / "Loop/Inner"));
  writeFile(local / "Tree/a.flac", "a");
  fs::create_directory_symlink(local / "Tree", local / "Tree/up");
  EXPECT_EQ(files.recursiveFileCountAtURL(file("Tree"), false), 3);
  EXPECT_FALSE(files.copyItemAtURL(file("Tree"), storage("/Tree"), &error));  // the link is no file to copy
  EXPECT_TRUE(fs::exists(local / "Tree/a.flac"));

  // A destination that cannot be opened.
  EXPECT_FALSE(files.copyItemAtURL(file("big.bin"), storage("/no/such/folder/big.bin"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedFileOpen);
  EXPECT_EQ(error.description, "OvFileErrorFailedFileOpen=/no/such/folder/big.bin");
}

// A copy or move onto a file that is already there and fails half-way (a full volume, a source
// that gives out) leaves that file as it was, and nothing of the failed copy beside it.
TEST_F(OvFileManagerCopy, AFailedCopyOntoAnExistingFileLeavesThatFileWhole) {
  writeFile(local / "big.bin", pattern(3 << 20, 1));
  struct Case {
    const char* what;
    Url src, dst;
    fs::path kept;
    bool limited;  // writes stop at 1 MiB, as on a full volume
    bool move;
  };
  const Case cases[] = {
      {"onto the card, which fills up", file("big.bin"), storage("/big.bin"), card / "big.bin", true, false},
      {"moved onto the card, which fills up", file("big.bin"), storage("/big.bin"), card / "big.bin", true, true},
      {"from the card, which fills this disk", storage("/card.bin"), file("card.bin"), local / "card.bin", true, false},
      {"from a source that gives out", Url::fileUrl("/proc/self/status"), file("status"), local / "status", false, false},
      {"from a source that gives out, onto the card", Url::fileUrl("/proc/self/status"), storage("/status"),
       card / "status", false, false},
  };
  writeFile(card / "card.bin", pattern(3 << 20, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(c.kept, "the old file");
    const auto namesBefore = testsupport::namesIn(c.kept.parent_path());
    {
      std::optional<ScopedFileSizeLimit> limit;
      if (c.limited) limit.emplace(1 << 20);
      EXPECT_FALSE(c.move ? files.moveItemAtURL(c.src, c.dst) : files.copyItemAtURL(c.src, c.dst));
    }
    EXPECT_EQ(readFile(c.kept), "the old file");
    EXPECT_EQ(testsupport::namesIn(c.kept.parent_path()), namesBefore);
  }
  EXPECT_EQ(readFile(local / "big.bin"), pattern(3 << 20, 1)) << "the moved source stays";
  // Done whole, the copy replaces the old file and leaves nothing else.
  ASSERT_TRUE(files.copyItemAtURL(file("big.bin"), storage("/big.bin")));
  EXPECT_EQ(readFile(card / "big.bin"), pattern(3 << 20, 1));
  ASSERT_TRUE(files.copyItemAtURL(storage("/card.bin"), file("card.bin")));
  EXPECT_EQ(readFile(local / "card.bin"), pattern(3 << 20, 2));
  for (const fs::path& folder : {local, card})
    for (const auto& name : testsupport::namesIn(folder)) EXPECT_NE(name.rfind(".ovpart", 0), 0u) << name;
}

TEST_F(OvFileManagerCopy, AFileOverFourGiBIsRefusedOnFat32BeforeAnythingIsMade) {
  const fs::path sparse = local / "huge.bin";
  {
    std::ofstream(sparse, std::ios::binary).put('x');
    fs::resize_file(sparse, 0x100000000ull);  // one byte over the limit, without using the disk
  }
  openAs(1);
  platform::Error error;
  EXPECT_FALSE(files.copyItemAtURL(file("huge.bin"), storage("/huge.bin"), &error));
  EXPECT_EQ(error.code, OvFileErrorTooLarge);
  EXPECT_EQ(error.description, "OvFileErrorTooLarge=" + sparse.string());
  EXPECT_FALSE(fs::exists(card / "huge.bin"));
  // One byte less fits (only the check is wanted here: the copy of 4 GiB itself is not run).
  fs::resize_file(sparse, 0xFFFFFFFFull);
  auto huge = OvFileOpen(file("huge.bin"), kOvFileModeRead);
  ASSERT_TRUE(huge);
  EXPECT_LE(huge->fileSize(), OvFileManager::kFat32MaxFileBytes);
}

struct Veto : OvFileManagerDelegate {
  std::string refuseCopy, refuseMove;
  std::vector<std::string> copies;
  bool fileManagerShouldCopyItemAtURL(OvFileManager&, const Url& src, const Url&) override {
    copies.push_back(src.lastPathComponent());
    return src.lastPathComponent() != refuseCopy;
  }
  bool fileManagerShouldMoveItemAtURL(OvFileManager&, const Url& src, const Url&) override {
    return src.lastPathComponent() != refuseMove;
  }
};

TEST_F(OvFileManagerCopy, AVetoEndsAFolderCopyThereAsASuccess) {
  writeFile(card / "Album/1.flac", "1");
  writeFile(card / "Album/2.flac", "2");
  writeFile(card / "Album/3.flac", "3");
  writeFile(card / "Album/4.flac", "4");
  writeFile(card / "Album/5.flac", "5");
  // Entries come in the volume's order; the third of them is refused.
  std::vector<std::string> order;
  const auto entries = files.contentsOfDirectoryAtURL(storage("/Album"), false);
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) order.push_back(e.url.lastPathComponent());
  ASSERT_EQ(order.size(), 5u);
  Veto veto;
  veto.refuseCopy = order[2];
  files.setDelegate(&veto);
  platform::Error error;
  EXPECT_TRUE(files.copyItemAtURL(storage("/Album"), file("Album"), &error));
  EXPECT_EQ(veto.copies.size(), 3u);
  size_t copied = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(local / "Album")) ++copied;
  EXPECT_EQ(copied, 2u);
  EXPECT_FALSE(fs::exists(local / "Album" / order[2]));
  files.setDelegate(nullptr);
}

TEST_F(OvFileManagerCopy, MovesRemoveTheSourceOnlyOnceTheCopyIsWhole) {
  platform::Error error;
  writeFile(local / "a.flac", pattern(5000, 3));
  ASSERT_TRUE(files.moveItemAtURL(file("a.flac"), storage("/a.flac"), &error));
  EXPECT_FALSE(fs::exists(local / "a.flac"));
  EXPECT_EQ(readFile(card / "a.flac"), pattern(5000, 3));

  // A failing copy keeps the source.
  writeFile(local / "b.flac", pattern(3 << 20, 4));
  {
    ScopedFileSizeLimit limit(1 << 20);
    EXPECT_FALSE(files.moveItemAtURL(file("b.flac"), storage("/b.flac"), &error));
  }
  EXPECT_EQ(error.code, OvFileErrorNotEnoughDiskSpace);
  EXPECT_EQ(readFile(local / "b.flac"), pattern(3 << 20, 4));
  EXPECT_FALSE(fs::exists(card / "b.flac"));

  // A move whose copy the delegate declines copies nothing and keeps the source.
  Veto veto;
  veto.refuseCopy = "b.flac";
  files.setDelegate(&veto);
  EXPECT_TRUE(files.moveItemAtURL(file("b.flac"), storage("/b.flac"), &error));
  EXPECT_TRUE(fs::exists(local / "b.flac"));
  EXPECT_FALSE(fs::exists(card / "b.flac"));
  files.setDelegate(nullptr);

  // A folder between storages: its source goes after the last entry; a vetoed entry keeps it.
  writeFile(card / "Disc/1.flac", "1");
  writeFile(card / "Disc/Sub/2.flac", "2");
  ASSERT_TRUE(files.moveItemAtURL(storage("/Disc"), file("Disc"), &error));
  EXPECT_FALSE(fs::exists(card / "Disc"));
  EXPECT_EQ(readFile(local / "Disc/Sub/2.flac"), "2");
  writeFile(local / "Keep/1.flac", "1");
  veto.refuseCopy.clear();
  veto.refuseMove = "1.flac";
  files.setDelegate(&veto);
  EXPECT_TRUE(files.moveItemAtURL(file("Keep"), storage("/Keep"), &error));
  EXPECT_TRUE(fs::exists(local / "Keep/1.flac"));
  files.setDelegate(nullptr);
}

TEST_F(OvFileManagerCopy, AMoveWhoseSourceCannotGoTakesItsCopyBack) {
  writeFile(card / "Pinned/a.flac", "pinned");
  const fs::path pinned = card / "Pinned/a.flac";
  struct Unmount {
    fs::path path;
    ~Unmount() {
      if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount;
  // A file with a mount on it cannot be unlinked (root); a read-only folder does it for others.
  if (::geteuid() == 0) {
    if (::mount(pinned.c_str(), pinned.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot bind-mount here";
    unmount.path = pinned;
  } else {
    fs::permissions(card / "Pinned", fs::perms::owner_read | fs::perms::owner_exec);
  }
  platform::Error error;
  EXPECT_FALSE(files.moveItemAtURL(storage("/Pinned/a.flac"), file("a.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedRemoveDirectory);
  EXPECT_FALSE(fs::exists(local / "a.flac"));
  EXPECT_EQ(readFile(pinned), "pinned");
  fs::permissions(card / "Pinned", fs::perms::owner_all);
}

TEST_F(OvFileManagerCopy, LocalListingLeavesNamesAsTheyAre) {
  const std::string nfc = "caf\xc3\xa9.flac";    // é as one code point
  const std::string nfd = "cafe\xcc\x81.flac";   // e + combining acute
  writeFile(local / nfc, "composed");
  writeFile(local / nfd, "decomposed");
  writeFile(local / ".hidden", "h");
  fs::create_directory(local / "Sub");
  auto entries = files.contentsOfDirectoryAtURL(file(""), true);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 3u);
  EXPECT_EQ(readFile(local / nfc), "composed");
  EXPECT_EQ(readFile(local / nfd), "decomposed");
  EXPECT_EQ(files.contentsOfDirectoryAtURL(file(""), false)->size(), 4u);
  EXPECT_TRUE(files.contentsOfDirectoryAtURL(file("missing"), false)->empty());
  EXPECT_EQ(files.recursiveFileCountAtURL(file(""), true), 1 + 2 + 1);
}

TEST_F(OvFileManagerCopy, WirelessURLsAreRoutedButHaveNoStorageHere) {
  platform::Error error;
  writeFile(local / "a.flac", "a");
  EXPECT_FALSE(files.copyItemAtURL(file("a.flac"), Url::parse("wireless://10.10.10.254/a.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorUnknown);
  EXPECT_TRUE(error.description.empty());
  EXPECT_FALSE(files.copyItemAtURL(Url::parse("wireless://10.10.10.254/a.flac"), file("b.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFileNotFound);
  EXPECT_FALSE(fs::exists(local / "b.flac"));
  EXPECT_EQ(files.totalDiskSpace(OvStorageTypeWireless), 0u);
  EXPECT_EQ(files.totalDiskSpace(3), 0u);
  EXPECT_GT(files.totalDiskSpace(OvStorageTypeLocal), 0u);
  EXPECT_GT(files.totalDiskSpace(OvStorageTypeExternal), 0u);
}

}  // namespace
