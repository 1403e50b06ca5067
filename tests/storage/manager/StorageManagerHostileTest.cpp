// The app storage manager used the hard way: real FAT32 volumes that fill up or refuse names,
// files that vanish behind its back, and names that collide or try to leave the product folder.
// Whatever goes wrong, nothing is overwritten, nothing half-written stays, and the out-lists
// name exactly what is on the target.
#include <sys/mount.h>

#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "engine/io/OvFileHandle.h"

#include "../RemovableImage.h"
#include "StorageManagerFixture.h"

namespace {

using platform::Url;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

std::set<std::string> lastComponents(const std::vector<Url>& urls) {
  std::set<std::string> names;
  for (const Url& url : urls) names.insert(url.lastPathComponent());
  return names;
}

class StorageManagerFatVolume : public StorageManagerTest {
 protected:
  // Mounts a fresh FAT32 image as the removable volume; false (after GTEST_SKIP) when this
  // machine cannot.
  bool mountFat(const std::string& name, uint64_t bytes = 64u << 20) {
    if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) {
      skipWhy = why;
      return false;
    }
    fat = std::make_unique<RemovableImage>(RemovableImage::Kind::Fat32, testsupport::makeTempDir("images") / (name + ".img"),
                                           testsupport::makeTempDir("removable") / name, bytes);
    if (const std::string why = fat->mount(); !why.empty()) {
      skipWhy = "cannot mount a test volume here: " + why;
      return false;
    }
    unplugCard();
    keeper.setVolumes({folderVolume(fat->mountPoint(), name, 1)});
    keeper.scheduler->advance(std::chrono::milliseconds(300));
    return true;
  }
  void TearDown() override {
    // Nothing of the volume stays open as it is unmounted.
    manager.reset();
    unplugCard();
    fat.reset();
    StorageManagerTest::TearDown();
  }
  const fs::path& volume() const { return fat->mountPoint(); }

  std::unique_ptr<RemovableImage> fat;
  std::string skipWhy;
};

#define MOUNT_FAT_OR_SKIP(...)                       \
  do {                                               \
    if (!mountFat(__VA_ARGS__)) GTEST_SKIP() << skipWhy; \
  } while (0)

TEST_F(StorageManagerFatVolume, AVolumeThatFillsUpStopsAtTheSongThatDoesNotFitAndKeepsNoPart) {
  // The smallest volume FAT32 allows: every megabyte filled goes through the FUSE driver.
  MOUNT_FAT_OR_SKIP("FULL", 34u << 20);
  // Fill the volume with one-megabyte files, then free two of them: about two megabytes left
  // for a song of four between two small ones.
  const std::string chunk(1u << 20, 'f');
  int chunks = 0;
  for (; chunks < 200; ++chunks) {
    const fs::path filler = volume() / ("filler" + std::to_string(chunks));
    FILE* out = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const bool whole = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    if (std::fclose(out) != 0 || !whole) {
      fs::remove(filler);
      break;
    }
  }
  ASSERT_GT(chunks, 4);
  fs::remove(volume() / "filler0");
  fs::remove(volume() / "filler1");
  const Url small = song("small.flac", 100 << 10), big = song("big.flac", 4 << 20), last = song("last.flac", 1000);
  const std::string bigBytes = readFile(documents / "big.flac");
  for (int kind : {AppStorageFileManager::kCopy, AppStorageFileManager::kMove}) {
    SCOPED_TRACE(kind);
    std::vector<Url> targets, done;
    changed = 0;
    const bool whole = manager->operationFromHDLibrary(kind, {small, big, last}, &targets, &done, OvStorageTypeExternal);
    EXPECT_FALSE(whole);
    ASSERT_EQ(done, (std::vector<Url>{small}));
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].lastPathComponent(), "small.flac");
    EXPECT_EQ(changed, 1);
    // Only the small song is on the volume, whole; the big one left no piece behind.
    EXPECT_EQ(namesIn(volume() / "Orvalo"), (std::set<std::string>{"small.flac"}));
    EXPECT_EQ(fs::file_size(volume() / "Orvalo/small.flac"), 100u << 10);
    // The songs not done stay in the library as they were.
    EXPECT_EQ(readFile(documents / "big.flac"), bigBytes);
    EXPECT_TRUE(fs::exists(documents / "last.flac"));
    EXPECT_EQ(fs::exists(documents / "small.flac"), kind == AppStorageFileManager::kCopy);
    // The listing shows no file that is not there.
    const auto items = manager->contentsOfDirectoryAtURL(external("Orvalo"), nullptr, nullptr);
    EXPECT_LE(items.size(), 1u);
    fs::remove(volume() / "Orvalo/small.flac");
  }
}

TEST_F(StorageManagerFatVolume, NamesThatDifferOnlyByCaseNeverOverwriteEachOther) {
  MOUNT_FAT_OR_SKIP("CASE");
  fs::create_directories(volume() / "Orvalo");
  writeFile(volume() / "Orvalo/Song.flac", "kept");
  fs::create_directories(documents / "one");
  fs::create_directories(documents / "two");
  const Url lower = song("song.flac", 2000);
  // The same name twice in one copy, from two folders of the library.
  writeFile(documents / "one/Take.flac", "first take");
  writeFile(documents / "two/TAKE.flac", "second take");
  const Url first = local(documents / "one/Take.flac"), second = local(documents / "two/TAKE.flac");
  std::vector<Url> targets, done;
  ASSERT_TRUE(manager->copyFromHDLibraryFileURLs({lower, first, second}, targets, done, OvStorageTypeExternal));
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(readFile(volume() / "Orvalo/Song.flac"), "kept");
  std::set<std::string> lowered;
  for (const std::string& name : namesIn(volume() / "Orvalo")) {
    std::string low = name;
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
    lowered.insert(low);
  }
  EXPECT_EQ(lowered.size(), 4u) << "two names collided on the volume";
  // Each target holds what was sent to it.
  EXPECT_EQ(readFile(volume() / "Orvalo" / targets[1].lastPathComponent()), "first take");
  EXPECT_EQ(readFile(volume() / "Orvalo" / targets[2].lastPathComponent()), "second take");
  EXPECT_EQ(readFile(volume() / "Orvalo" / targets[0].lastPathComponent()), readFile(documents / "song.flac"));
}

TEST_F(StorageManagerFatVolume, LibraryNamesTheVolumeCannotHoldFailWithoutTouchingAnything) {
  MOUNT_FAT_OR_SKIP("NAMES");
  fs::create_directories(volume() / "Orvalo");
  writeFile(volume() / "Orvalo/keep.flac", "kept");
  struct Case {
    std::string name;
    bool arrives;
  } cases[] = {
      {"what?.flac", false},
      {"a:b.flac", false},
      {"line\nbreak.flac", false},
      {"star*.flac", false},
      {".hidden.flac", true},
      {std::string(250, 'l') + ".flac", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    std::error_code ec;
    writeFile(documents / c.name, "body");
    const Url after = song("after.flac", 500);
    std::vector<Url> targets, done;
    const bool whole =
        manager->copyFromHDLibraryFileURLs({local(documents / c.name), after}, targets, done, OvStorageTypeExternal);
    if (c.arrives) {
      EXPECT_TRUE(whole);
      ASSERT_EQ(targets.size(), 2u);
      EXPECT_EQ(readFile(volume() / "Orvalo" / targets[0].lastPathComponent()), "body");
      fs::remove(volume() / "Orvalo" / targets[0].lastPathComponent());
      fs::remove(volume() / "Orvalo" / targets[1].lastPathComponent());
    } else {
      // The transfer stops there: nothing of it or after it was written.
      EXPECT_FALSE(whole);
      EXPECT_TRUE(done.empty());
      EXPECT_TRUE(targets.empty());
    }
    EXPECT_EQ(namesIn(volume() / "Orvalo"), (std::set<std::string>{"keep.flac"}));
    EXPECT_EQ(namesIn(volume()), (std::set<std::string>{"Orvalo"}));
    EXPECT_EQ(readFile(volume() / "Orvalo/keep.flac"), "kept");
    fs::remove(documents / c.name, ec);
  }
}

TEST_F(StorageManagerFatVolume, AReadOnlyVolumeTakesNothingAndGivesNothingAway) {
  MOUNT_FAT_OR_SKIP("RDONLY");
  fs::create_directories(volume() / "Orvalo/Album");
  writeFile(volume() / "Orvalo/Album/on.flac", "on the volume");
  // Remounted read-only behind the program's back, as a locked card is.
  const std::string point = volume().string();
  if (::mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "cannot remount read-only here";
  struct Unbind {
    std::string point;
    ~Unbind() { ::umount2(point.c_str(), MNT_DETACH); }
  } unbind{point};

  const Url a = song("a.flac", 1000);
  const std::string bytes = readFile(documents / "a.flac");
  for (int kind : {AppStorageFileManager::kCopy, AppStorageFileManager::kMove}) {
    std::vector<Url> targets{Url::parse("storage:///stale")}, done;
    EXPECT_FALSE(manager->operationFromHDLibrary(kind, {a}, &targets, &done, OvStorageTypeExternal));
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(readFile(documents / "a.flac"), bytes);
  }
  changed = 0;
  const Url on = external("Orvalo/Album/on.flac");
  std::vector<Url> targets, done;
  // Moving into the library: the copy arrives, but the source cannot go, so the move fails and
  // the library keeps no second copy.
  EXPECT_FALSE(manager->moveToHDLibraryFileURLs({on}, targets, done, OvStorageTypeExternal));
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(fs::exists(documents / "Storage/on.flac"));
  EXPECT_EQ(readFile(volume() / "Orvalo/Album/on.flac"), "on the volume");
  const auto removed = manager->removeFiles({on}, OvStorageTypeExternal);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->empty());
  EXPECT_TRUE(fs::exists(volume() / "Orvalo/Album/on.flac"));
  EXPECT_EQ(changed, 0);
}

// Deleting a whole album of a real volume, and the same delete pressed again.
TEST_F(StorageManagerFatVolume, DeletingAFullFolderTwiceRemovesItOnceAndStopsAtTheRoot) {
  MOUNT_FAT_OR_SKIP("DELETE");
  fs::create_directories(volume() / "Orvalo/Album");
  writeFile(volume() / "kept.txt", "root file");
  std::vector<Url> files;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "track" + std::to_string(i) + ".flac";
    writeFile(volume() / "Orvalo/Album" / name, name);
    files.push_back(external("Orvalo/Album/" + name));
  }
  changed = 0;
  const auto removed = manager->removeFiles(files, OvStorageTypeExternal);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, files);
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(fs::exists(volume() / "Orvalo"));
  EXPECT_EQ(namesIn(volume()), (std::set<std::string>{"kept.txt"}));
  const auto again = manager->removeFiles(files, OvStorageTypeExternal);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(readFile(volume() / "kept.txt"), "root file");
}

// Files that vanish behind the manager's back between the list and the transfer.
TEST_F(StorageManagerTest, AFileGoneBeforeItsTurnStopsTheTransferThereAndLeavesNoStub) {
  struct Case {
    const char* label;
    int kind;
    int64_t source;
    int64_t target;
  } cases[] = {
      {"library to volume, copy", AppStorageFileManager::kCopy, OvStorageTypeLocal, OvStorageTypeExternal},
      {"library to volume, move", AppStorageFileManager::kMove, OvStorageTypeLocal, OvStorageTypeExternal},
      {"library to device, move", AppStorageFileManager::kMove, OvStorageTypeLocal, OvStorageTypeWireless},
      {"volume to library, move", AppStorageFileManager::kMove, OvStorageTypeExternal, OvStorageTypeLocal},
      {"device to library, copy", AppStorageFileManager::kCopy, OvStorageTypeWireless, OvStorageTypeLocal},
      {"volume to device, move", AppStorageFileManager::kMove, OvStorageTypeExternal, OvStorageTypeWireless},
  };
  auto folderOn = [&](int64_t type) {
    return type == OvStorageTypeLocal ? documents / "Storage" : type == OvStorageTypeExternal ? card / "Orvalo" : device / "Orvalo";
  };
  auto sourceFolder = [&](int64_t type) {
    return type == OvStorageTypeLocal ? documents / "src" : type == OvStorageTypeExternal ? card / "Music" : device / "Music";
  };
  auto urlOf = [&](int64_t type, const std::string& name) {
    return type == OvStorageTypeLocal ? local(documents / "src" / name)
           : type == OvStorageTypeExternal ? external("Music/" + name)
                                           : wireless("Music/" + name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    fs::remove_all(folderOn(c.target), ec);
    fs::remove_all(sourceFolder(c.source), ec);
    fs::create_directories(sourceFolder(c.source));
    writeFile(sourceFolder(c.source) / "one.flac", "one");
    writeFile(sourceFolder(c.source) / "three.flac", "three");
    // "two.flac" was listed but is gone.
    const std::vector<Url> list{urlOf(c.source, "one.flac"), urlOf(c.source, "two.flac"), urlOf(c.source, "three.flac")};
    std::vector<Url> targets, done;
    bool whole = true;
    if (c.source == OvStorageTypeLocal)
      whole = manager->operationFromHDLibrary(c.kind, list, &targets, &done, c.target);
    else if (c.target == OvStorageTypeLocal)
      whole = manager->operationToHDLibrary(c.kind, list, &targets, &done, c.source);
    else
      whole = manager->operationFromStorage(c.kind, list, &targets, &done, c.source, c.target);
    EXPECT_FALSE(whole);
    EXPECT_EQ(done, (std::vector<Url>{list[0]}));
    EXPECT_EQ(lastComponents(targets), (std::set<std::string>{"one.flac"}));
    EXPECT_EQ(namesIn(folderOn(c.target)), (std::set<std::string>{"one.flac"}));
    EXPECT_EQ(readFile(folderOn(c.target) / "one.flac"), "one");
    const std::set<std::string> left = c.kind == AppStorageFileManager::kMove
                                           ? std::set<std::string>{"three.flac"}
                                           : std::set<std::string>{"one.flac", "three.flac"};
    EXPECT_EQ(namesIn(sourceFolder(c.source)), left);
  }
}

TEST_F(StorageManagerTest, MovingIntoTheLibraryNeverReplacesASongAlreadyThere) {
  fs::create_directories(documents / "Storage");
  writeFile(documents / "Storage/song.flac", "library song");
  writeFile(documents / "Storage/song-1.flac", "another");
  fs::create_directories(card / "Music");
  writeFile(card / "Music/song.flac", "card song");
  std::vector<Url> targets, done;
  ASSERT_TRUE(manager->moveToHDLibraryFileURLs({external("Music/song.flac")}, targets, done, OvStorageTypeExternal));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].filePath(), documents / "Storage/song-2.flac");
  EXPECT_EQ(readFile(documents / "Storage/song.flac"), "library song");
  EXPECT_EQ(readFile(documents / "Storage/song-1.flac"), "another");
  EXPECT_EQ(readFile(documents / "Storage/song-2.flac"), "card song");
  // The emptied folder went; the root stayed.
  EXPECT_FALSE(fs::exists(card / "Music"));
  EXPECT_TRUE(fs::exists(card));
}

// The song is deleted from the library folder while it is being moved out: the copy already
// read it whole from the open file, so the copy is the only one left and must stay.
TEST_F(StorageManagerTest, ASourceDeletedDuringItsMoveKeepsTheOnlyCopyLeft) {
  const Url a = song("a.flac", 1 << 20);
  const std::string bytes = readFile(documents / "a.flac");
  std::future<void> held = holdLocalReads();
  std::vector<Url> targets, done;
  bool whole = false;
  std::thread worker([&] { whole = manager->moveFromHDLibraryFileURLs({a}, targets, done, OvStorageTypeExternal); });
  const bool reached = held.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  fs::remove(documents / "a.flac");
  releaseReads();
  worker.join();
  ASSERT_TRUE(reached);
  EXPECT_TRUE(fs::exists(card / "Orvalo/a.flac")) << "the song is gone from both sides";
  EXPECT_TRUE(readFile(card / "Orvalo/a.flac") == bytes);
  EXPECT_TRUE(whole);
  EXPECT_EQ(done, (std::vector<Url>{a}));
}

// Lets each copy start only once a second one has reached the same point (or a generous
// while has passed, for a manager that runs transfers one at a time).
class MeetBeforeCopy final : public OvFileManagerDelegate {
 public:
  bool fileManagerShouldCopyItemAtURL(OvFileManager&, const platform::Url&, const platform::Url&) override {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(3), [&] { return arrived_ >= 2; });
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

// The edit action run twice at once with two songs of the same name: each arrives whole under
// its own name, neither writes over the other.
TEST_F(StorageManagerTest, TwoCopiesAtOnceOfSongsWithOneNameNeverShareATarget) {
  fs::create_directories(documents / "one");
  fs::create_directories(documents / "two");
  writeFile(documents / "one/a.flac", std::string(300000, '1'));
  writeFile(documents / "two/a.flac", std::string(200000, '2'));
  MeetBeforeCopy meet;
  configure = [&](OvFileManager& files) { files.setDelegate(&meet); };
  std::vector<Url> targets1, targets2, done1, done2;
  bool whole1 = false, whole2 = false;
  std::thread first([&] {
    whole1 = manager->copyFromHDLibraryFileURLs({local(documents / "one/a.flac")}, targets1, done1, OvStorageTypeExternal);
  });
  std::thread second([&] {
    whole2 = manager->copyFromHDLibraryFileURLs({local(documents / "two/a.flac")}, targets2, done2, OvStorageTypeExternal);
  });
  first.join();
  second.join();
  std::multiset<std::string> contents;
  for (const std::string& name : namesIn(card / "Orvalo")) contents.insert(readFile(card / "Orvalo" / name));
  // Whatever each reported, nothing reported done was written over.
  if (whole1) {
    ASSERT_EQ(targets1.size(), 1u);
    EXPECT_TRUE(readFile(card / "Orvalo" / targets1[0].lastPathComponent()) == std::string(300000, '1'));
  }
  if (whole2) {
    ASSERT_EQ(targets2.size(), 1u);
    EXPECT_TRUE(readFile(card / "Orvalo" / targets2[0].lastPathComponent()) == std::string(200000, '2'));
  }
  EXPECT_TRUE(whole1 && whole2);
  EXPECT_EQ(contents.size(), 2u);
}

// Names a device or a volume hands over become one entry inside the target folder, or none.
TEST_F(StorageManagerTest, SourceNamesNeverNameAPlaceOutsideTheTargetFolder) {
  const fs::path folder = documents / "Storage";
  fs::create_directories(folder);
  struct Case {
    const char* source;
    const char* expected;  // nullptr: no target, or one directly inside the folder
  } cases[] = {
      {"wireless://127.0.0.2/Music/%2E%2E", nullptr},
      {"wireless://127.0.0.2/Music/..%2F..%2Fescape.flac", nullptr},
      {"wireless://127.0.0.2/Music/a%2Fb.flac", nullptr},
      {"storage:///Music/%2E", nullptr},
      {"storage:///Music/..", nullptr},
      {"wireless://127.0.0.2/Music/line%0Abreak.flac", "line\nbreak.flac"},
      {"wireless://127.0.0.2/Music/.hidden.flac", ".hidden.flac"},
      {"storage:///Music/..name.flac", "..name.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto target = manager->toURLFromDestURL(Url::parse(c.source), local(folder));
    if (!c.expected) {
      if (target && target->isValid()) {
        EXPECT_EQ(target->filePath().parent_path(), folder);
        const std::string name = target->filePath().filename().string();
        EXPECT_TRUE(name != "." && name != ".." && name.find('/') == std::string::npos) << name;
      }
      continue;
    }
    ASSERT_TRUE(target);
    EXPECT_EQ(target->filePath().parent_path(), folder);
    EXPECT_EQ(target->filePath().filename().string(), c.expected);
  }
}

// Paths handed in that climb out of their storage never reach anything outside it.
TEST_F(StorageManagerTest, RemovalOfPathsThatClimbOutOfTheStorageTouchesNothingOutside) {
  const fs::path outside = testsupport::makeTempDir("outside");
  writeFile(outside / "precious.txt", "mine");
  fs::create_directories(outside / "empty");
  fs::create_directories(card / "Orvalo");
  const std::string climb = "../../../../../../../../.." + outside.string();
  const std::vector<Url> hostile{external("Orvalo/" + climb.substr(0) + "/precious.txt"),
                                 external("Orvalo/../" + climb + "/empty/x.flac")};
  for (const Url& url : hostile) {
    SCOPED_TRACE(url.string());
    const auto removed = manager->removeFiles({url}, OvStorageTypeExternal);
    if (removed) {
      EXPECT_TRUE(removed->empty());
    }
  }
  EXPECT_EQ(readFile(outside / "precious.txt"), "mine");
  EXPECT_TRUE(fs::exists(outside / "empty"));
  EXPECT_TRUE(fs::exists(card / "Orvalo"));
}

}  // namespace
