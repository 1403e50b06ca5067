// A removable volume opened for file operations: the mount the table named, checked by its
// device and root inode. Each operation opens the root afresh and resolves its paths beneath
// it; no descriptor is kept between operations, so the desktop can still unmount the volume
// while the storage is open (an open file, as anywhere, holds it until closed).
#pragma once

#include <sys/types.h>

#include <memory>

#include "storage/removable/RemovableVolume.h"
#include "storage/removable/StoragePath.h"

class OvOpenVolume {
 public:
  // The volume when its mount point holds the mount the table named (its device number);
  // null otherwise.
  static std::shared_ptr<OvOpenVolume> open(const RemovableVolume& volume);

  const RemovableVolume& volume() const { return volume_; }
  // The mount root for one operation; empty once the volume is unmounted or another mount
  // covers it.
  UniqueFd openRoot() const;
  // Whether the mount point still leads to this volume's root.
  bool isStillMounted() const;

 private:
  OvOpenVolume(RemovableVolume volume, dev_t dev, ino_t ino) : volume_(std::move(volume)), dev_(dev), ino_(ino) {}

  RemovableVolume volume_;
  dev_t dev_;
  ino_t ino_;
};
