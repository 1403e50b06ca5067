// The facade's copies and moves that involve the Wi-Fi storage (the fake device) together with
// this machine's folder or the external storage (a folder standing in for the volume): between
// the two accessories a file passes through a temporary local file, a failure at any step keeps
// the source and leaves no temporary file, and a transfer onto an existing file replaces it only
// once the new one is whole. A move onto an existing file completes whole or leaves that file
// as it was, and what a cut upload leaves on the device is never listed and is tidied at the
// device's next connect.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/io/OvFileHandle.h"
#include "platform/Paths.h"
#include "storage/ForwardingSource.h"
#include "storage/RemovableImage.h"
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

class CrossStorageTransfer : public OpenWirelessFixture {
 protected:
  void SetUp() override {
    OpenWirelessFixture::SetUp();
    if (HasFatalFailure()) return;
    card = testsupport::makeTempDir("card");
    t.keeper.setSupportedProtocols({"any"});
    t.setVolumes({folderVolume(card, "CARD")});
    ASSERT_TRUE(t.keeper.setupStorageWithError());
    files.setWirelessStorage(wireless);
  }
  void TearDown() override {
    t.keeper.closeStorage();
    fatCard.reset();
    files.setWirelessStorage(nullptr);
    OpenWirelessFixture::TearDown();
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
  // The card as a FAT32 image through FUSE, read-only when write-protected; why not when this
  // machine cannot mount one. What the image holds stays from one mount to the next.
  std::string useFatCard(bool writeProtected) {
    if (std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) return why;
    t.keeper.closeStorage();
    if (!fatCard)
      fatCard = std::make_unique<RemovableImage>(RemovableImage::Kind::Fat32, testsupport::makeTempDir("images") / "card.img",
                                                 testsupport::makeTempDir("mounts") / "CARD");
    fatCard->unmount();
    if (std::string why = fatCard->mount(writeProtected); !why.empty()) return "cannot mount a test volume here: " + why;
    card = fatCard->mountPoint();
    t.setVolumes({folderVolume(card, "CARD", 1)});
    return t.keeper.setupStorageWithError() ? std::string() : "the card image did not open";
  }
  void clearFaults() {
    fake.withState([](State& s) {
      s.downloadCloseAfter = -1;
      s.downloadAnnounced.reset();
      s.uploadCloseAfter = -1;
      s.errors.clear();
      s.errorsAfter.clear();
    });
  }
  std::set<std::string> listedOnDevice() {
    std::set<std::string> names;
    if (const auto listed = files.contentsOfDirectoryAtURL(url(Side::Device, ""), false))
      for (const OvFileInfo& entry : *listed) names.insert(entry.url.lastPathComponent());
    return names;
  }

  fs::path card;
  TestKeeper t;
  OvFileManager files{t.keeper};
  std::unique_ptr<RemovableImage> fatCard;
};

// Faults, each set before the transfer and cleared after it.
void cutUpload(State& s) { s.uploadCloseAfter = 50000; }
void cutDownload(State& s) { s.downloadCloseAfter = 50000; }
// The device announces less than the file holds, and sends that much as if it were all.
void shortDownload(State& s) { s.downloadAnnounced = 1000; }
void refuseDeletes(State& s) { s.errors[109] = 1; s.errors[139] = 1; }
// Switched off in the middle of an upload: the bytes stop, and nothing can be deleted after.
void offDuringUpload(State& s) {
  cutUpload(s);
  refuseDeletes(s);
}
// Switched off in the middle of an upload that replaces a file, once the old file has stepped
// aside: no further move or delete reaches it.
void offOnceTheOldFileSteppedAside(State& s) {
  s.errors[103] = 1;
  s.errorsAfter[103] = 1;
  refuseDeletes(s);
}

// The Wi-Fi storage as the facade sees it, except that its listings tell every file one byte
// longer than it is: a listing that disagrees with what was copied.
class OneByteLonger final : public IOvWirelessStorage {
 public:
  explicit OneByteLonger(std::shared_ptr<IOvWirelessStorage> inner) : inner_(std::move(inner)) {}
  std::optional<std::vector<OvFileInfo>> contentsOfDirectoryAtURL(const Url& url, bool skipsHiddenFiles) override {
    return inner_->contentsOfDirectoryAtURL(url, skipsHiddenFiles);
  }
  bool createDirectoryAtURL(const Url& url) override { return inner_->createDirectoryAtURL(url); }
  bool removeItemAtURL(const Url& url) override { return inner_->removeItemAtURL(url); }
  bool copyItemAtURL(const Url& src, const Url& dst) override { return inner_->copyItemAtURL(src, dst); }
  bool moveItemAtURL(const Url& src, const Url& dst) override { return inner_->moveItemAtURL(src, dst); }
  bool fileExistsAtURL(const Url& url, bool* isDirectory) override { return inner_->fileExistsAtURL(url, isDirectory); }
  std::optional<uint64_t> fileSizeAtURL(const Url& url) override {
    const auto size = inner_->fileSizeAtURL(url);
    return size ? std::optional<uint64_t>(*size + 1) : std::nullopt;
  }

 private:
  std::shared_ptr<IOvWirelessStorage> inner_;
};

// A local file that grows by a byte once it has been read whole: the source's size no longer
// agrees with the copy's.
class GrowsOnceRead final : public ForwardingSource {
 public:
  GrowsOnceRead(OvFileRef inner, fs::path path) : ForwardingSource(std::move(inner)), path_(std::move(path)) {}
  void close() override {
    inner_->close();
    if (!std::exchange(grown_, true)) std::ofstream(path_, std::ios::binary | std::ios::app) << 'x';
  }

 private:
  fs::path path_;
  bool grown_ = false;
};

// A file with a mount on it cannot be unlinked: a source whose removal fails (root only).
struct Pin {
  fs::path path;
  bool pin(const fs::path& file) {
    if (::geteuid() != 0 || ::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    path = file;
    return true;
  }
  ~Pin() {
    if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
  }
};

// A file's bytes as a failure shows them: short texts as they are, songs by their size.
std::string shown(const std::string& bytes) {
  return bytes.size() <= 64 ? bytes : std::to_string(bytes.size()) + " bytes";
}

const char* nameOf(Side side) {
  switch (side) {
    case Side::Disk: return "disk";
    case Side::Card: return "card";
    case Side::Device: return "device";
  }
  return "";
}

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
    if (!ok) {
      EXPECT_NE(error.code, 0);
    }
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

// Every pair of storages, onto a file that is there, with each point where a move can fail after
// its copy: the source cannot be removed (a device that refuses the delete, a write-protected
// card, a local file in use) or the sizes disagree once copied. A move that fails leaves the
// old file and the source as they were; one that succeeds replaces the file and removes the
// source; none leaves a staged file behind. The card is a FAT32 image.
TEST_F(CrossStorageTransfer, AMoveOntoAnExistingFileCompletesWholeOrLeavesItAsItWas) {
  if (const std::string why = useFatCard(false); !why.empty()) GTEST_SKIP() << why;
  enum class Fault { None, SourceKept, SizesDisagree };
  const std::pair<Fault, const char*> faults[] = {
      {Fault::None, "moved"}, {Fault::SourceKept, "the source cannot be removed"}, {Fault::SizesDisagree, "the sizes disagree"}};
  const Side sides[] = {Side::Disk, Side::Card, Side::Device};
  std::vector<std::string> notRun;
  for (const Side from : sides) {
    for (const Side to : sides) {
      for (const auto& [fault, what] : faults) {
        // Within one storage a move is a rename; from the card to this machine nothing stands
        // between the copy and the check of the sizes for a test to change.
        if (from == to || (fault == Fault::SizesDisagree && from == Side::Card && to == Side::Disk)) continue;
        const std::string row = std::string(nameOf(from)) + " to " + nameOf(to) + ", " + what;
        SCOPED_TRACE(row);
        writeFile(path(from, "song.flac"), kSong);
        writeFile(path(to, "song.flac"), "the old file");
        std::string source = kSong;
        Pin pin;
        if (fault == Fault::SourceKept && from == Side::Device) fake.withState(refuseDeletes);
        if (fault == Fault::SourceKept && from == Side::Card) {
          ASSERT_EQ(useFatCard(true), "");
        }
        if (fault == Fault::SourceKept && from == Side::Disk && !pin.pin(path(from, "song.flac"))) {
          notRun.push_back(row);
          fs::remove(path(from, "song.flac"));
          fs::remove(path(to, "song.flac"));
          continue;
        }
        if (fault == Fault::SizesDisagree && from == Side::Disk && to == Side::Card) {
          files.setLocalSourceOpener([](const Url& url) -> OvFileRef {
            return std::make_shared<GrowsOnceRead>(OvFileOpen(url, kOvFileModeRead), url.filePath());
          });
          source += 'x';
        } else if (fault == Fault::SizesDisagree) {
          files.setWirelessStorage(std::make_shared<OneByteLonger>(wireless));
        }

        platform::Error error;
        const bool ok = files.moveItemAtURL(url(from, "song.flac"), url(to, "song.flac"), &error);

        clearFaults();
        files.setWirelessStorage(wireless);
        files.setLocalSourceOpener([](const Url& url) { return OvFileOpen(url, kOvFileModeRead); });
        if (fault == Fault::SourceKept && from == Side::Card) {
          ASSERT_EQ(useFatCard(false), "");
        }
        EXPECT_EQ(ok, fault == Fault::None) << error.code;
        if (ok) {
          EXPECT_TRUE(readFile(path(to, "song.flac")) == kSong);
          EXPECT_FALSE(fs::exists(path(from, "song.flac")));
        } else {
          EXPECT_NE(error.code, 0);
          EXPECT_EQ(shown(readFile(path(to, "song.flac"))), "the old file");
          EXPECT_TRUE(readFile(path(from, "song.flac")) == source);
        }
        expectNothingLeftOver();

        if (!pin.path.empty()) ::umount2(pin.path.c_str(), MNT_DETACH);
        pin.path.clear();
        fs::remove(path(from, "song.flac"));
        fs::remove(path(to, "song.flac"));
      }
    }
  }
  if (!notRun.empty()) GTEST_SKIP() << "cannot bind-mount here: " << notRun.size() << " rows did not run";
}

// The device switched off in the middle of an upload leaves the staged file, and when the upload
// replaced a file, that file under its stepped-aside name with nothing under its own. Neither
// staged file is ever listed; at the device's next connect, in this run or after a restart, the
// old file gets its name back and the staged one goes.
TEST_F(CrossStorageTransfer, WhatACutUploadLeavesIsNeverListedAndIsTidiedAtTheNextConnect) {
  struct Case {
    const char* what;
    bool replaces;
    void (*fault)(State&);
    bool restart;
  };
  const Case cases[] = {
      {"a new file", false, offDuringUpload, false},
      {"a new file, then a restart", false, offDuringUpload, true},
      {"replacing a file", true, offDuringUpload, false},
      {"replacing a file, cut once the old one stepped aside", true, offOnceTheOldFileSteppedAside, false},
      {"replacing a file, cut once the old one stepped aside, then a restart", true, offOnceTheOldFileSteppedAside, true},
  };
  const fs::path folder = device / "SD";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path(Side::Disk, "song.flac"), kSong);
    if (c.replaces) writeFile(path(Side::Device, "song.flac"), "the old file");
    fake.withState(c.fault);
    EXPECT_FALSE(files.copyItemAtURL(url(Side::Disk, "song.flac"), url(Side::Device, "song.flac")));
    clearFaults();

    // The device is back: what the upload left is there, but only the user's files are listed.
    const std::set<std::string> left = testsupport::namesIn(folder);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.find(".ovpart-") != n.npos; }), 1);
    for (const std::string& name : listedOnDevice()) EXPECT_EQ(name.find(".ovpart-"), std::string::npos) << name;

    wireless->closeWirelessStorage();
    if (c.restart) {
      files.setWirelessStorage(nullptr);
      wireless = std::make_shared<OvWirelessStorageFileManager>(*session, [](std::chrono::milliseconds) {});
      files.setWirelessStorage(wireless);
    }
    ASSERT_TRUE(wireless->openWirelessStorageWithError());
    if (c.replaces) {
      EXPECT_EQ(testsupport::namesIn(folder), std::set<std::string>{"song.flac"});
      EXPECT_EQ(shown(readFile(folder / "song.flac")), "the old file");
    } else {
      EXPECT_TRUE(testsupport::namesIn(folder).empty());
    }

    fs::remove(path(Side::Disk, "song.flac"));
    fs::remove(path(Side::Device, "song.flac"));
  }
}

// Between the card and the device each leg of the transfer tells its own failure. The device's
// download gives no cause, so a failed one is told as the temporary file that could not be
// opened, under the source the caller named (as is a temporary file this machine cannot open);
// a failed copy into the temporary file is the unknown error, a failed upload the unknown error
// without a text, and the leg onto the card names what it could not open there.
TEST_F(CrossStorageTransfer, EachLegBetweenTheCardAndTheDeviceReportsItsOwnCode) {
  struct Case {
    const char* what;
    Side from, to;
    bool move;
    std::function<void(State&)> fault;
    bool localDiskFull;        // this machine takes no more than 64 KiB per file
    bool temporaryUnreadable;  // the temporary file cannot be opened once downloaded
    const char* target;
    long code;
    std::string description;
  };
  const std::string openDevice = "OvFileErrorFailedFileOpen=" + url(Side::Device, "song.flac").string();
  const Case cases[] = {
      {"download cut", Side::Device, Side::Card, false, cutDownload, false, false, "song.flac", OvFileErrorFailedFileOpen, openDevice},
      {"download cut, moved", Side::Device, Side::Card, true, cutDownload, false, false, "song.flac", OvFileErrorFailedFileOpen, openDevice},
      {"download short", Side::Device, Side::Card, false, shortDownload, false, false, "song.flac", OvFileErrorFailedFileOpen, openDevice},
      {"no room for the download", Side::Device, Side::Card, false, {}, true, false, "song.flac", OvFileErrorFailedFileOpen, openDevice},
      {"temporary file unreadable", Side::Device, Side::Card, false, {}, false, true, "song.flac", OvFileErrorFailedFileOpen, openDevice},
      {"no such folder on the card", Side::Device, Side::Card, false, {}, false, false, "Missing/song.flac",
       OvFileErrorFailedFileOpen, "OvFileErrorFailedFileOpen=/Missing/song.flac"},
      {"no room for the temporary copy", Side::Card, Side::Device, false, {}, true, false, "song.flac", OvFileErrorUnknown, "OvFileErrorUnknown"},
      {"no room for the temporary copy, moved", Side::Card, Side::Device, true, {}, true, false, "song.flac", OvFileErrorUnknown, "OvFileErrorUnknown"},
      {"upload cut", Side::Card, Side::Device, false, cutUpload, false, false, "song.flac", OvFileErrorUnknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path(c.from, "song.flac"), kSong);
    if (c.fault) fake.withState(c.fault);
    const fs::path temporary = (platform::Paths::temporary() / "x").parent_path();
    if (c.temporaryUnreadable)
      files.setLocalSourceOpener([temporary](const Url& source) -> OvFileRef {
        if (source.filePath().parent_path() == temporary) return nullptr;
        return OvFileOpen(source, kOvFileModeRead);
      });
    platform::Error error;
    bool ok;
    {
      std::optional<ScopedFileSizeLimit> limit;
      if (c.localDiskFull) limit.emplace(64 << 10);
      ok = c.move ? files.moveItemAtURL(url(c.from, "song.flac"), url(c.to, c.target), &error)
                  : files.copyItemAtURL(url(c.from, "song.flac"), url(c.to, c.target), &error);
    }
    files.setLocalSourceOpener([](const Url& source) { return OvFileOpen(source, kOvFileModeRead); });
    clearFaults();

    EXPECT_FALSE(ok);
    EXPECT_EQ(error.domain, OvFileErrorDomain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.description, c.description);
    EXPECT_FALSE(fs::exists(path(c.to, c.target)));
    EXPECT_TRUE(readFile(path(c.from, "song.flac")) == kSong);
    expectNothingLeftOver();
    fs::remove(path(c.from, "song.flac"));
  }
}

}  // namespace
