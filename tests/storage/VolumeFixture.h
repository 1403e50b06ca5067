// Test peers of the external storage: a volume source whose volumes the test lists (any folder
// stands in for a mounted volume), a scheduler whose time the test moves, and a keeper on both.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/removable/OvExternalStorageFileManagerInitializer.h"
#include "storage/removable/RemovableVolume.h"

class FakeVolumeSource final : public IRemovableVolumeSource {
 public:
  std::vector<RemovableVolume> volumes;
  std::vector<RemovableVolume> scan() override {
    std::lock_guard lock(mutex);
    return volumes;
  }
  bool watch(std::function<void()>) override { return false; }
  void stopWatching() override {}
  std::mutex mutex;
};

class ManualStorageScheduler final : public OvStorageScheduler {
 public:
  using ms = std::chrono::milliseconds;
  Id callAfter(ms delay, std::function<void()> task) override {
    calls_[{now_ + delay, ++last_}] = std::move(task);
    return last_;
  }
  void cancel(Id id) override {
    std::erase_if(calls_, [&](const auto& call) { return call.first.second == id; });
  }
  void advance(ms span) {
    const ms end = now_ + span;
    while (!calls_.empty() && calls_.begin()->first.first <= end) {
      auto it = calls_.begin();
      now_ = it->first.first;
      auto task = std::move(it->second);
      calls_.erase(it);
      task();
    }
    now_ = end;
  }
  size_t pending() const { return calls_.size(); }

 private:
  ms now_{0};
  Id last_ = 0;
  std::map<std::pair<ms, Id>, std::function<void()>> calls_;
};

// A folder as a mounted volume of the given kind (1 FAT32, 2 exFAT, 0 other).
inline RemovableVolume folderVolume(const std::filesystem::path& folder, const std::string& name,
                                    int64_t fileSystem = 0, std::string key = {}) {
  struct stat status {};
  ::stat(folder.c_str(), &status);
  RemovableVolume volume;
  volume.key = key.empty() ? "mount:" + folder.string() : key;
  volume.mountPoint = folder.string();
  volume.fsType = fileSystem == 1 ? "fuse.fusefat" : fileSystem == 2 ? "exfat" : "ext4";
  volume.fileSystem = fileSystem;
  volume.name = name;
  volume.major = major(status.st_dev);
  volume.minor = minor(status.st_dev);
  return volume;
}

// A card reader plugged in without its card.
inline RemovableVolume emptyReader(const std::string& key, const std::string& name) {
  RemovableVolume reader;
  reader.key = key;
  reader.name = name;
  reader.removableMedia = true;
  reader.mediaPresent = false;
  return reader;
}

struct TestKeeper {
  std::shared_ptr<FakeVolumeSource> source = std::make_shared<FakeVolumeSource>();
  std::shared_ptr<ManualStorageScheduler> scheduler = std::make_shared<ManualStorageScheduler>();
  OvExternalStorageFileManagerInitializer keeper{source, scheduler};

  void setVolumes(std::vector<RemovableVolume> volumes) {
    {
      std::lock_guard lock(source->mutex);
      source->volumes = std::move(volumes);
    }
    keeper.volumesDidChange();
  }
};
