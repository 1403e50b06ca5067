// The external storage on real file systems: a FAT32 image through fusefat and an exFAT image
// on a loop device through exfat-fuse, mounted below the test's removable root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <set>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "ForwardingSource.h"
#include "RemovableImage.h"
#include "storage/facade/OvFileManager.h"
#include "storage/removable/SystemVolumeSource.h"
#include "support/TestSupport.h"
#include "VolumeFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::Url;
using namespace std::chrono_literals;

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 10));
  return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Blocks the (sparse) image file has on disk: any write into the volume adds to them.
blkcnt_t imageBlocks(const fs::path& image) {
  struct stat status {};
  ::stat(image.c_str(), &status);
  return status.st_blocks;
}

using testsupport::readFile;

// Reads its file through the byte-stream API and runs `cut` once, before the read that passes
// `afterBytes`: the volume goes away in the middle of the copy, at a point the test chose.
class CuttingSource final : public ForwardingSource {
 public:
  CuttingSource(OvFileRef inner, uint64_t afterBytes, std::function<void()> cut)
      : ForwardingSource(std::move(inner)), after_(afterBytes), cut_(std::move(cut)) {}
  uint64_t read(uint64_t count, void* buffer) override {
    if (cut_ && done_ >= after_) std::exchange(cut_, nullptr)();
    const uint64_t got = inner_->read(count, buffer);
    done_ += got;
    return got;
  }

 private:
  uint64_t after_;
  uint64_t done_ = 0;
  std::function<void()> cut_;
};

class RealVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::makeTempDir("removable");
    images = testsupport::makeTempDir("images");
    local = testsupport::makeTempDir("local");
    options.removableRoot = root;
    options.user = "nobody-here";
  }
  // Mounts the kind below the root, or skips the test with the reason.
  std::unique_ptr<RemovableImage> mount(RemovableImage::Kind kind, const std::string& name) {
    if (const std::string why = RemovableImage::unavailableReason(kind); !why.empty()) {
      skipReason = why;
      return nullptr;
    }
    auto image = std::make_unique<RemovableImage>(kind, images / (name + ".img"), root / name);
    if (const std::string why = image->mount(); !why.empty()) {
      skipReason = "cannot mount a test volume here: " + why;
      return nullptr;
    }
    return image;
  }
  // A keeper on the real mount table, with the test's clock for the connect delay.
  struct Keeper {
    std::shared_ptr<SystemVolumeSource> source;
    std::shared_ptr<ManualStorageScheduler> scheduler = std::make_shared<ManualStorageScheduler>();
    std::unique_ptr<OvExternalStorageFileManagerInitializer> keeper;
    explicit Keeper(SystemVolumeSource::Options options)
        : source(std::make_shared<SystemVolumeSource>(std::move(options))),
          keeper(std::make_unique<OvExternalStorageFileManagerInitializer>(source, scheduler)) {}
  };
  Url file(const std::string& name) const { return Url::fileUrl(local / name); }
  static Url storage(const std::string& path) { return Url::parse("storage://" + platform::percentEncode(path, "/")); }

  fs::path root, images, local;
  SystemVolumeSource::Options options;
  std::string skipReason;
};

#define MOUNT_OR_SKIP(var, kind, name)            \
  auto var = mount(kind, name);                   \
  if (!var) GTEST_SKIP() << skipReason;

TEST_F(RealVolumes, MountsAreSeenWithTheirFileSystemAndToldAfterTheDelay) {
  // A card reader without its card, present while nothing is mounted.
  const fs::path sys = testsupport::makeTempDir("sys");
  writeFile(sys / "sdq/removable", "1\n");
  writeFile(sys / "sdq/size", "0\n");
  writeFile(sys / "sdq/device/model", "Reader\n");
  options.sysBlock = sys;
  Keeper k(options);
  std::vector<std::string> events;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto connected = center.addObserver(OvFileManagerDidConnectExternalStorageNotification, k.keeper.get(),
                                      [&](const platform::Notification& n) {
                                        events.push_back("connect:" + n.userInfo.at(OvFileManagerDidConnectExternalStorageDeviceNameKey).toString());
                                      });
  auto disconnected = center.addObserver(OvFileManagerDidDisconnectExternalStorageNotification, k.keeper.get(),
                                         [&](const platform::Notification&) { events.push_back("disconnect"); });
  k.keeper->setSupportedProtocols({"any"});
  platform::Error error;
  EXPECT_FALSE(k.keeper->setupStorageWithError(&error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);

  MOUNT_OR_SKIP(fat, RemovableImage::Kind::Fat32, "FATCARD");
  // The mount table's change reaches the keeper through the watcher and the main queue.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return k.scheduler->pending() > 0; }, 60s));
  EXPECT_EQ(events, (std::vector<std::string>{"disconnect"}));  // the empty reader is no longer shown
  events.clear();
  k.scheduler->advance(299ms);
  EXPECT_TRUE(events.empty());
  k.scheduler->advance(1ms);
  EXPECT_EQ(events, (std::vector<std::string>{"connect:FATCARD"}));
  ASSERT_TRUE(k.keeper->setupStorageWithError(&error)) << error.code;
  EXPECT_EQ(k.keeper->fileSystem(), 1);

  MOUNT_OR_SKIP(exfat, RemovableImage::Kind::Exfat, "EXCARD");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return k.scheduler->pending() > 0; }, 60s));
  events.clear();
  k.scheduler->advance(300ms);
  EXPECT_EQ(events, (std::vector<std::string>{"connect:EXCARD"}));  // the later mount is the one used
  const auto volumes = k.source->scan();
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].fileSystem, 1);
  EXPECT_EQ(volumes[1].fileSystem, 2);  // a fuseblk mount, probed on its loop device

  events.clear();
  // The desktop can unmount while the storage is open: nothing of the volume is held between calls.
  EXPECT_TRUE(exfat->unmount());
  EXPECT_TRUE(fat->unmount());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return events.size() >= 2; }, 60s)) << ::testing::PrintToString(events);
  EXPECT_EQ(events, (std::vector<std::string>{"disconnect", "disconnect"}));
  EXPECT_FALSE(k.keeper->isConnected());
  // The open storage is gone with its volume, as a pulled card.
  OvExternalStorageFileManager files(*k.keeper);
  EXPECT_FALSE(files.contentsOfDirectoryAtURL(storage("/"), false, &error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
  k.keeper->closeStorage();
}

TEST_F(RealVolumes, CopiesFollowEachFileSystemsRules) {
  MOUNT_OR_SKIP(fat, RemovableImage::Kind::Fat32, "FAT");
  Keeper k(options);
  k.keeper->setSupportedProtocols({"label:FAT"});
  ASSERT_TRUE(k.keeper->setupStorageWithError());
  ASSERT_EQ(k.keeper->fileSystem(), 1);
  OvFileManager files(*k.keeper);

  // 5 GB, sparse: refused before a byte is written.
  const fs::path huge = local / "huge.bin";
  { std::ofstream(huge, std::ios::binary).put('x'); }
  fs::resize_file(huge, 5'000'000'000ull);
  struct statvfs before {};
  ::statvfs(fat->mountPoint().c_str(), &before);
  const auto imageBlocksBefore = imageBlocks(fat->image());
  platform::Error error;
  EXPECT_FALSE(files.copyItemAtURL(Url::fileUrl(huge), storage("/huge.bin"), &error));
  EXPECT_EQ(error.code, OvFileErrorTooLarge);
  EXPECT_EQ(error.description, "OvFileErrorTooLarge=" + huge.string());
  EXPECT_FALSE(fs::exists(fat->mountPoint() / "huge.bin"));
  struct statvfs after {};
  ::statvfs(fat->mountPoint().c_str(), &after);
  // The FUSE FAT driver counts no blocks, but files: no entry was made, no block of the image written.
  EXPECT_EQ(after.f_ffree, before.f_ffree);
  EXPECT_EQ(imageBlocks(fat->image()), imageBlocksBefore);

  // A folder with hidden and dot entries there and back, byte for byte.
  writeFile(local / "Album/01 Intro.flac", pattern(100000, 1));
  writeFile(local / "Album/Disc 2/02 Song.flac", pattern(5 << 20, 2));
  writeFile(local / "Album/.folder.jpg", pattern(3000, 3));
  ASSERT_TRUE(files.copyItemAtURL(file("Album"), storage("/Album"), &error)) << error.code << error.description;
  const auto names = [&](bool skipsHidden) {
    std::set<std::string> found;
    const auto entries = files.contentsOfDirectoryAtURL(storage("/Album"), skipsHidden);
    if (entries)
      for (const auto& e : *entries) found.insert(e.url.lastPathComponent());
    return found;
  };
  const auto shown = names(true), all = names(false);
  EXPECT_EQ(shown, (std::set<std::string>{"01 Intro.flac", "Disc 2"}));
  EXPECT_EQ(all, (std::set<std::string>{"01 Intro.flac", "Disc 2", ".folder.jpg"}));
  EXPECT_EQ(files.recursiveFileCountAtURL(storage("/Album"), false), 5);
  ASSERT_TRUE(files.copyItemAtURL(storage("/Album"), file("Back"), &error)) << error.code;
  for (const char* name : {"01 Intro.flac", "Disc 2/02 Song.flac", ".folder.jpg"})
    EXPECT_EQ(readFile(local / "Back" / name), readFile(local / "Album" / name)) << name;

  // Names FAT cannot hold are refused with their codes; nothing lands beside the volume.
  writeFile(local / "x.flac", "x");
  struct Case {
    std::string target;
    long code;
  };
  const std::vector<Case> cases = {
      {"/a:b.flac", OvFileErrorFailedFileOpen},   {"/a?b.flac", OvFileErrorFailedFileOpen},
      {"/trailing.", OvFileErrorFailedFileOpen},  {"/" + std::string(256, 'n'), OvFileErrorFailedFileOpen},
      {"/../escape.flac", OvFileErrorFailedFileOpen}, {"/Album/../../escape.flac", OvFileErrorFailedFileOpen},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(files.copyItemAtURL(file("x.flac"), storage(c.target), &error)) << c.target;
    EXPECT_EQ(error.code, c.code) << c.target;
  }
  EXPECT_TRUE(files.copyItemAtURL(file("x.flac"), storage("/" + std::string(255, 'n')), &error)) << error.code;
  EXPECT_FALSE(fs::exists(root / "escape.flac"));
  EXPECT_FALSE(fs::exists(fat->mountPoint() / "escape.flac"));
  EXPECT_FALSE(files.createDirectoryAtURL(storage("/bad|name"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedCreateDirectory);
  EXPECT_FALSE(files.moveItemAtURL(storage("/Album/01 Intro.flac"), storage("/Album/01*.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorFailedRenameFile);
  EXPECT_TRUE(fs::exists(fat->mountPoint() / "Album/01 Intro.flac"));
  k.keeper->closeStorage();
}

TEST_F(RealVolumes, ExfatTakesFilesOverFourGiBAndDotNamesAreHidden) {
  MOUNT_OR_SKIP(ex, RemovableImage::Kind::Exfat, "EX");
  Keeper k(options);
  k.keeper->setSupportedProtocols({"any"});
  ASSERT_TRUE(k.keeper->setupStorageWithError());
  ASSERT_EQ(k.keeper->fileSystem(), 2);
  OvFileManager files(*k.keeper);
  writeFile(local / ".hidden.flac", "h");
  writeFile(local / "shown.flac", "s");
  ASSERT_TRUE(files.copyItemAtURL(file(".hidden.flac"), storage("/.hidden.flac")));
  // Unlike the FUSE FAT driver, exFAT takes names beyond ASCII.
  ASSERT_TRUE(files.copyItemAtURL(file("shown.flac"), storage("/caf\xc3\xa9 shown.flac")));
  EXPECT_EQ(readFile(ex->mountPoint() / "caf\xc3\xa9 shown.flac"), "s");
  const auto shown = files.contentsOfDirectoryAtURL(storage("/"), true);
  const auto all = files.contentsOfDirectoryAtURL(storage("/"), false);
  ASSERT_TRUE(shown && all);
  EXPECT_EQ(shown->size(), 1u);
  EXPECT_EQ(all->size(), 2u);
  EXPECT_GT(files.totalDiskSpace(OvStorageTypeExternal), files.freeDiskSpace(OvStorageTypeExternal));
  EXPECT_GT(files.freeDiskSpace(OvStorageTypeExternal), 0u);
  // The FAT32 limit is not exFAT's: the size check lets the file through (the image is too
  // small for it, so the copy then stops on a full volume and takes its part back).
  const fs::path huge = local / "huge.bin";
  { std::ofstream(huge, std::ios::binary).put('x'); }
  fs::resize_file(huge, 5'000'000'000ull);
  platform::Error error;
  EXPECT_FALSE(files.copyItemAtURL(Url::fileUrl(huge), storage("/huge.bin"), &error));
  EXPECT_EQ(error.code, OvFileErrorNotEnoughDiskSpace);
  EXPECT_FALSE(fs::exists(ex->mountPoint() / "huge.bin"));
  k.keeper->closeStorage();
}

TEST_F(RealVolumes, ACopyCutByUnmountingReportsNoMediaAndLeavesNoPartialFile) {
  MOUNT_OR_SKIP(fat, RemovableImage::Kind::Fat32, "CUT");
  Keeper k(options);
  k.keeper->setSupportedProtocols({"any"});
  ASSERT_TRUE(k.keeper->setupStorageWithError());
  OvFileManager files(*k.keeper);
  writeFile(local / "song.flac", pattern(24 << 20, 9));
  // The desktop ejects the volume by force after the first 8 MiB went over.
  files.setLocalSourceOpener([&](const Url& url) -> OvFileRef {
    return std::make_shared<CuttingSource>(OvFileOpen(url, kOvFileModeRead), 8u << 20, [&] { fat->detachLazily(); });
  });
  platform::Error error;
  EXPECT_FALSE(files.copyItemAtURL(file("song.flac"), storage("/song.flac"), &error));
  EXPECT_EQ(error.code, OvFileErrorNoMedia);
  EXPECT_EQ(error.description, "OvFileErrorNoMedia");
  k.keeper->closeStorage();
  // Once the last file of the detached volume closed, its daemon wrote it out and ended; the
  // card mounted again holds no part of the file.
  ASSERT_TRUE(fat->waitForDaemon());
  ASSERT_EQ(fat->mount(), "");
  EXPECT_FALSE(fs::exists(fat->mountPoint() / "song.flac"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fat->mountPoint())) ++entries;
  EXPECT_EQ(entries, 0u);
}

}  // namespace
