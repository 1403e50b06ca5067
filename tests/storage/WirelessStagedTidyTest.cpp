// The tidy-up at the Wi-Fi storage's connect of what a cut upload left on the device (the fake
// device): each staged name stays in the record until it is tidied or the device shows it gone,
// whatever the device could not answer at one connect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "storage/WirelessFixture.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "storage/wireless/WirelessStagedFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::Url;
using State = FakeWifiDisk::DeviceState;
namespace fs = std::filesystem;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 10));
  return bytes;
}

// Larger than one read of the device's transfers.
const std::string kSong = pattern(300000, 11);

// Switched off in the middle of an upload that replaces a file, once the old file has stepped
// aside: no further move or delete reaches it.
void offOnceTheOldFileSteppedAside(State& s) {
  s.errors[103] = 1;
  s.errorsAfter[103] = 1;
  s.errors[109] = 1;
  s.errors[139] = 1;
}

class WirelessStagedTidy : public OpenWirelessFixture {
 protected:
  void SetUp() override {
    OpenWirelessFixture::SetUp();
    if (HasFatalFailure()) return;
    files.setWirelessStorage(wireless);
  }
  void TearDown() override {
    files.setWirelessStorage(nullptr);
    OpenWirelessFixture::TearDown();
  }

  // An upload from this machine onto `name` on the device, cut once the old file stepped aside:
  // the old file under its stepped-aside name and the new one's staged name are left.
  void cutUploadOnto(const std::string& name) {
    writeFile(local / "song.flac", kSong);
    writeFile(device / "SD" / name, "the old file");
    fake.withState(offOnceTheOldFileSteppedAside);
    EXPECT_FALSE(files.copyItemAtURL(Url::fileUrl(local / "song.flac"),
                                     Url::parse("wireless://" + fake.address() + "/" + name)));
    fake.withState([](State& s) {
      s.errors.clear();
      s.errorsAfter.clear();
    });
  }
  // The paths in the record of staged files, every device's.
  static std::set<std::string> recordedPaths() {
    std::set<std::string> paths;
    const auto record = platform::PropertyList::readFile(WirelessStagedFiles::defaultFile());
    if (!record || !record->isDictionary()) return paths;
    for (const auto& [device, list] : record->dictionaryValue())
      if (list.isArray())
        for (const platform::Value& path : list.arrayValue()) paths.insert(path.stringValue());
    return paths;
  }
  void reconnect() {
    wireless->closeWirelessStorage();
    ASSERT_TRUE(wireless->openWirelessStorageWithError());
  }

  OvFileManager files;
};

// A connect whose tidy-up cannot see the folder keeps the record until its names are tidied. A
// device that answers nothing about its files (a disk not yet mounted) has them tidied at the
// next connect where it does; one that refuses only the folder's listing (as a listing of more
// than 100,000 entries is refused) has them tidied by name at once.
TEST_F(WirelessStagedTidy, AConnectThatCannotSeeTheFolderKeepsTheRecord) {
  struct Case {
    const char* what;
    void (*atConnect)(State&);
    bool tidiedAtOnce;
  };
  const Case cases[] = {
      {"no answer about any file", [](State& s) { s.errors[101] = 1, s.errors[104] = 1; }, false},
      {"the folder's listing refused", [](State& s) { s.errors[101] = 1; }, true},
  };
  const fs::path folder = device / "SD";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cutUploadOnto("song.flac");
    const std::set<std::string> left = namesIn(folder);
    ASSERT_EQ(left.size(), 2u) << testing::PrintToString(left);
    ASSERT_EQ(left.count("song.flac"), 0u);
    ASSERT_EQ(recordedPaths().size(), 2u);

    wireless->closeWirelessStorage();
    fake.withState(c.atConnect);
    ASSERT_TRUE(wireless->openWirelessStorageWithError());
    fake.withState([](State& s) { s.errors.clear(); });
    if (!c.tidiedAtOnce) {
      EXPECT_EQ(namesIn(folder), left);
      EXPECT_EQ(recordedPaths().size(), 2u);
      reconnect();
    }
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"song.flac"});
    EXPECT_EQ(readFile(folder / "song.flac"), "the old file");
    EXPECT_TRUE(recordedPaths().empty()) << testing::PrintToString(recordedPaths());
    // Each case from nothing, whatever the one before left.
    for (const std::string& name : namesIn(folder)) fs::remove_all(folder / name);
    fs::remove(WirelessStagedFiles::defaultFile());
  }
}

// A record whose folder the user removed from the device is forgotten: the folder above lists
// without it.
TEST_F(WirelessStagedTidy, ARecordOfAFolderThatIsGoneIsForgotten) {
  cutUploadOnto("Album/song.flac");
  ASSERT_EQ(recordedPaths().size(), 2u);
  wireless->closeWirelessStorage();
  fs::remove_all(device / "SD" / "Album");
  ASSERT_TRUE(wireless->openWirelessStorageWithError());
  EXPECT_TRUE(recordedPaths().empty()) << testing::PrintToString(recordedPaths());
}

}  // namespace
