// A real removable volume for tests: a FAT32 image mounted through FUSE (fusefat) or an exFAT
// image on a loop device mounted through exfat-fuse, at a folder the test names (below its
// removable root). The destructor always unmounts, ends the file-system daemon and detaches the
// loop device, also after a failed assertion. Machines without root, /dev/fuse or the tools
// get a reason to skip with instead.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

class RemovableImage {
 public:
  enum class Kind { Fat32, Exfat };

  // Empty when this machine can make and mount the kind, else why not.
  static std::string unavailableReason(Kind kind);

  RemovableImage(Kind kind, std::filesystem::path image, std::filesystem::path mountPoint, uint64_t bytes = 128u << 20);
  ~RemovableImage();
  RemovableImage(const RemovableImage&) = delete;
  RemovableImage& operator=(const RemovableImage&) = delete;

  // Makes the file system (first time only) and mounts it; empty on success, else what failed.
  // A write-protected card mounts read-only.
  std::string mount(bool readOnly = false);
  // Unmounts and waits for the daemon to end (and the loop device to go); false when it had to
  // be forced.
  bool unmount();
  // Detaches the mount at once while files stay open, as a desktop's forced eject does; the
  // file system ends once its last file is closed. Then waits for that end.
  void detachLazily();
  // Waits for the daemon to end after a lazy detach.
  bool waitForDaemon();

  bool isMounted() const;
  // The file-system daemon's process (a test stops it to make a share that does not answer).
  pid_t daemon() const { return daemon_; }
  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  const std::filesystem::path& image() const { return image_; }

 private:
  Kind kind_;
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  uint64_t bytes_;
  bool formatted_ = false;
  std::string loop_;
  pid_t daemon_ = -1;
};
