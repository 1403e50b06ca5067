// The Wi-Fi storage back-end against the fake device: wireless URLs mapped onto the first disk,
// HTTP addresses with encoded names, sorted listings, existence with the folder flag, copies and
// moves each way (a download replacing a local file, and the old file back when it fails), space
// in bytes, the device's pass phrase rules and joining an access point with bounded polling.
#include <gtest/gtest.h>

#include <optional>
#include <cstdlib>
#include <set>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "storage/WirelessFixture.h"
#include "storage/facade/OvFileError.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using State = FakeWifiDisk::DeviceState;
namespace fs = std::filesystem;

platform::Url url(const std::string& text) { return platform::Url::parse(text); }

std::string contents(const fs::path& path) { return testsupport::readFile(path); }

// Each test calls open() itself, so it can first fill the device folder or change the fake's
// state. The manager under test holds no connection of its own: it works through the session, and
// the session through the base fixture's wrapper.
class WirelessFiles : public WirelessFixture {
 protected:
  // The order matters: the base builds the kit and the wrapper, the session is made from the
  // wrapper, and the manager from the session.
  void SetUp() override {
    WirelessFixture::SetUp();
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, 100ms);
    // The pause function only counts, so polling costs no real time and a test can check how many
    // pauses were asked for.
    files = std::make_unique<OvWirelessStorageFileManager>(*session, [this](std::chrono::milliseconds) { ++waits; });
    local = testsupport::makeTempDir("local");
  }
  // Goes backwards through SetUp, so the manager goes before the session it was given, and the
  // session before the base lets go of the kit.
  void TearDown() override {
    files.reset();
    session.reset();
    WirelessFixture::TearDown();
  }
  void open() {
    discoverWith(*session);
    ASSERT_TRUE(files->openWirelessStorageWithError());
  }
  // Counts the frames of one command that reached the fake over TCP; the comparison adds 0 or 1
  // for each frame. Taken before and after a call, it shows whether the device was asked.
  size_t framesOf(int cmd) const {
    size_t count = 0;
    for (const auto& frame : fake.frames()) count += frame.tcp && frame.cmd == cmd;
    return count;
  }

  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::unique_ptr<OvWirelessStorageFileManager> files;
  fs::path local;
  // Pauses requested since the start of the test or since the last reset to 0.
  int waits = 0;
};

TEST_F(WirelessFiles, WithoutAnOpenSessionEveryOperationFails) {
  EXPECT_FALSE(files->URLToPath(url("wireless:///Music")));
  EXPECT_FALSE(files->contentsOfDirectoryAtURL(url("wireless:///"), false));
  EXPECT_FALSE(files->createDirectoryAtURL(url("wireless:///New")));
  EXPECT_FALSE(files->removeItemAtURL(url("wireless:///a.flac")));
  EXPECT_FALSE(files->copyItemAtURL(url("wireless:///a.flac"), platform::Url::fileUrl(local / "a.flac")));
  EXPECT_FALSE(files->convertHttpURL(url("wireless://127.0.0.2/a.flac")));
  // Space is a plain number, so a closed session shows as 0 rather than as a missing value.
  EXPECT_EQ(files->totalDiskSpace(), 0u);
  EXPECT_EQ(fake.received(100), 0u);
}

TEST_F(WirelessFiles, UrlsMapOntoTheFirstDiskAndHttpAddressesKeepOddNames) {
  open();
  EXPECT_TRUE(OvWirelessStorageFileManager::isWirelessStorageAtURL(OvWirelessStorageFileManager::URLForUserDirectory()));
  EXPECT_EQ(OvWirelessStorageFileManager::URLForUserDirectory().string(), "wireless:///");
  struct Case {
    std::string in;
    // No value means that the URL must be refused.
    std::optional<std::string> path;
  };
  // The disk's path goes in front of the URL's path, so /Music/a.flac becomes /SD/Music/a.flac.
  // The host may be absent, a trailing slash is dropped, a file URL keeps its own path without the
  // disk, and an http URL has no path here.
  const std::vector<Case> cases = {
      {"wireless:///", "/SD"},
      {"wireless:///Music/a.flac", "/SD/Music/a.flac"},
      {"wireless://127.0.0.2/Music/", "/SD/Music"},
      {"file:///tmp/x.flac", "/tmp/x.flac"},
      {"http://127.0.0.2/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(files->URLToPath(url(c.in)), c.path) << c.in;
  // The name decodes to "a b#1?%.flac". Its "#" and "?" have to stay encoded in the http address,
  // or they would start a fragment and a query and cut the path short.
  const auto http = files->convertHttpURL(url("wireless://127.0.0.2/Music/a%20b%231%3F%25.flac"));
  ASSERT_TRUE(http);
  EXPECT_EQ(http->string(), "http://127.0.0.2/SD/Music/a%20b%231%3F%25.flac");
  EXPECT_EQ(http->path(), "/SD/Music/a b#1?%.flac");
}

TEST_F(WirelessFiles, ListingsAreSortedPlainlyAndExistenceTellsFolders) {
  fs::create_directories(device / "SD" / "Music");
  std::ofstream(device / "SD" / "Music" / "a.flac") << "aaaa";
  std::ofstream(device / "SD" / "Music" / "B.flac") << "bb";
  fs::create_directories(device / "SD" / "Music" / "Live");
  open();
  // Plain sorting compares bytes, so capitals come before small letters: B.flac, Live, a.flac. A
  // sort that ignores case would put a.flac first.
  const auto list = files->contentsOfDirectoryAtURL(url("wireless:///Music"), false);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  // The listed URL carries the device's host although the request named none.
  EXPECT_EQ((*list)[0].url.string(), "wireless://127.0.0.2/Music/B.flac");
  EXPECT_EQ((*list)[1].url.lastPathComponent(), "Live");
  EXPECT_TRUE((*list)[1].isDirectory);
  EXPECT_EQ((*list)[2].url.lastPathComponent(), "a.flac");
  EXPECT_EQ((*list)[2].fileSize, 4u);
  // A folder that does not exist gives no list at all, which a caller can tell from an empty one.
  EXPECT_FALSE(files->contentsOfDirectoryAtURL(url("wireless:///Nowhere"), false));

  // Starts as true so that the first check proves the call wrote false for a file.
  bool folder = true;
  EXPECT_TRUE(files->fileExistsAtURL(url("wireless:///Music/a.flac"), &folder));
  EXPECT_FALSE(folder);
  EXPECT_TRUE(files->fileExistsAtURL(url("wireless:///Music/Live"), &folder));
  EXPECT_TRUE(folder);
  EXPECT_FALSE(files->fileExistsAtURL(url("wireless:///Music/c.flac"), &folder));
}

TEST_F(WirelessFiles, CopiesAndMovesEachWay) {
  std::ofstream(device / "SD" / "a.flac") << "device bytes";
  std::ofstream(local / "up.flac") << "local bytes";
  open();
  // Builds the file URL of a name in this test's local folder.
  const auto localUrl = [&](const std::string& name) { return platform::Url::fileUrl(local / name); };

  ASSERT_TRUE(files->copyItemAtURL(url("wireless:///a.flac"), localUrl("a.flac")));
  EXPECT_EQ(contents(local / "a.flac"), "device bytes");
  ASSERT_TRUE(files->copyItemAtURL(localUrl("up.flac"), url("wireless:///up.flac")));
  EXPECT_EQ(contents(device / "SD" / "up.flac"), "local bytes");
  ASSERT_TRUE(files->copyItemAtURL(url("wireless:///a.flac"), url("wireless:///c.flac")));
  // Moves the copy rather than a.flac, so the lines after it can check both the new name and the
  // absence of the old one.
  ASSERT_TRUE(files->moveItemAtURL(url("wireless:///c.flac"), url("wireless:///d.flac")));
  EXPECT_EQ(contents(device / "SD" / "d.flac"), "device bytes");
  EXPECT_FALSE(fs::exists(device / "SD" / "c.flac"));
  // Needs up.flac still in place, so it also relies on the earlier upload having left its source
  // alone. A move to the device removes the local file.
  ASSERT_TRUE(files->moveItemAtURL(localUrl("up.flac"), url("wireless:///moved.flac")));
  EXPECT_FALSE(fs::exists(local / "up.flac"));
  EXPECT_EQ(contents(device / "SD" / "moved.flac"), "local bytes");
  // Moving from the device to this machine is refused, although copying in that direction works.
  EXPECT_FALSE(files->moveItemAtURL(url("wireless:///d.flac"), localUrl("d.flac")));
  ASSERT_TRUE(files->createDirectoryAtURL(url("wireless:///New")));
  EXPECT_TRUE(fs::is_directory(device / "SD" / "New"));
  ASSERT_TRUE(files->removeItemAtURL(url("wireless:///d.flac")));
  EXPECT_FALSE(fs::exists(device / "SD" / "d.flac"));
}

TEST_F(WirelessFiles, DownloadReplacesALocalFileOrLeavesTheOldOneInPlace) {
  std::ofstream(device / "SD" / "song.flac") << std::string(100000, 'n');
  std::ofstream(local / "song.flac") << "old";
  open();
  const platform::Url target = platform::Url::fileUrl(local / "song.flac");

  // The limit of 5000 is far below the file's 100000 bytes, so the download breaks off partway.
  fake.withState([](State& s) { s.downloadCloseAfter = 5000; });
  EXPECT_FALSE(files->copyItemAtURL(url("wireless:///song.flac"), target));
  EXPECT_EQ(contents(local / "song.flac"), "old");
  // One entry means that neither a partial download nor a set-aside copy stays beside the old
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(local), {}), 1);

  // Lifts the limit, so the same copy onto the same target now runs to its end.
  fake.withState([](State& s) { s.downloadCloseAfter = -1; });
  ASSERT_TRUE(files->copyItemAtURL(url("wireless:///song.flac"), target));
  EXPECT_EQ(contents(local / "song.flac"), std::string(100000, 'n'));
  EXPECT_EQ(std::distance(fs::directory_iterator(local), {}), 1);
}

// The final move of a download fails after the old file was set aside: it is put back, and
// neither the download nor its temporary folder stays.
TEST_F(WirelessFiles, AFailedFinalMovePutsTheOldFileBack) {
  // Replaces just the local move with one that fails and counts its calls; the download itself
  // runs as in the real manager.
  struct FailingMove : OvWirelessStorageFileManager {
    using OvWirelessStorageFileManager::OvWirelessStorageFileManager;
    bool moveLocalFile(const std::string& from, const std::string& to) override {
      ++moves;
      return false;
    }
    int moves = 0;
  };
  std::ofstream(device / "SD" / "song.flac") << std::string(1000, 'n');
  std::ofstream(local / "song.flac") << "old";
  open();
  // Shares the session that open() has just opened, so it needs no opening of its own.
  FailingMove failing(*session);
  // A temporary folder of this test's own: other test programs running beside it make and
  // remove their entries in the shared one. Other tests' workers in this program may still
  // remove theirs, too: only new entries count.
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer from getenv. The optional keeps an
  // unset variable apart from an empty one.
  const std::optional<std::string> previousTmp = oldTmp ? std::optional<std::string>(oldTmp) : std::nullopt;
  const fs::path ownTmp = testsupport::testHome() / "failed-move-tmp";
  fs::create_directories(ownTmp);
  ::setenv("TMPDIR", ownTmp.c_str(), 1);
  // Puts TMPDIR back when the test's scope ends, also after an early return. It refers to
  // previousTmp, which is declared earlier and therefore outlives it.
  struct RestoreTmp {
    const std::optional<std::string>& previous;
    ~RestoreTmp() { previous ? ::setenv("TMPDIR", previous->c_str(), 1) : ::unsetenv("TMPDIR"); }
  } restoreTmp{previousTmp};
  // The folder must exist before it is listed, since directory_iterator throws on a missing one.
  fs::create_directories(platform::Paths::temporary());
  const auto temporaries = [] {
    std::set<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(platform::Paths::temporary())) entries.insert(entry.path());
    return entries;
  };
  const auto before = temporaries();
  EXPECT_FALSE(failing.copyItemAtURL(url("wireless:///song.flac"), platform::Url::fileUrl(local / "song.flac")));
  // One call shows that the copy got as far as the final move, and that the old file is put back
  // by some way other than moveLocalFile, which would have counted again.
  EXPECT_EQ(failing.moves, 1);
  EXPECT_EQ(contents(local / "song.flac"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(local), {}), 1);
  for (const fs::path& entry : temporaries()) EXPECT_TRUE(before.count(entry)) << "left behind: " << entry;
}

TEST_F(WirelessFiles, SpaceIsTheFirstDiskInBytes) {
  fake.withState([](State& s) {
    // The device reports space in units of 1024 bytes: 1000 becomes 1024000 and 250 becomes
    // 256000.
    s.disks = {fakejson::Value(fakejson::Object{{"displayName", "SD"}, {"path", "/SD"}, {"size", int64_t(1000)},
                                                {"avSize", int64_t(250)}, {"diskType", 1}, {"auth", 0}, {"fsType", "exfat"}})};
  });
  open();
  EXPECT_EQ(files->totalDiskSpace(), 1024000u);
  EXPECT_EQ(files->freeDiskSpace(), 256000u);

  // The facade answers the Wi-Fi storage's space from the device, and 0 without a back-end.
  OvFileManager facade;
  // The empty deleter keeps the facade from destroying a manager that the fixture's unique_ptr
  // owns.
  facade.setWirelessStorage(std::shared_ptr<IOvWirelessStorage>(files.get(), [](IOvWirelessStorage*) {}));
  EXPECT_EQ(facade.totalDiskSpace(OvStorageTypeWireless), 1024000u);
  EXPECT_EQ(facade.freeDiskSpace(OvStorageTypeWireless), 256000u);
  facade.setWirelessStorage(nullptr);
  EXPECT_EQ(facade.totalDiskSpace(OvStorageTypeWireless), 0u);
  EXPECT_EQ(facade.freeDiskSpace(OvStorageTypeWireless), 0u);
}

TEST_F(WirelessFiles, DevicePassPhraseRules) {
  open();
  EXPECT_EQ(files->wifiPassword(), "ap-secret-1");
  struct Case {
    std::optional<std::string> phrase;
    bool accepted;
    std::string encrypt;
  };
  // Lengths 8 to 63 are accepted, tested at both edges with 7 and 64 just outside. An empty phrase
  // and none at all both open the network, with encryption NONE.
  const std::vector<Case> cases = {
      {std::string(7, 'p'), false, ""},  {std::string(64, 'p'), false, ""},
      {std::string(8, 'p'), true, "WPA/WPA2"}, {std::string(63, 'p'), true, "WPA/WPA2"},
      {std::string(), true, "NONE"},     {std::nullopt, true, "NONE"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because the accepted phrases before it may have added frames.
    const size_t reads = framesOf(21);
    EXPECT_EQ(files->setWifiPassword(c.phrase), c.accepted) << c.phrase.value_or("(none)");
    if (!c.accepted) {
      EXPECT_EQ(framesOf(21), reads);  // refused without asking the device
      continue;
    }
    // Reads what the fake now holds, so the check covers what reached the device and not just the
    // returned result.
    const fakejson::Value wifi(fake.state().wifi);
    ASSERT_TRUE(wifi.member("encrypt") && wifi.member("encrypt")->string());
    EXPECT_EQ(*wifi.member("encrypt")->string(), c.encrypt);
    EXPECT_EQ(*wifi.member("wifi_password")->string(), c.phrase.value_or(""));
  }
}

TEST_F(WirelessFiles, JoiningPollsUntilConnectedOrGivesUpAfterTenPolls) {
  open();
  fake.withState([](State& s) { s.pollsUntilJoined = 2; });
  platform::Error error;
  ASSERT_TRUE(files->setAccessPointWithSSID("Home", "WPA2", "home-pass-1", &error));
  const auto joined = files->accessPoint();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->ssid(), "Home");
  EXPECT_TRUE(joined->connected());
  EXPECT_TRUE(joined->locked());
  // With two polls needed, at least one pause must fall between them.
  EXPECT_GE(waits, 1);

  // Drops the pauses of the first join, so that the count below belongs to the second alone.
  waits = 0;
  // Far more polls than the manager will make, so the join has to end by giving up.
  fake.withState([](State& s) { s.pollsUntilJoined = 1000; });
  EXPECT_FALSE(files->setAccessPointWithSSID("Far", "NONE", "", &error));
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(waits, 9);  // ten polls, a pause between each two

  OvAccessPointInfo open;
  open.setEncrypt("NONE");
  EXPECT_FALSE(open.locked());
}

TEST_F(WirelessFiles, TheFacadeRoutesWirelessUrlsHere) {
  std::ofstream(device / "SD" / "a.flac") << "device bytes";
  open();
  OvFileManager facade;
  // Not owned: the fixture's manager outlives the registration.
  facade.setWirelessStorage(std::shared_ptr<IOvWirelessStorage>(files.get(), [](IOvWirelessStorage*) {}));
  platform::Error error;
  const auto list = facade.contentsOfDirectoryAtURL(url("wireless:///"), false, &error);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  bool folder = true;
  EXPECT_TRUE(facade.fileExistsAtURL(url("wireless:///a.flac"), &folder));
  EXPECT_FALSE(folder);
  ASSERT_TRUE(facade.copyItemAtURL(url("wireless:///a.flac"), platform::Url::fileUrl(local / "a.flac"), &error));
  EXPECT_EQ(contents(local / "a.flac"), "device bytes");
  // Uploads the file just downloaded under a new name, so b.flac can only have come through the
  // facade.
  ASSERT_TRUE(facade.moveItemAtURL(platform::Url::fileUrl(local / "a.flac"), url("wireless:///b.flac"), &error));
  EXPECT_EQ(contents(device / "SD" / "b.flac"), "device bytes");
  EXPECT_FALSE(fs::exists(local / "a.flac"));
  // b.flac is a file, so no folder can be made beneath it; the device's refusal comes back as an
  // error in the facade's own domain.
  EXPECT_FALSE(facade.createDirectoryAtURL(url("wireless:///b.flac/x"), &error));
  EXPECT_EQ(error.domain, OvFileErrorDomain);
  EXPECT_EQ(error.code, OvFileErrorUnknown);
  EXPECT_TRUE(facade.removeItemAtURL(url("wireless:///b.flac"), &error));
  EXPECT_FALSE(fs::exists(device / "SD" / "b.flac"));

  // Without a back-end a wireless URL still gets an orderly failure with an error code.
  facade.setWirelessStorage(nullptr);
  EXPECT_FALSE(facade.contentsOfDirectoryAtURL(url("wireless:///"), false, &error));
  EXPECT_EQ(error.code, OvFileErrorUnknown);
}

TEST_F(WirelessFiles, DeviceNamesThatWouldNameAnotherPathAreSkipped) {
  // Clears one bit of the mask, leaving 0x3bf, so that the listing arrives as a TCP frame and the
  // prepared reply below is used.
  fake.withState([](State& s) { s.functionMask = 0x3ff & ~0x40; });  // framed listings
  open();
  std::string entries;
  // Only the first name is a plain file name. The others hold a slash, stand for a folder itself
  // or its parent, or are empty, so joined to a folder they would lead elsewhere.
  for (const char* name : {"ok.flac", "a/b.flac", "..", ".", "", "../up.flac"})
    entries += std::string(entries.empty() ? "" : ",") + R"({"size":1,"data":1700000000,"isFolder":0,"name":")" + name +
               R"(","path":"/SD/x","file_uuid":"u","attr":0})";
  fake.setTcpReply(101, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(
                            R"({"header":{"cmd":101,"seq":0,"error":0},"data":{"count":6,"totalCount":6,"filelist":[)" +
                            entries + "]}}")));
  // Bad names drop out singly and do not fail the listing. All six entries carry the path "/SD/x",
  // so the resulting ok.flac URL must come from the folder and the name.
  const auto list = files->contentsOfDirectoryAtURL(url("wireless:///"), false);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().url.string(), "wireless://127.0.0.2/ok.flac");
}

}  // namespace
