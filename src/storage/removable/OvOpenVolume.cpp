/*
 * Ties a volume to the device number and root inode found when it was opened, and later compares a
 * fresh look at the mount point with that pair. openRoot() hands out a descriptor only while both
 * match; isStillMounted() makes the same comparison by path, without opening anything.
 */
#include "storage/removable/OvOpenVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::shared_ptr<OvOpenVolume> OvOpenVolume::open(const RemovableVolume& volume) {
  if (volume.mountPoint.empty()) return nullptr;
  UniqueFd root(::open(volume.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  if (!root || ::fstat(root.get(), &status) != 0) return nullptr;
  // The folder under the mount point, or a mount made since the scan, is not this volume.
  if (status.st_dev != makedev(volume.major, volume.minor)) return nullptr;
  return std::shared_ptr<OvOpenVolume>(new OvOpenVolume(volume, status.st_dev, status.st_ino));
}

UniqueFd OvOpenVolume::openRoot() const {
  UniqueFd root(::open(volume_.mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status {};
  // The check reads the opened descriptor, not the path, so what was compared is exactly what the
  // caller gets, even if the mount point changes right after.
  if (!root || ::fstat(root.get(), &status) != 0 || status.st_dev != dev_ || status.st_ino != ino_) return UniqueFd();
  return root;
}

bool OvOpenVolume::isStillMounted() const {
  struct stat status {};
  if (::stat(volume_.mountPoint.c_str(), &status) != 0) return false;
  return status.st_dev == dev_ && status.st_ino == ino_;
}
