// The facade's copies and moves that involve the Wi-Fi storage (the fake device) together with
// this machine's folder or the external storage (a folder standing in for the volume): between
// the two accessories a file passes through a temporary local file, a failure at any step keeps
// the source and leaves no temporary file, and a transfer onto an existing file replaces it only
// once the new one is whole.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "storage/VolumeFixture.h"
#include "storage/WirelessFixture.h"
#include "storage/facade/OvFileManager.h"
#include "storage/wireless/OvWirelessStorageFileManager.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::Url;
using State = FakeWifiDisk::DeviceState;
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

enum class Side { Disk, Card, Device };

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 10));
  return bytes;
}

// Larger than one read of the device's transfers, so the cuts below fall in the middle.
const std::string kSong = pattern(300000, 7);

struct Veto : OvFileManagerDelegate {
  bool fileManagerShouldCopyItemAtURL(OvFileManager&, const Url&, const Url&) override { return false; }
};

class CrossStorageTransfer : public WirelessFixture {
 protected:
  void SetUp() override {
    // A temporary folder of this test's own, set before any thread of the kit runs.
    const char* tmp = std::getenv("TMPDIR");
    previousTmp = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    const fs::path ownTmp = testsupport::testHome() / "tmp";
    fs::create_directories(ownTmp);
    ::setenv("TMPDIR", ownTmp.c_str(), 1);
    WirelessFixture::SetUp();
    session = std::make_unique<OvWirelessStorageFileManagerInitializer>(*wrapper, 100ms);
    wireless = std::make_shared<OvWirelessStorageFileManager>(*session, [](std::chrono::milliseconds) {});
    discoverWith(*session);
    ASSERT_TRUE(wireless->openWirelessStorageWithError());
    local = testsupport::makeTempDir("local");
    card = testsupport::makeTempDir("card");
    t.keeper.setSupportedProtocols({"any"});
    t.setVolumes({folderVolume(card, "CARD")});
    ASSERT_TRUE(t.keeper.setupStorageWithError());
    files.setWirelessStorage(wireless);
  }
  void TearDown() override {
    files.setWirelessStorage(nullptr);
    wireless.reset();
    session.reset();
    WirelessFixture::TearDown();
    previousTmp ? ::setenv("TMPDIR", previousTmp->c_str(), 1) : ::unsetenv("TMPDIR");
  }

  Url url(Side side, const std::string& name) const {
    switch (side) {
      case Side::Disk: return Url::fileUrl(local / name);
      case Side::Card: return Url::parse("storage:///" + name);
      case Side::Device: return Url::parse("wireless://" + fake.address() + "/" + name);
    }
    return {};
  }
  fs::path path(Side side, const std::string& name) const {
    switch (side) {
      case Side::Disk: return local / name;
      case Side::Card: return card / name;
      case Side::Device: return device / "SD" / name;
    }
    return {};
  }
  // What a transfer may leave behind: temporary files here, and the ones it writes beside a
  // destination (on this machine, the card or the device).
  void expectNothingLeftOver() {
    EXPECT_TRUE(testsupport::namesIn(platform::Paths::temporary()).empty());
    for (const fs::path& folder : {local, card, device / "SD"})
      for (const std::string& name : testsupport::namesIn(folder))
        EXPECT_TRUE(name.front() != '.' && name.find(".ov") == std::string::npos) << folder / name;
  }
  void clearFaults() {
    fake.withState([](State& s) {
      s.downloadCloseAfter = -1;
      s.downloadAnnounced.reset();
      s.uploadCloseAfter = -1;
      s.errors.clear();
    });
  }

  std::optional<std::string> previousTmp;
  std::unique_ptr<OvWirelessStorageFileManagerInitializer> session;
  std::shared_ptr<OvWirelessStorageFileManager> wireless;
  fs::path local, card;
  TestKeeper t;
  OvFileManager files{t.keeper};
};

// Faults, each set before the transfer and cleared after it.
void cutUpload(State& s) { s.uploadCloseAfter = 50000; }
void cutDownload(State& s) { s.downloadCloseAfter = 50000; }
// The device announces less than the file holds, and sends that much as if it were all.
void shortDownload(State& s) { s.downloadAnnounced = 1000; }
void refuseDeletes(State& s) { s.errors[109] = 1; s.errors[139] = 1; }

TEST_F(CrossStorageTransfer, BetweenTheCardAndTheDeviceThroughATemporaryFile) {
  struct Case {
    const char* what;
    Side from, to;
    bool move;
    std::function<void(State&)> fault;
    bool localDiskFull = false;  // this machine takes no more than 64 KiB per file
    bool destinationFolderMissing = false;
    bool pinSource = false;  // the card's file cannot be removed
    bool veto = false;       // the delegate declines the copy
    bool succeeds = false;
  };
  const Case cases[] = {
      {"card to device", Side::Card, Side::Device, false, {}, false, false, false, false, true},
      {"card to device, moved", Side::Card, Side::Device, true, {}, false, false, false, false, true},
      {"device to card", Side::Device, Side::Card, false, {}, false, false, false, false, true},
      {"device to card, moved", Side::Device, Side::Card, true, {}, false, false, false, false, true},

      {"card to device, no room for the temporary file", Side::Card, Side::Device, false, {}, true},
      {"card to device, no room for the temporary file, moved", Side::Card, Side::Device, true, {}, true},
      {"card to device, upload cut", Side::Card, Side::Device, false, cutUpload},
      {"card to device, upload cut, moved", Side::Card, Side::Device, true, cutUpload},
      {"card to device, source cannot be removed, moved", Side::Card, Side::Device, true, {}, false, false, true},
      {"card to device, declined, moved", Side::Card, Side::Device, true, {}, false, false, false, true, true},

      {"device to card, download cut", Side::Device, Side::Card, false, cutDownload},
      {"device to card, download cut, moved", Side::Device, Side::Card, true, cutDownload},
      {"device to card, download short", Side::Device, Side::Card, false, shortDownload},
      {"device to card, download short, moved", Side::Device, Side::Card, true, shortDownload},
      {"device to card, no such folder on the card", Side::Device, Side::Card, false, {}, false, true},
      {"device to card, no such folder on the card, moved", Side::Device, Side::Card, true, {}, false, true},
      {"device to card, the device keeps the source, moved", Side::Device, Side::Card, true, refuseDeletes},
      {"device to card, declined, moved", Side::Device, Side::Card, true, {}, false, false, false, true, true},
  };
  bool pinningSkipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path(c.from, "song.flac"), kSong);
    const std::string target = c.destinationFolderMissing ? "Missing/song.flac" : "song.flac";
    struct Unmount {
      fs::path path;
      ~Unmount() {
        if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
      }
    } unmount;
    if (c.pinSource) {
      // A file with a mount on it cannot be unlinked.
      const fs::path pinned = path(c.from, "song.flac");
      if (::mount(pinned.c_str(), pinned.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        pinningSkipped = true;
        continue;
      }
      unmount.path = pinned;
    }
    if (c.fault) fake.withState(c.fault);
    Veto veto;
    if (c.veto) files.setDelegate(&veto);
    platform::Error error;
    bool ok;
    {
      std::optional<ScopedFileSizeLimit> limit;
      if (c.localDiskFull) limit.emplace(64 << 10);
      ok = c.move ? files.moveItemAtURL(url(c.from, "song.flac"), url(c.to, target), &error)
                  : files.copyItemAtURL(url(c.from, "song.flac"), url(c.to, target), &error);
    }
    files.setDelegate(nullptr);
    clearFaults();

    EXPECT_EQ(ok, c.succeeds) << error.code << " " << error.description;
    if (!ok) EXPECT_NE(error.code, 0);
    const bool arrived = c.succeeds && !c.veto;
    if (arrived) EXPECT_TRUE(readFile(path(c.to, target)) == kSong);
    else EXPECT_FALSE(fs::exists(path(c.to, target)));
    if (c.move && arrived) EXPECT_FALSE(fs::exists(path(c.from, "song.flac")));
    else EXPECT_TRUE(readFile(path(c.from, "song.flac")) == kSong);
    expectNothingLeftOver();

    if (!unmount.path.empty()) ::umount2(unmount.path.c_str(), MNT_DETACH);
    unmount.path.clear();
    fs::remove(path(c.from, "song.flac"));
    fs::remove(path(c.to, "song.flac"));
  }
  if (pinningSkipped) GTEST_SKIP() << "cannot bind-mount here: the row whose source cannot be removed did not run";
}

// Onto a file that is already there: a transfer that fails part-way leaves that file as it was
// and the source where it was; a whole one replaces it.
TEST_F(CrossStorageTransfer, AFailedTransferOntoAnExistingFileLeavesItAsItWas) {
  struct Case {
    const char* what;
    Side from, to;
    bool move;
    std::function<void(State&)> fault;
  };
  const Case cases[] = {
      {"device to disk, download cut", Side::Device, Side::Disk, false, cutDownload},
      {"device to disk, download cut, moved", Side::Device, Side::Disk, true, cutDownload},
      {"device to disk, download short", Side::Device, Side::Disk, false, shortDownload},
      {"device to disk, download short, moved", Side::Device, Side::Disk, true, shortDownload},
      {"disk to device, upload cut", Side::Disk, Side::Device, false, cutUpload},
      {"disk to device, upload cut, moved", Side::Disk, Side::Device, true, cutUpload},
      {"device to card, download short", Side::Device, Side::Card, false, shortDownload},
      {"device to card, download short, moved", Side::Device, Side::Card, true, shortDownload},
      {"card to device, upload cut", Side::Card, Side::Device, false, cutUpload},
      {"card to device, upload cut, moved", Side::Card, Side::Device, true, cutUpload},
      {"device to disk", Side::Device, Side::Disk, false, {}},
      {"device to disk, moved", Side::Device, Side::Disk, true, {}},
      {"disk to device", Side::Disk, Side::Device, false, {}},
      {"disk to device, moved", Side::Disk, Side::Device, true, {}},
      {"device to card, moved", Side::Device, Side::Card, true, {}},
      {"card to device, moved", Side::Card, Side::Device, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path(c.from, "song.flac"), kSong);
    writeFile(path(c.to, "song.flac"), "the old file");
    if (c.fault) fake.withState(c.fault);
    const bool ok = c.move ? files.moveItemAtURL(url(c.from, "song.flac"), url(c.to, "song.flac"))
                           : files.copyItemAtURL(url(c.from, "song.flac"), url(c.to, "song.flac"));
    clearFaults();

    const bool succeeds = !c.fault;
    EXPECT_EQ(ok, succeeds);
    if (succeeds) EXPECT_TRUE(readFile(path(c.to, "song.flac")) == kSong);
    else EXPECT_EQ(readFile(path(c.to, "song.flac")), "the old file");
    if (c.move && succeeds) EXPECT_FALSE(fs::exists(path(c.from, "song.flac")));
    else EXPECT_TRUE(readFile(path(c.from, "song.flac")) == kSong);
    expectNothingLeftOver();

    fs::remove(path(c.from, "song.flac"));
    fs::remove(path(c.to, "song.flac"));
  }
}

}  // namespace
