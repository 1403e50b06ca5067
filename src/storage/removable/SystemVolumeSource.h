// The removable volumes of this machine: mounts the desktop made below /media/$USER or
// /run/media/$USER on a removable or USB block device, and every mount below the folder
// ORVALO_REMOVABLE_ROOT names (for tests, and for users who mount cards elsewhere). Card readers
// without a card are found in sysfs (a removable disk of size 0) while no volume is mounted.
// Changes are watched through the mount table's poll event (POLLPRI), so no udev is needed;
// udev's database is only read for labels and types that the device itself does not give.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "storage/removable/MountInfo.h"
#include "storage/removable/RemovableVolume.h"

class SystemVolumeSource final : public IRemovableVolumeSource {
 public:
  struct Options {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysBlock = "/sys/class/block";
    std::filesystem::path sysDevBlock = "/sys/dev/block";
    // udev's database: a volume's label and type where the device itself cannot be read.
    std::filesystem::path udevData = "/run/udev/data";
    std::string user;                       // the desktop's folders are per user
    std::filesystem::path removableRoot;    // empty: none
  };
  // The real system's paths, the user from the environment and ORVALO_REMOVABLE_ROOT.
  static Options systemOptions();

  explicit SystemVolumeSource(Options options = systemOptions());
  ~SystemVolumeSource() override;

  std::vector<RemovableVolume> scan() override;
  bool watch(std::function<void()> changed) override;
  void stopWatching() override;

  // Which mounts count as removable volumes; the rest of scan() is sysfs and labels.
  bool qualifies(const MountInfoEntry& entry) const;

 private:
  struct Disk {
    std::string name;  // "sdb"
    std::filesystem::path sysPath;
  };
  std::optional<Disk> diskOf(unsigned major, unsigned minor) const;
  std::vector<RemovableVolume> emptyReaders() const;
  std::optional<std::string> udevProperty(unsigned major, unsigned minor, const std::string& key) const;

  Options options_;
  std::mutex cacheMutex_;
  std::string cachedTable_;
  std::vector<RemovableVolume> cachedVolumes_;
  std::mutex watchMutex_;
  std::thread watcher_;
  int stopFd_ = -1;
};

// The file-system kind of a mount: 1 FAT32 ("vfat", FUSE "fusefat"), 2 exFAT, 0 any other.
// A FUSE mount of a block device ("fuseblk") is probed on its device with libblkid.
int64_t fileSystemOfMount(const std::string& fsType, const std::string& source);
// The volume label of a block device, when it has one.
std::optional<std::string> volumeLabelOf(const std::string& device);
