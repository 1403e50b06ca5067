/*
 * Builds the list of removable volumes from the mount table, sysfs, udev's data and libblkid, and
 * reports changes of the table to a callback. scan() keeps the entries that qualifies() accepts
 * and fills in each from the first source that answers; when there is no volume it lists the empty
 * card readers instead. watch() starts a thread that polls the table and runs the callback on it,
 * and stopWatching() wakes that thread through an eventfd and joins it. The scan cache and the
 * watcher have a mutex each, so neither side waits for the other.
 */
#include "storage/removable/SystemVolumeSource.h"

#include <blkid.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  return text.substr(start);
}

// A missing, unreadable or blank file yields nothing, so callers can compare the result with "1"
// or fall back to another source without checking for errors first.
std::optional<std::string> sysText(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::string text = trimmed(readAll(path));
  if (text.empty()) return std::nullopt;
  return text;
}

bool isBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  std::string prefix = folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // The closing slash makes the match stop at a whole name: "/media/u" takes in "/media/u/CARD"
  // but neither "/media/u2/CARD" nor "/media/u" itself.
  prefix += '/';
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// libblkid's superblock probe of a device: its TYPE and LABEL. Needs read access to the device.
struct Probe {
  std::string type;
  std::string label;
};

std::optional<Probe> probeDevice(const std::string& device) {
  // A source outside /dev, such as the name a FUSE program gives itself, is not a device to probe.
  if (device.rfind("/dev/", 0) != 0) return std::nullopt;
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
  std::optional<Probe> result;
  // Zero means one unambiguous result. Nothing found, conflicting signatures and read errors
  // return other values and leave the result empty.
  if (blkid_do_safeprobe(probe) == 0) {
    result.emplace();
    const char* value = nullptr;
    size_t length = 0;
    // The value points into memory owned by the probe, so it is copied into a string before the
    // probe is freed.
    if (blkid_probe_lookup_value(probe, "TYPE", &value, &length) == 0 && value) result->type = value;
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value) result->label = value;
  }
  blkid_free_probe(probe);
  return result;
}

int64_t fileSystemOfType(const std::string& type) {
  // Every FAT variant has the 4 GiB file limit, so FAT12/16 count with FAT32.
  if (type == "vfat" || type == "msdos" || type == "fat" || type == "fusefat") return 1;
  if (type == "exfat" || type == "exfat-fuse") return 2;
  return 0;
}

}  // namespace

int64_t fileSystemOfMount(const std::string& fsType, const std::string& source) {
  const std::string fusePrefix = "fuse.";
  // The part after the prefix names the driver: "fuse.exfat-fuse" becomes "exfat-fuse" and gives
  // 2. "fuseblk" has no such part, which is why its device has to be asked.
  if (fsType.rfind(fusePrefix, 0) == 0) return fileSystemOfType(fsType.substr(fusePrefix.size()));
  if (fsType == "fuseblk") {
    if (auto probe = probeDevice(source)) return fileSystemOfType(probe->type);
    return 0;
  }
  return fileSystemOfType(fsType);
}

std::optional<std::string> volumeLabelOf(const std::string& device) {
  auto probe = probeDevice(device);
  if (!probe || probe->label.empty()) return std::nullopt;
  return probe->label;
}

SystemVolumeSource::Options SystemVolumeSource::systemOptions() {
  Options options;
  // A variable set to nothing counts as unset. With neither of them, the user stays empty and
  // qualifies() accepts only mounts below removableRoot.
  if (const char* user = std::getenv("USER"); user && *user) options.user = user;
  else if (const char* name = std::getenv("LOGNAME"); name && *name) options.user = name;
  if (const char* root = std::getenv("ORVALO_REMOVABLE_ROOT"); root && *root) options.removableRoot = root;
  return options;
}

SystemVolumeSource::SystemVolumeSource(Options options) : options_(std::move(options)) {}

SystemVolumeSource::~SystemVolumeSource() { stopWatching(); }

std::optional<SystemVolumeSource::Disk> SystemVolumeSource::diskOf(unsigned major, unsigned minor) const {
  if (major == 0) return std::nullopt;  // FUSE and other devices without a block device
  std::error_code ec;
  const fs::path link = options_.sysDevBlock / (std::to_string(major) + ":" + std::to_string(minor));
  fs::path device = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  // For 8:17 the link leads to the folder of the partition sdb1, which holds a "partition" file;
  // its parent is the disk sdb, where "removable" and "device" are found.
  if (fs::exists(device / "partition", ec)) device = device.parent_path();
  return Disk{device.filename().string(), device};
}

std::optional<std::string> SystemVolumeSource::udevProperty(unsigned major, unsigned minor, const std::string& key) const {
  if (major == 0) return std::nullopt;
  // GCC 12 sees an overlapping copy in the inlined string concatenation that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  std::istringstream lines(readAll(options_.udevData / ("b" + std::to_string(major) + ":" + std::to_string(minor))));
#pragma GCC diagnostic pop
  // In the file "b8:17" the line "E:ID_FS_TYPE=vfat" answers the key ID_FS_TYPE with "vfat". A
  // property with an empty value is passed over as if absent.
  const std::string prefix = "E:" + key + "=";
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) return line.substr(prefix.size());
  return std::nullopt;
}

bool SystemVolumeSource::qualifies(const MountInfoEntry& entry) const {
  // Decided before any look at the device, so a FUSE mount without a block device counts here too;
  // below the desktop's folders such a mount is refused, as diskOf() finds nothing for it.
  if (isBelow(entry.mountPoint, options_.removableRoot.string())) return true;
  if (options_.user.empty()) return false;
  if (!isBelow(entry.mountPoint, "/media/" + options_.user) && !isBelow(entry.mountPoint, "/run/media/" + options_.user))
    return false;
  const auto disk = diskOf(entry.major, entry.minor);
  if (!disk) return false;
  if (sysText(disk->sysPath / "removable") == "1") return true;
  // USB hard disks commonly report "removable" as 0, so the bus is recognised from the resolved
  // sysfs path.
  return disk->sysPath.string().find("/usb") != std::string::npos;
}

std::vector<RemovableVolume> SystemVolumeSource::emptyReaders() const {
  std::vector<RemovableVolume> readers;
  std::error_code ec;
  // Given an error code, the iterator starts at its end when the folder cannot be opened, and the
  // result is then an empty list.
  for (const auto& entry : fs::directory_iterator(options_.sysBlock, ec)) {
    const fs::path path = entry.path();
    // Partitions are listed beside their disks here; only whole disks can be readers.
    if (fs::exists(path / "partition", ec)) continue;
    // An absent file compares unequal to both "1" and "0", so a device that lacks either one is
    // skipped.
    if (sysText(path / "removable") != "1" || sysText(path / "size") != "0") continue;
    RemovableVolume reader;
    reader.key = path.filename().string();
    reader.name = sysText(path / "device" / "model").value_or(reader.key);
    reader.revision = sysText(path / "device" / "rev");
    reader.removableMedia = true;
    reader.mediaPresent = false;
    readers.push_back(std::move(reader));
  }
  return readers;
}

std::vector<RemovableVolume> SystemVolumeSource::scan() {
  std::string table = readAll(options_.mountInfo);
  {
    // Every storage operation asks which volume is there; sysfs and the label probe are read
    // again only when the mount table changed.
    std::lock_guard lock(cacheMutex_);
    if (!cachedVolumes_.empty() && table == cachedTable_) return cachedVolumes_;
  }
  std::vector<RemovableVolume> volumes;
  for (const MountInfoEntry& entry : MountInfo::parse(table)) {
    if (!qualifies(entry)) continue;
    RemovableVolume volume;
    volume.mountPoint = entry.mountPoint;
    volume.fsType = entry.fsType;
    volume.source = entry.source;
    volume.major = entry.major;
    volume.minor = entry.minor;
    volume.fileSystem = fileSystemOfMount(entry.fsType, entry.source);
    // When the device could not be probed, for want of read access for example, udev's record of
    // the type is the second chance.
    if (volume.fileSystem == 0 && entry.fsType == "fuseblk")
      if (auto type = udevProperty(entry.major, entry.minor, "ID_FS_TYPE")) volume.fileSystem = fileSystemOfType(*type);
    const auto disk = diskOf(entry.major, entry.minor);
    // Two partitions of one disk get the same key, such as "sdb"; their mount points tell them
    // apart.
    volume.key = disk ? disk->name : "mount:" + entry.mountPoint;
    if (disk) {
      volume.removableMedia = sysText(disk->sysPath / "removable") == "1";
      volume.revision = sysText(disk->sysPath / "device" / "rev");
    }
    // A desktop user may not read the device; udev has its label then.
    if (auto label = volumeLabelOf(entry.source)) volume.name = *label;
    else if (auto known = udevProperty(entry.major, entry.minor, "ID_FS_LABEL")) volume.name = *known;
    else if (auto model = disk ? sysText(disk->sysPath / "device" / "model") : std::nullopt) volume.name = *model;
    else volume.name = fs::path(entry.mountPoint).filename().string();
    // A mount that replaced an earlier one of the same point stands once, at its later place.
    std::erase_if(volumes, [&](const RemovableVolume& v) { return v.mountPoint == volume.mountPoint; });
    volumes.push_back(std::move(volume));
  }
  // Not cached, because plugging in a reader without a card leaves the mount table as it was and a
  // stored answer would go stale.
  if (volumes.empty()) return emptyReaders();
  // Table and list are stored under one lock, so they always belong together. The work above ran
  // unlocked, and two threads that both missed the cache may each do it; the last to finish is
  // kept.
  std::lock_guard lock(cacheMutex_);
  cachedTable_ = std::move(table);
  cachedVolumes_ = volumes;
  return volumes;
}

bool SystemVolumeSource::watch(std::function<void()> changed) {
  std::lock_guard lock(watchMutex_);
  // A running watcher is kept and the new callback dropped, so replacing the callback takes a
  // stopWatching() first.
  if (watcher_.joinable()) return true;
  const int table = ::open(options_.mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (table < 0) return false;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (stopFd_ < 0) {
    ::close(table);
    return false;
  }
  // The thread takes over the table's descriptor and closes it on its way out. The eventfd stays
  // with the object until the thread is joined, so the number being polled cannot be closed and
  // reused meanwhile.
  watcher_ = std::thread([table, stop = stopFd_, changed = std::move(changed)] {
    char buffer[4096];
    // The table reports a change once it has been read to its end since the last one.
    const auto drain = [&] {
      ::lseek(table, 0, SEEK_SET);
      while (::read(table, buffer, sizeof buffer) > 0) {
      }
    };
    // The starting state is read without a call to `changed`, which reports later changes only.
    drain();
    for (;;) {
      pollfd fds[2] = {{table, POLLPRI, 0}, {stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Looked at first, so a change that arrives together with the stop request is no longer
      // reported.
      if (fds[1].revents) break;
      if (fds[0].revents & (POLLPRI | POLLERR)) {
        // Drained before the callback: a change made while `changed` is running then wakes the
        // next poll instead of being lost.
        drain();
        changed();
      }
    }
    ::close(table);
  });
  return true;
}

// Must not be called from inside `changed`, since that runs on the watcher thread and a thread
// cannot join itself. Without a watcher it does nothing, which lets the destructor call it
// unconditionally.
void SystemVolumeSource::stopWatching() {
  std::thread watcher;
  {
    std::lock_guard lock(watchMutex_);
    if (!watcher_.joinable()) return;
    const uint64_t one = 1;
    // Nothing reads the eventfd, so it stays signalled: a thread busy in `changed` still sees the
    // request at its next poll.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    // Moved out under the lock, so a second caller finds nothing to join and returns at once.
    watcher = std::move(watcher_);
  }
  watcher.join();
  std::lock_guard lock(watchMutex_);
  ::close(stopFd_);
  stopFd_ = -1;
}
