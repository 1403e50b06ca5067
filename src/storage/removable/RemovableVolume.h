// A removable volume as the external storage sees it: where it is mounted and what file system
// it holds, or (mountPoint empty, no media) a card reader that is plugged in without a card.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RemovableVolume {
  // Names the device across mounts and media changes: the disk ("sdb") when the volume sits on
  // a block device, else "mount:" and the mount point.
  std::string key;
  std::string mountPoint;
  std::string fsType;  // as mounted: "vfat", "exfat", "fuse.fusefat", "fuseblk", ...
  std::string source;  // the device or FUSE source of the mount
  int64_t fileSystem = 0;  // 1 FAT32, 2 exFAT, 0 anything else
  std::string name;  // the volume label, else the device model, else the mount folder's name
  std::optional<std::string> revision;  // the device's firmware revision, when sysfs has one
  bool removableMedia = false;  // the device takes a card that can be taken out
  bool mediaPresent = true;
  unsigned major = 0;  // the mount's device number, as stat() reports it for the mount root
  unsigned minor = 0;

  friend bool operator==(const RemovableVolume& a, const RemovableVolume& b) {
    return a.key == b.key && a.mountPoint == b.mountPoint && a.mediaPresent == b.mediaPresent;
  }
};

// Where the removable volumes come from: the system's mount table in the app, a list the test
// sets in tests.
class IRemovableVolumeSource {
 public:
  virtual ~IRemovableVolumeSource() = default;
  // The volumes and empty readers present now, in mount order (empty readers first).
  virtual std::vector<RemovableVolume> scan() = 0;
  // Calls `changed` (on any thread) whenever the set may have changed, until stopWatching.
  // False when the source cannot be watched.
  virtual bool watch(std::function<void()> changed) = 0;
  virtual void stopWatching() = 0;
};
