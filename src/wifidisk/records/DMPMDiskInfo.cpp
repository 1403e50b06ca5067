/*
 * Converts the core's disk nodes into the kit's disk records and describes them for logs. The list
 * form converts node by node and keeps the order, so the disk added last to a DiskList comes
 * first.
 */
#include "wifidisk/records/DMPMDiskInfo.h"

// Fields with no source in DiskNode, such as dev, pid, vid and uuid, keep their defaults. Without
// withFileSystem, fstype stays unset even if the node has a name for it.
DMPMDiskInfo DMPMDiskInfo::from(const DiskNode& disk, bool withFileSystem) {
  DMPMDiskInfo info;
  info.name = kitText(disk.name);
  info.path = kitText(disk.path);
  info.total_size = disk.total;
  info.free_size = disk.free;
  if (withFileSystem) info.fstype = kitText(disk.fileSystem);
  info.auth = disk.auth;
  info.diskType = disk.diskType;
  return info;
}

std::string DMPMDiskInfo::debugDescription() const {
  return KitDescription("DMPMDiskInfo", this)
      .add("name", name)
      .add("path", path)
      .add("dev", dev)
      .add("total_size", total_size)
      .add("free_size", free_size)
      .add("is_format", is_format)
      .add("type", type)
      .add("rw_flag", rw_flag)
      .add("fstype", fstype)
      .add("pid", pid)
      .add("vid", vid)
      .add("uuid", uuid)
      .add("auth", auth)
      .add("spath", spath)
      .add("diskType", diskType)
      .text();
}

DMPMDiskListInfo DMPMDiskListInfo::from(const DiskList& disks, int64_t diskDirState, bool withFileSystem) {
  DMPMDiskListInfo info;
  info.diskDirState = diskDirState;
  // Creates the list before filling it, so a device with no disks gives an empty list and not
  // nullopt, which stands for a failed command.
  info.diskList.emplace();
  for (const DiskNode& disk : disks) info.diskList->push_back(DMPMDiskInfo::from(disk, withFileSystem));
  return info;
}

std::string DMPMDiskListInfo::debugDescription() const {
  std::string disks = "(";
  if (diskList)
    for (const DMPMDiskInfo& disk : *diskList) disks.append("\n").append(disk.description()).append(",");
  disks += ")";
  // An empty list prints as "()", an absent one as a pair of quotes.
  return KitDescription("DMPMDiskListInfo", this).add("diskDirState", diskDirState).addRaw("diskList", diskList ? disks : "\"\"").text();
}
