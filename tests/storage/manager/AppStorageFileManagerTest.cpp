// The app storage manager over a folder standing in for the removable volume and a folder
// standing in for the Wi-Fi storage device: transfers checked byte for byte, unique names,
// removal with the folders it empties, open results under the lifecycle, listings as items,
// and a volume pulled during a copy.
#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "engine/io/OvFileHandle.h"
#include "library/model/WirelessStorageItem.h"
#include "platform/Paths.h"
#include "StorageManagerFixture.h"
#include "support/ScopedEnv.h"

namespace {

using platform::Url;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

TEST_F(StorageManagerTest, UniqueNamesTreatEveryExistingEntryAsTaken) {
  struct Case {
    const char* source;
    std::vector<const char*> files;
    std::vector<const char*> folders;
    const char* expected;
  } cases[] = {
      {"a.flac", {}, {}, "a.flac"},
      {"a.flac", {"a.flac"}, {}, "a-1.flac"},
      {"a.flac", {"a.flac", "a-1.flac"}, {}, "a-2.flac"},
      // A folder of that name is taken too: copying onto it could only fail.
      {"a.flac", {}, {"a.flac"}, "a-1.flac"},
      {"notes", {"notes"}, {}, "notes-1"},
      {"x.tar.gz", {"x.tar.gz"}, {}, "x.tar-1.gz"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path folder = testsupport::makeTempDir("target" + std::to_string(index++));
    for (const char* name : c.files) writeFile(folder / name, "old");
    for (const char* name : c.folders) fs::create_directory(folder / name);
    const auto url = manager->toURLFromDestURL(local(documents / c.source), local(folder));
    ASSERT_TRUE(url) << c.source;
    EXPECT_EQ(url->filePath(), folder / c.expected) << c.source;
  }
  // A folder that cannot be read names nothing rather than a name that might be taken.
  wirelessFiles->failListings = true;
  EXPECT_FALSE(manager->toURLFromDestURL(local(documents / "a.flac"), wireless("Orvalo")));
}

TEST_F(StorageManagerTest, CopiesAndMovesFromTheLibraryArriveWholeUnderFreeNames) {
  for (int64_t storage : {OvStorageTypeExternal, OvStorageTypeWireless}) {
    SCOPED_TRACE(storage);
    const fs::path folder = (storage == OvStorageTypeExternal ? card : device) / "Orvalo";
    fs::create_directories(folder);
    writeFile(folder / "b.flac", "taken");
    const std::vector<Url> songs{song("a.flac", 5000), song("b.flac", 1), song("c.flac", 0)};
    const std::string a = readFile(documents / "a.flac"), b = readFile(documents / "b.flac");
    changed = 0;
    std::vector<Url> targets, done;
    ASSERT_TRUE(manager->copyFromHDLibraryFileURLs(songs, targets, done, OvStorageType(storage)));
    EXPECT_EQ(done, songs);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[1].lastPathComponent(), "b-1.flac");
    EXPECT_EQ(readFile(folder / "a.flac"), a);
    EXPECT_EQ(readFile(folder / "b-1.flac"), b);
    EXPECT_EQ(readFile(folder / "b.flac"), "taken");
    EXPECT_TRUE(fs::exists(folder / "c.flac"));
    EXPECT_EQ(fs::file_size(folder / "c.flac"), 0u);
    EXPECT_TRUE(fs::exists(documents / "a.flac"));
    EXPECT_EQ(changed, 1);

    ASSERT_TRUE(manager->moveFromHDLibraryFileURLs({songs[0]}, targets, done, OvStorageType(storage)));
    EXPECT_EQ(targets.at(0).lastPathComponent(), "a-1.flac");
    EXPECT_EQ(readFile(folder / "a-1.flac"), a);
    EXPECT_FALSE(fs::exists(documents / "a.flac"));
    fs::remove_all(folder);
    for (const char* name : {"b.flac", "c.flac"}) fs::remove(documents / name);
  }
}

TEST_F(StorageManagerTest, AMoveStopsAtTheFirstFailureAndTellsWhatWasDone) {
  const Url first = song("1.flac"), missing = local(documents / "2.flac"), third = song("3.flac");
  const std::string firstBytes = readFile(documents / "1.flac");
  std::vector<Url> targets{Url::parse("file:///stale")}, done;
  EXPECT_FALSE(manager->moveFromHDLibraryFileURLs({first, missing, third}, targets, done, OvStorageTypeExternal));
  EXPECT_EQ(done, std::vector<Url>{first});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(readFile(card / "Orvalo/1.flac"), firstBytes);
  EXPECT_FALSE(fs::exists(documents / "1.flac"));
  EXPECT_TRUE(fs::exists(documents / "3.flac"));
  EXPECT_EQ(namesIn(card / "Orvalo"), std::set<std::string>{"1.flac"});
  // An empty list is all done; a kind that is neither copy nor move does nothing.
  EXPECT_TRUE(manager->copyFromHDLibraryFileURLs({}, targets, done, OvStorageTypeExternal));
  EXPECT_FALSE(manager->operationFromHDLibrary(7, {third}, &targets, &done, OvStorageTypeExternal));
  EXPECT_TRUE(fs::exists(documents / "3.flac"));
}

// A transfer with the Wi-Fi storage called off during its first file keeps that file, begins no
// other and wakes what waits on the device; one the device leaves unanswered says so.
TEST_F(StorageManagerTest, ATransferCalledOffOrUnansweredStopsAndTellsWhy) {
  struct Case {
    const char* what;
    std::function<bool(TransferControl&)> duringCopy;
    size_t done;
    TransferControl::Failure failure;
    int wakes;
  };
  const std::vector<Case> cases{
      {"cancelled during the first copy", [](TransferControl& c) { c.cancel(); return true; }, 1,
       TransferControl::Failure::Cancelled, 1},
      {"unanswered", [](TransferControl& c) { c.noteNoAnswer(); return false; }, 0,
       TransferControl::Failure::NoAnswer, 0},
      {"refused by the device", [](TransferControl&) { return false; }, 0, TransferControl::Failure::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Url> songs{song("1.flac"), song("2.flac"), song("3.flac")};
    wirelessFiles->duringCopy = [&, first = true](TransferControl& control) mutable {
      const bool go = !first || c.duringCopy(control);
      first = false;
      return go;
    };
    wirelessFiles->wakes = 0;
    TransferControl control;
    std::vector<Url> targets, done;
    EXPECT_FALSE(manager->transferFromHDLibraryFileURLs(false, songs, targets, done, OvStorageTypeWireless, control));
    EXPECT_EQ(done.size(), c.done);
    EXPECT_EQ(namesIn(device / "Orvalo").size(), c.done);
    EXPECT_EQ(control.failure(), c.failure);
    EXPECT_EQ(wirelessFiles->wakes.load(), c.wakes);
    fs::remove_all(device / "Orvalo");
  }
  wirelessFiles->duringCopy = nullptr;
  // Cancelled before it began, a transfer touches nothing.
  TransferControl control;
  control.cancel();
  std::vector<Url> targets, done;
  EXPECT_FALSE(manager->transferFromHDLibraryFileURLs(false, {song("4.flac")}, targets, done, OvStorageTypeWireless, control));
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(fs::exists(device / "Orvalo" / "4.flac"));
}

TEST_F(StorageManagerTest, StoreFoldersAndTheStorageFolderOfTheLibrary) {
  struct Case {
    bool (AppStorageFileManager::*move)(const std::vector<Url>&, std::vector<Url>&, std::vector<Url>&, int64_t);
    const char* folder;
  } cases[] = {{&AppStorageFileManager::moveMoraFromHDLibraryFileURLs, "mora"},
               {&AppStorageFileManager::moveEOrvaloFromHDLibraryFileURLs, "e-orvalo"},
               {&AppStorageFileManager::moveOtotoyFromHDLibraryFileURLs, "OTOTOY"}};
  for (const Case& c : cases) {
    const Url purchase = song("p.flac");
    const std::string bytes = readFile(documents / "p.flac");
    std::vector<Url> targets, done;
    ASSERT_TRUE((manager.get()->*c.move)({purchase}, targets, done, OvStorageTypeExternal)) << c.folder;
    EXPECT_EQ(readFile(card / c.folder / "p.flac"), bytes);
  }
  EXPECT_TRUE(manager->fileExistsFileName("p.flac"));
  EXPECT_TRUE(manager->fileExistsEOrvaloFileName("p.flac"));
  EXPECT_TRUE(manager->fileExistsOtotoyFileName("p.flac"));
  EXPECT_FALSE(manager->fileExistsFileName("q.flac"));
  EXPECT_FALSE(manager->fileExistsFileName("../mora/p.flac"));
  // Names of the Wi-Fi storage are not asked for by these.
  writeFile(device / "mora/w.flac", "w");
  EXPECT_FALSE(manager->fileExistsFileName("w.flac"));

  // Storage files copied into the library land in Documents/Storage; a copy leaves the storage as it was.
  writeFile(card / "Music/x.flac", "xx");
  changed = 0;
  std::vector<Url> targets, done;
  ASSERT_TRUE(manager->copyToHDLibraryFileURLs({external("Music/x.flac")}, targets, done, OvStorageTypeExternal));
  EXPECT_EQ(readFile(documents / "Storage/x.flac"), "xx");
  EXPECT_TRUE(fs::exists(card / "Music/x.flac"));
  EXPECT_EQ(changed, 0);
  ASSERT_TRUE(manager->copyFromStorageFileURLs({external("Music/x.flac")}, targets, done, OvStorageTypeExternal,
                                               OvStorageTypeLocal));
  EXPECT_EQ(readFile(documents / "Storage/x-1.flac"), "xx");
}

TEST_F(StorageManagerTest, MovingIntoTheLibraryRemovesTheFoldersItEmptiesButNeverTheRoot) {
  writeFile(card / "Orvalo/Album/1.flac", "one");
  writeFile(card / "Orvalo/Album/2.flac", "two");
  writeFile(card / "top.flac", "top");
  writeFile(card / "Kept/.hidden", "h");
  writeFile(card / "Kept/k.flac", "k");
  changed = 0;
  std::vector<Url> targets, done;
  ASSERT_TRUE(manager->moveToHDLibraryFileURLs(
      {external("Orvalo/Album/1.flac"), external("Orvalo/Album/2.flac"), external("top.flac"), external("Kept/k.flac")},
      targets, done, OvStorageTypeExternal));
  EXPECT_EQ(readFile(documents / "Storage/1.flac"), "one");
  EXPECT_EQ(readFile(documents / "Storage/2.flac"), "two");
  EXPECT_EQ(readFile(documents / "Storage/top.flac"), "top");
  // Album, then Orvalo, went; the root stays, and so does a folder holding only a hidden file.
  EXPECT_EQ(namesIn(card), std::set<std::string>{"Kept"});
  EXPECT_EQ(namesIn(card / "Kept"), std::set<std::string>{".hidden"});
  EXPECT_TRUE(fs::is_directory(card));
  EXPECT_EQ(changed, 1);
}

TEST_F(StorageManagerTest, RemovalTakesFilesAndEmptiedFoldersAndKeepsGoingAfterAFailure) {
  writeFile(card / "Orvalo/Album/1.flac", "1");
  writeFile(card / "Orvalo/Album/2.flac", "2");
  writeFile(card / "Orvalo/Other/3.flac", "3");
  writeFile(card / "Orvalo/Other/4.flac", "4");
  changed = 0;
  const auto removed = manager->removeFiles({external("Orvalo/Album/1.flac"), external("Orvalo/Album/2.flac"),
                                             external("Orvalo/Other/3.flac"), external("Orvalo/Other/gone.flac"),
                                             external("Orvalo/Other/4.flac")},
                                            OvStorageTypeExternal);
  ASSERT_TRUE(removed);
  // Only files come back, in input order: the folders that went are not counted.
  EXPECT_EQ(*removed, (std::vector<Url>{external("Orvalo/Album/1.flac"), external("Orvalo/Album/2.flac"),
                                        external("Orvalo/Other/3.flac")}));
  EXPECT_EQ(namesIn(card / "Orvalo"), std::set<std::string>{"Other"});
  EXPECT_EQ(namesIn(card / "Orvalo/Other"), std::set<std::string>{"4.flac"});
  EXPECT_EQ(changed, 1);
  // The library's own folder has no accessory to open.
  writeFile(documents / "keep.flac", "k");
  EXPECT_FALSE(manager->removeFiles({local(documents / "keep.flac")}, OvStorageTypeLocal));
  EXPECT_TRUE(fs::exists(documents / "keep.flac"));
  // A folder named in the list is not a file: it and its contents stay.
  EXPECT_TRUE(manager->removeFileURLs({external("Orvalo/Other")}, OvStorageTypeExternal).empty());
  EXPECT_TRUE(fs::exists(card / "Orvalo/Other/4.flac"));
}

TEST_F(StorageManagerTest, WirelessFoldersAreNeverRemovedAsEmpty) {
  // The device lists no dot names and removes a folder with its contents: a folder that looks
  // empty there may hold files.
  writeFile(device / "Orvalo/Album/1.flac", "1");
  writeFile(device / "Orvalo/Album/.cover.jpg", "jpeg");
  const auto removed = manager->removeFiles({wireless("Orvalo/Album/1.flac")}, OvStorageTypeWireless);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_FALSE(fs::exists(device / "Orvalo/Album/1.flac"));
  EXPECT_EQ(readFile(device / "Orvalo/Album/.cover.jpg"), "jpeg");
}

TEST_F(StorageManagerTest, AWirelessTargetThatCannotBeListedTakesNoFile) {
  fs::create_directories(device / "Orvalo");
  writeFile(device / "Orvalo/a.flac", "device's own");
  const Url a = song("a.flac");
  wirelessFiles->failListings = true;
  std::vector<Url> targets, done;
  EXPECT_FALSE(manager->copyFromHDLibraryFileURLs({a}, targets, done, OvStorageTypeWireless));
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(readFile(device / "Orvalo/a.flac"), "device's own");
  EXPECT_EQ(namesIn(device / "Orvalo"), std::set<std::string>{"a.flac"});
}

TEST_F(StorageManagerTest, FilesCrossBetweenTheTwoAccessoriesThroughAPrivateFolder) {
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  writeFile(card / "Music/big.flac", bytes);
  writeFile(device / "Music/w.flac", "wireless");
  // The relay's files are looked for in a temporary folder of this test's own, as other processes
  // relay through the shared one.
  const testsupport::ScopedEnv tmpdir("TMPDIR", testsupport::makeTempDir("tmp").string());
  std::vector<Url> targets, done;
  ASSERT_TRUE(manager->copyFromStorageFileURLs({external("Music/big.flac")}, targets, done, OvStorageTypeExternal,
                                               OvStorageTypeWireless));
  EXPECT_EQ(readFile(device / "Orvalo/big.flac"), bytes);
  EXPECT_TRUE(fs::exists(card / "Music/big.flac"));
  ASSERT_TRUE(manager->moveFromStorageFileURLs({wireless("Music/w.flac")}, targets, done, OvStorageTypeWireless,
                                               OvStorageTypeExternal));
  EXPECT_EQ(readFile(card / "Orvalo/w.flac"), "wireless");
  EXPECT_FALSE(fs::exists(device / "Music/w.flac"));
  // A move between storages leaves the source folder where it was, even when it is empty now.
  EXPECT_TRUE(fs::is_directory(device / "Music"));
  // The relay's temporary files are gone.
  EXPECT_TRUE(namesIn(platform::Paths::temporary()).empty());
}

TEST_F(StorageManagerTest, OpenResultsFollowConnectionUntilQuit) {
  EXPECT_EQ(manager->openStorageIfNeedsWithStorageType(OvStorageTypeLocal), StorageOpenResultFailed);
  EXPECT_EQ(manager->openStorageIfNeedsWithStorageType(9), StorageOpenResultFailed);
  unplugCard();
  EXPECT_EQ(manager->openExternalStorageIfNeeds(), StorageOpenResultNotConnected);
  plugCard();
  EXPECT_EQ(manager->openExternalStorageIfNeeds(), StorageOpenResultOpened);
  writeFile(card / "x.flac", "x");
  EXPECT_TRUE(manager->fileExistsAtURL(external("x.flac")));
  // A storage file playing keeps the volume open through the quit.
  playback->storageItem = playback->playing = true;
  int closed = 0;
  auto closeToken = platform::NotificationCenter::defaultCenter().addObserver(
      StorageFileManagerDidCloseStorageNotification, nullptr, [&](const platform::Notification&) { ++closed; });
  manager->applicationWillQuit();
  EXPECT_TRUE(manager->isOpenedExternalStorage());
  EXPECT_EQ(closed, 0);
  playback->playing = false;
  manager->closeExternalStorageIfNeeds();
  EXPECT_FALSE(manager->isOpenedExternalStorage());
  EXPECT_EQ(closed, 1);
  // Once quitting, the closed volume is not opened again; the Wi-Fi storage still is.
  EXPECT_EQ(manager->openExternalStorageIfNeeds(), StorageOpenResultNotAvailable);
  EXPECT_FALSE(manager->fileExistsAtURL(external("x.flac")));
  std::vector<Url> targets, done;
  EXPECT_FALSE(manager->copyFromHDLibraryFileURLs({song("s.flac")}, targets, done, OvStorageTypeExternal));
  EXPECT_FALSE(fs::exists(card / "Orvalo"));
  EXPECT_EQ(manager->openWirelessStorageIfNeeds(), StorageOpenResultOpened);
  // Opening the Wi-Fi storage without a device fails.
  session->close();
  session->discovered = false;
  EXPECT_EQ(manager->openWirelessStorageIfNeeds(), StorageOpenResultFailed);
}

TEST_F(StorageManagerTest, UnpluggingStopsStoragePlaybackAndEmptiesTheCache) {
  wav(card / "Music/a.wav");
  manager->contentsOfDirectoryAtURL(external("Music"), nullptr, nullptr);
  ASSERT_TRUE(manager->metadataForKey(external("Music/a.wav").string()));
  // A Wi-Fi storage file plays: it is a storage item too.
  playback->storageItem = playback->playing = true;
  unplugCard();
  EXPECT_EQ(playback->stops, 1);
  EXPECT_EQ(playback->clears, 1);
  EXPECT_FALSE(manager->metadataForKey(external("Music/a.wav").string()));
  // The Wi-Fi storage going away closes it at once and keeps the cache.
  plugCard();
  manager->contentsOfDirectoryAtURL(external("Music"), nullptr, nullptr);
  ASSERT_EQ(manager->openWirelessStorageIfNeeds(), StorageOpenResultOpened);
  platform::NotificationCenter::defaultCenter().post(OvFileManagerDidDisappearWirelessStorageNotification);
  EXPECT_FALSE(session->isOpened());
  EXPECT_TRUE(manager->metadataForKey(external("Music/a.wav").string()));
  // Nothing of a library song's playback is touched by an unplug.
  playback->storageItem = false;
  playback->playing = true;
  unplugCard();
  EXPECT_EQ(playback->stops, 1);
  EXPECT_TRUE(playback->playing);
}

TEST_F(StorageManagerTest, ListingGivesItemsOfTheReadableFilesWithProgressToTheEnd) {
  wav(card / "Music/1.wav");
  fs::create_directory(card / "Music/Sub");
  writeFile(card / "Music/broken.flac", "not a flac file");
  wav(card / "Music/2.wav");
  writeFile(card / "Music/.hidden.wav", "h");
  std::vector<float> fractions;
  const auto items = manager->contentsOfDirectoryAtURL(
      external("Music"), [&](float f) { fractions.push_back(f); }, [] { return false; });
  std::set<std::string> names;
  for (const auto& item : items) names.insert(item->assetURL().lastPathComponent() + (item->isDirectory() ? "/" : ""));
  EXPECT_EQ(names, (std::set<std::string>{"1.wav", "2.wav", "Sub/"}));
  ASSERT_EQ(fractions.size(), 4u);
  EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

  // Cancelled after the first entry: what was read so far.
  int asked = 0;
  const auto some = manager->contentsOfDirectoryAtURL(external("Music"), nullptr, [&] { return ++asked > 2; });
  EXPECT_EQ(some.size(), 1u);
  // Wi-Fi folders become Wi-Fi items; a Documents folder is no storage.
  wav(device / "W/3.wav");
  const auto wirelessItems = manager->contentsOfDirectoryAtURL(wireless("W"), nullptr, nullptr);
  ASSERT_EQ(wirelessItems.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<WirelessStorageItem>(wirelessItems[0]));
  wav(documents / "d.wav");
  EXPECT_TRUE(manager->contentsOfDirectoryAtURL(local(documents), nullptr, nullptr).empty());
}

TEST_F(StorageManagerTest, AVolumePulledDuringACopyLeavesNoPartialFileOnEitherSide) {
  const Url a = song("a.flac", 1 << 20), b = song("b.flac", 1000);
  const std::string aBytes = readFile(documents / "a.flac");
  std::future<void> held = holdLocalReads();
  std::vector<Url> targets, done;
  bool result = true;
  std::thread worker([&] { result = manager->copyFromHDLibraryFileURLs({a, b}, targets, done, OvStorageTypeExternal); });
  ASSERT_EQ(held.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Being written, under a name of its own until it is whole.
  ASSERT_EQ(namesIn(card / "Orvalo").size(), 1u);
  EXPECT_FALSE(fs::exists(card / "Orvalo/a.flac"));
  unplugCard();
  releaseReads();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(targets.empty());
  EXPECT_TRUE(namesIn(card / "Orvalo").empty());
  EXPECT_EQ(readFile(documents / "a.flac"), aBytes);
  EXPECT_TRUE(fs::exists(documents / "b.flac"));
  EXPECT_EQ(namesIn(documents), (std::set<std::string>{"a.flac", "b.flac"}));
}

}  // namespace
