// The app storage manager over test peers: a folder as the removable volume (its keeper driven
// by the test), a folder as the Wi-Fi storage device (a back-end that, like the real device,
// never lists dot names), a Wi-Fi session and a play controller whose state the test sets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/OvFileHandle.h"
#include "fakes/FakeStorage.h"
#include "platform/NotificationCenter.h"
#include "storage/removable/OvExternalStorageFileHandle.h"
#include "storage/facade/IOvWirelessStorage.h"
#include "storage/manager/AppStorageFileManager.h"
#include "support/TestSupport.h"
#include "../ForwardingSource.h"
#include "../VolumeFixture.h"

namespace fs = std::filesystem;

// "wireless://host/path" names `root`/path.
class FolderWirelessStorage final : public IOvWirelessStorage {
 public:
  explicit FolderWirelessStorage(fs::path root) : root_(std::move(root)) {}
  std::atomic<bool> failListings{false};
  std::atomic<bool> failExistence{false};

  fs::path pathOf(const platform::Url& url) const {
    if (url.scheme() != "wireless") return url.filePath();
    std::string path = url.path();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    return root_ / path;
  }
  std::optional<std::vector<OvFileInfo>> contentsOfDirectoryAtURL(const platform::Url& url, bool) override {
    if (failListings) return std::nullopt;
    std::vector<OvFileInfo> infos;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(pathOf(url), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.front() == '.') continue;  // the device's kit drops dot names whatever is asked
      OvFileInfo info;
      std::string folder = url.path();
      if (folder.empty() || folder.back() != '/') folder += '/';
      info.isDirectory = entry.is_directory();
      info.url = platform::Url::parse("wireless://" + url.host() + platform::percentEncode(folder + name, "/"));
      info.fileSize = info.isDirectory ? 0 : entry.file_size();
      infos.push_back(info);
    }
    if (ec) return std::nullopt;
    return infos;
  }
  bool createDirectoryAtURL(const platform::Url& url) override {
    std::error_code ec;
    return fs::create_directory(pathOf(url), ec);
  }
  bool removeItemAtURL(const platform::Url& url) override {
    std::error_code ec;
    // The device's folder removal takes the contents along.
    return fs::remove_all(pathOf(url), ec) > 0;
  }
  bool copyItemAtURL(const platform::Url& src, const platform::Url& dst) override {
    // A copy the test stops: it fails as an unanswered one would.
    if (duringCopy && watched_ && !duringCopy(*watched_)) return false;
    std::error_code ec;
    return fs::copy_file(pathOf(src), pathOf(dst), fs::copy_options::overwrite_existing, ec);
  }
  // Run with the watched transfer's control at each copy; false fails that copy.
  std::function<bool(TransferControl&)> duringCopy;
  // How often a cancel woke the watched calls.
  std::atomic<int> wakes{0};
  std::shared_ptr<void> watchCalls(TransferControl& control) override {
    watched_ = &control;
    control.setCanceller([this] { ++wakes; });
    return std::shared_ptr<void>(nullptr, [this, &control](void*) {
      control.setCanceller({});
      watched_ = nullptr;
    });
  }
  bool moveItemAtURL(const platform::Url& src, const platform::Url& dst) override {
    std::error_code ec;
    if (!fs::copy_file(pathOf(src), pathOf(dst), fs::copy_options::overwrite_existing, ec)) return false;
    return fs::remove(pathOf(src), ec);
  }
  bool fileExistsAtURL(const platform::Url& url, bool* isDirectory) override {
    if (failExistence) return false;
    std::error_code ec;
    const auto status = fs::status(pathOf(url), ec);
    if (isDirectory) *isDirectory = fs::is_directory(status);
    return fs::exists(status);
  }
  std::optional<uint64_t> fileSizeAtURL(const platform::Url& url) override {
    std::error_code ec;
    const auto size = fs::file_size(pathOf(url), ec);
    if (ec) return std::nullopt;
    return size;
  }

 private:
  fs::path root_;
  TransferControl* watched_ = nullptr;
};

class TestWirelessSession final : public IWirelessStorageSession {
 public:
  std::atomic<bool> discovered{true};
  std::atomic<bool> opened{false};
  std::atomic<bool> opens{true};
  std::atomic<int> closes{0};
  bool isDiscovered() const override { return discovered; }
  bool isOpened() const override { return opened; }
  bool open() override {
    opened = discovered && opens;
    return opened;
  }
  void close() override {
    ++closes;
    opened = false;
  }
  std::optional<std::string> deviceName() const override { return std::string("WIFI-DISK"); }
  uint64_t totalDiskSpace() override { return 1000 * 1024; }
  uint64_t freeDiskSpace() override { return 400 * 1024; }
};

class TestPlayback final : public IStoragePlayback {
 public:
  bool storageItem = false;
  bool playing = false;
  int stops = 0;
  int clears = 0;
  bool selectedItemIsStorageItem() override { return storageItem; }
  bool isPlaying() override { return playing; }
  void stop() override {
    ++stops;
    playing = false;
  }
  void clearPlaylist() override { ++clears; }
};

// A local file whose reads after the first wait until the test opens the gate.
class GatedSource final : public ForwardingSource {
 public:
  GatedSource(OvFileRef inner, std::promise<void>* held, std::shared_future<void> gate)
      : ForwardingSource(std::move(inner)), held_(held), gate_(std::move(gate)) {}
  uint64_t read(uint64_t count, void* buffer) override {
    if (reads_++ == 1) {
      held_->set_value();
      gate_.wait();
    }
    return inner_->read(std::min<uint64_t>(count, 64 << 10), buffer);
  }

 private:
  std::promise<void>* held_;
  std::shared_future<void> gate_;
  int reads_ = 0;
};

class StorageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents = testsupport::testHome() / "Documents";
    fs::create_directories(documents);
    card = testsupport::makeTempDir("card");
    device = testsupport::makeTempDir("device");
    keeper.keeper.setSupportedProtocols({"any"});
    plugCard();
    // Music files of the device are read as the engine reads them; those of the volume through its keeper.
    deviceReads = std::make_unique<FakeStorage>(device);
    OvRegisterExternalStorageByteStreams(keeper.keeper);
    wirelessFiles = std::make_shared<FolderWirelessStorage>(device);
    OvFileManager::defaultManager().setWirelessStorage(wirelessFiles);
    OvFileManager::defaultManager().setWirelessStorageTopURL(platform::Url::parse("wireless:///"));
    AppStorageFileManager::Ports ports;
    ports.keeper = &keeper.keeper;
    ports.wireless = session;
    ports.playback = playback;
    ports.configureFileManager = [this](OvFileManager& files) {
      if (configure) configure(files);
    };
    manager = std::make_unique<AppStorageFileManager>(ports);
    changes = platform::NotificationCenter::defaultCenter().addObserver(
        StorageFileManagerDidChangeFileNotification, nullptr, [this](const platform::Notification&) { ++changed; });
  }
  void TearDown() override {
    manager.reset();
    unplugCard();
    OvFileManager::defaultManager().setWirelessStorage(nullptr);
    OvFileManager::defaultManager().setWirelessStorageTopURL({});
    deviceReads.reset();
  }
  void plugCard() {
    keeper.setVolumes({folderVolume(card, "CARD")});
    keeper.scheduler->advance(std::chrono::milliseconds(300));  // the connect is told after its debounce
  }
  void unplugCard() { keeper.setVolumes({}); }

  static platform::Url local(const fs::path& path) { return platform::Url::fileUrl(path); }
  static platform::Url external(const std::string& path) { return platform::Url::parse("storage:///" + path); }
  static platform::Url wireless(const std::string& path) { return platform::Url::parse("wireless://127.0.0.2/" + path); }
  // A song of the imported library with its own content.
  platform::Url song(const std::string& name, size_t bytes = 3000) {
    std::string content(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) content[i] = char((i * 31 + name.size()) & 0xff);
    testsupport::writeFile(documents / name, content);
    return local(documents / name);
  }

  static void wav(const fs::path& path) {
    fs::create_directories(path.parent_path());
    testsupport::writeWav(path, 4410);
  }

  fs::path documents, card, device;
  // Readers the test started off the main thread (metadata and artwork loads) may still hold
  // the keeper as the test ends: keepers live to the end of the process, their volume unplugged.
  static TestKeeper& retainedKeeper() {
    static std::vector<std::unique_ptr<TestKeeper>> keepers;
    keepers.push_back(std::make_unique<TestKeeper>());
    return *keepers.back();
  }
  TestKeeper& keeper = retainedKeeper();
  std::unique_ptr<FakeStorage> deviceReads;
  std::shared_ptr<FolderWirelessStorage> wirelessFiles;
  std::shared_ptr<TestWirelessSession> session = std::make_shared<TestWirelessSession>();
  std::shared_ptr<TestPlayback> playback = std::make_shared<TestPlayback>();
  std::function<void(OvFileManager&)> configure;

  // A transfer's local source stops at its second read until releaseReads(); the future is
  // ready once it stopped there.
  std::future<void> holdLocalReads() {
    std::shared_future<void> open = readGate_.get_future().share();
    configure = [this, open](OvFileManager& files) {
      files.setLocalSourceOpener([this, open](const platform::Url& url) -> OvFileRef {
        return std::make_shared<GatedSource>(OvFileOpen(url, 0), &readHeld_, open);
      });
    };
    return readHeld_.get_future();
  }
  void releaseReads() { readGate_.set_value(); }

  std::unique_ptr<AppStorageFileManager> manager;
  platform::ObserverToken changes;
  int changed = 0;

 private:
  std::promise<void> readHeld_, readGate_;
};
