// The app storage manager against the fake Wi-Fi storage device misbehaving: transfers cut off
// half-way each way and listings answered with garbage or a closed connection. The user gets a
// failure, never a half-written file under a song's name, and nothing hangs.
#include <functional>
#include <set>
#include <thread>

#include "platform/Paths.h"
#include "storage/WirelessManagerFixture.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageByteStreams.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using State = FakeWifiDisk::DeviceState;
using platform::Url;
using testsupport::namesIn;
namespace fs = std::filesystem;

class StorageManagerWirelessFaults : public WirelessManagerFixture {
 protected:
  void SetUp() override {
    WirelessManagerFixture::SetUp();
    OvFileManager& facade = OvFileManager::defaultManager();
    facade.setWirelessStorage(std::shared_ptr<IOvWirelessStorage>(files.get(), [](IOvWirelessStorage*) {}));
    facade.setWirelessStorageTopURL(OvWirelessStorageFileManager::URLForUserDirectory());
    documents = testsupport::testHome() / "Documents";
    fs::create_directories(documents);
    discover();
  }
  void TearDown() override {
    OvFileManager::defaultManager().setWirelessStorage(nullptr);
    OvFileManager::defaultManager().setWirelessStorageTopURL({});
    WirelessManagerFixture::TearDown();
  }
  Url song(const std::string& name, size_t bytes) {
    testsupport::writeFile(documents / name, std::string(bytes, char('a' + name.size() % 20)));
    return Url::fileUrl(documents / name);
  }
  static Url onDevice(const std::string& path) { return Url::parse("wireless:///" + path); }
  // A stalled download gives up after five seconds rather than fifteen.
  void adjust(WifiDiskConfig& config) override { config.downloadWaitMs = 5000; }

  fs::path documents;
};

TEST_F(StorageManagerWirelessFaults, AnUploadCutOffLeavesNoHalfWrittenSongOnTheDevice) {
  const Url big = song("big.flac", 300000), small = song("small.flac", 1000);
  fake.withState([](State& s) { s.uploadCloseAfter = 50000; });
  for (int kind : {AppStorageFileManager::kCopy, AppStorageFileManager::kMove}) {
    SCOPED_TRACE(kind);
    std::vector<Url> targets, done;
    EXPECT_FALSE(manager->operationFromHDLibrary(kind, {big, small}, &targets, &done, OvStorageTypeWireless));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(targets.empty());
    // Nothing under a song's name that is not the song, and the next try gets the plain name.
    EXPECT_TRUE(namesIn(device / "SD/Orvalo").empty());
    EXPECT_TRUE(manager->contentsOfDirectoryAtURL(onDevice("Orvalo"), nullptr, nullptr).empty());
    EXPECT_EQ(fs::file_size(documents / "big.flac"), 300000u);
    EXPECT_TRUE(fs::exists(documents / "small.flac"));
  }
  fake.withState([](State& s) { s.uploadCloseAfter = -1; });
  std::vector<Url> targets, done;
  ASSERT_TRUE(manager->copyFromHDLibraryFileURLs({big}, targets, done, OvStorageTypeWireless));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].lastPathComponent(), "big.flac");
  EXPECT_TRUE(testsupport::readFile(device / "SD/Orvalo/big.flac") == testsupport::readFile(documents / "big.flac"));
}

TEST_F(StorageManagerWirelessFaults, ADownloadCutOffLeavesTheLibraryAndTheDeviceAsTheyWere) {
  fs::create_directories(device / "SD/Music");
  testsupport::writeFile(device / "SD/Music/far.flac", std::string(200000, 'f'));
  fake.withState([](State& s) { s.downloadCloseAfter = 30000; });
  for (int kind : {AppStorageFileManager::kCopy, AppStorageFileManager::kMove}) {
    SCOPED_TRACE(kind);
    std::vector<Url> targets, done;
    EXPECT_FALSE(manager->operationToHDLibrary(kind, {onDevice("Music/far.flac")}, &targets, &done, OvStorageTypeWireless));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(namesIn(documents / "Storage").empty());
    EXPECT_EQ(fs::file_size(device / "SD/Music/far.flac"), 200000u);
  }
}

// The device goes away while a song comes down from it: the session closes under the transfer,
// which fails without a crash, keeps the song on the device and leaves nothing in the library.
TEST_F(StorageManagerWirelessFaults, TheDeviceVanishingDuringAMoveIntoTheLibraryLosesNothing) {
  fs::create_directories(device / "SD/Music");
  const std::string bytes(400000, 'v');
  testsupport::writeFile(device / "SD/Music/far.flac", bytes);
  fake.withState([](State& s) { s.downloadStallAfter = 100000; });
  std::vector<Url> targets, done;
  bool whole = true;
  std::thread worker([&] {
    whole = manager->moveToHDLibraryFileURLs({onDevice("Music/far.flac")}, targets, done, OvStorageTypeWireless);
  });
  const bool started = runUntil([&] { return fake.received(106) > 0; });  // the download was asked for
  platform::NotificationCenter::defaultCenter().post(OvFileManagerDidDisappearWirelessStorageNotification, session.get());
  worker.join();
  ASSERT_TRUE(started);
  EXPECT_FALSE(whole);
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(manager->isOpenedWirelessStorage());
  EXPECT_TRUE(namesIn(documents / "Storage").empty());
  EXPECT_TRUE(testsupport::readFile(device / "SD/Music/far.flac") == bytes);
}

// The device's answer to the delete that ends a move into the library goes astray. Whatever it
// did with the song, the song is on one side at least: in the library when the device deleted
// it, on the device (and only there) when it kept it.
TEST_F(StorageManagerWirelessFaults, ALostAnswerToTheSourceDeleteNeverLosesTheMovedSong) {
  fs::create_directories(device / "SD/Music");
  const std::string bytes(120000, 'm');
  struct Case {
    const char* what;
    std::function<void(State&)> fault;
    bool deviceDeletes;
  };
  const Case cases[] = {
      {"deletes, then closes without the final reply", [](State& s) { s.deleteCloseWithoutFinal = true; }, true},
      {"refuses the delete", [](State& s) { s.errors[139] = 10030; s.errors[109] = 10030; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::writeFile(device / "SD/Music/far.flac", bytes);
    fake.withState([&](State& s) {
      s.deleteCloseWithoutFinal = false;
      s.errors.clear();
      c.fault(s);
    });
    std::vector<Url> targets, done;
    const bool whole = manager->moveToHDLibraryFileURLs({onDevice("Music/far.flac")}, targets, done, OvStorageTypeWireless);
    const auto stored = namesIn(documents / "Storage");
    if (c.deviceDeletes) {
      EXPECT_TRUE(whole);
      ASSERT_EQ(targets.size(), 1u);
      EXPECT_TRUE(testsupport::readFile(targets[0].filePath()) == bytes);
      EXPECT_FALSE(fs::exists(device / "SD/Music/far.flac"));
      fs::remove_all(documents / "Storage");
    } else {
      EXPECT_FALSE(whole);
      EXPECT_TRUE(done.empty());
      EXPECT_TRUE(testsupport::readFile(device / "SD/Music/far.flac") == bytes);
      EXPECT_TRUE(stored.empty()) << "no second copy once the device kept the song";
    }
  }
}

// A device that answers a song's own path with an empty listing: the song is still a file, and
// is moved as one, never made an empty folder here and deleted there.
TEST_F(StorageManagerWirelessFaults, AFileTheDeviceListsAsAnEmptyFolderIsMovedAsAFile) {
  fs::create_directories(device / "SD/Music");
  const std::string bytes(50000, 'e');
  testsupport::writeFile(device / "SD/Music/song.flac", bytes);
  fake.withState([](State& s) { s.listedAsEmptyFolder = {"/SD/Music/song.flac"}; });
  std::vector<Url> targets, done;
  const bool whole = manager->moveToHDLibraryFileURLs({onDevice("Music/song.flac")}, targets, done, OvStorageTypeWireless);
  if (whole) {
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(targets[0].filePath()));
    EXPECT_TRUE(testsupport::readFile(targets[0].filePath()) == bytes);
  } else {
    EXPECT_TRUE(testsupport::readFile(device / "SD/Music/song.flac") == bytes);
  }
  for (const auto& entry : fs::recursive_directory_iterator(documents))
    EXPECT_FALSE(entry.is_directory() && fs::is_empty(entry.path())) << "empty folder " << entry.path();
}

// A device that says every name exists: the copy gives up after a bounded number of questions,
// leaving the song where it was, instead of asking for ever.
TEST_F(StorageManagerWirelessFaults, ADeviceWhereEveryNameExistsEndsTheCopyAfterBoundedQuestions) {
  const Url a = song("a.flac", 2000);
  fs::create_directories(device / "SD/Orvalo");
  fake.setTcpReply(104, FakeWifiDisk::TcpReply::send(fake.frame(R"({"header":{"cmd":104,"error":0},"data":[{"status":1}]})")));
  const size_t before = fake.received(104);
  for (int kind : {AppStorageFileManager::kCopy, AppStorageFileManager::kMove}) {
    SCOPED_TRACE(kind);
    std::vector<Url> targets, done;
    EXPECT_FALSE(manager->operationFromHDLibrary(kind, {a}, &targets, &done, OvStorageTypeWireless));
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(fs::file_size(documents / "a.flac"), 2000u);
  }
  EXPECT_LE(fake.received(104) - before, size_t(2 * (AppStorageFileManager::kMaxNameQueries + 8)));
  EXPECT_TRUE(namesIn(device / "SD/Orvalo").empty());
}

TEST_F(StorageManagerWirelessFaults, AListingAnsweredBadlyGivesAnEmptyListWithoutHanging) {
  fs::create_directories(device / "SD/Music");
  testsupport::writeWav(device / "SD/Music/a.wav", 4410);
  const std::string garbage = "\x00\x00\x00\x05{{{{{";
  const FakeWifiDisk::TcpReply replies[] = {
      FakeWifiDisk::TcpReply::closeAtConnect(),
      FakeWifiDisk::TcpReply::send(std::string(garbage.data(), 9)),
      FakeWifiDisk::TcpReply::send(fake.frame(R"({"header":{"cmd":101,"error":0},"data":[{"filelist":"no"}]})")),
      FakeWifiDisk::TcpReply::send(fake.frame(R"({"header":{"cmd":101,"error":0},"data":[{"count":1,"filelist":[{"name":"../../etc","isFolder":1,"path":"/SD/Music/../../etc"}]}]})")),
  };
  // Music files of the device are read over its HTTP service.
  files->setDeviceHttpPort(fake.httpPort());
  OvRegisterWirelessStorageByteStreams(std::shared_ptr<OvWirelessStorageFileManager>(files.get(), [](auto*) {}));
  struct Unregister {
    ~Unregister() { OvRegisterWirelessStorageByteStreams(nullptr); }
  } unregister;
  const auto listed = [&] {
    std::vector<std::string> names;
    for (const auto& item : manager->contentsOfDirectoryAtURL(onDevice("Music"), nullptr, nullptr))
      names.push_back(item->assetURL().lastPathComponent());
    return names;
  };
  ASSERT_EQ(listed(), std::vector<std::string>{"a.wav"});
  for (const auto& reply : replies) {
    fake.setTcpReply(101, reply);
    EXPECT_TRUE(manager->contentsOfDirectoryAtURL(onDevice("Music"), nullptr, nullptr).empty());
    // The device answering properly again lists the folder again.
    fake.clearTcpReply(101);
    EXPECT_EQ(listed(), std::vector<std::string>{"a.wav"});
  }
}

}  // namespace
