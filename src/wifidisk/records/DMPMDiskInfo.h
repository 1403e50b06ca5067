// The disks of a Wi-Fi storage device as the kit hands them over: the storage command's answer
// and a storage-change event. Sizes stay in the device's unit, KiB.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "wifidisk/listing/FileList.h"
#include "wifidisk/records/KitRecordText.h"

struct DMPMDiskInfo {
  KitText name;
  KitText path;
  KitText dev;
  uint64_t total_size = 0;
  uint64_t free_size = 0;
  int is_format = 0;
  int type = 0;
  int rw_flag = 0;
  KitText fstype;
  KitText pid;
  KitText vid;
  KitText uuid;
  int auth = 0;
  KitText spath;
  int diskType = 0;

  // withFileSystem: only the storage command's answer carries the file system name.
  static DMPMDiskInfo from(const DiskNode& disk, bool withFileSystem);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};

struct DMPMDiskListInfo {
  int64_t diskDirState = 0;
  std::optional<std::vector<DMPMDiskInfo>> diskList;  // nullopt: the command failed

  static DMPMDiskListInfo from(const DiskList& disks, int64_t diskDirState, bool withFileSystem);

  std::string debugDescription() const;
  std::string description() const { return debugDescription(); }
};
