// The record of what this machine made on a Wi-Fi storage device under a staged name (a file
// being uploaded, an old file stepped aside): each device path is written down before the
// device is asked to make it and struck off once the device took it away. It lives in a file of
// the app's home, per device, so that what a connection cut mid-way, a kill or a quit leaves on
// the device is found again at its next connect, after a restart too. Each change reads and
// writes the file under a lock (a file beside it) that every process of the home takes, so no
// process writes back a record read before another's change.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class WirelessStagedFiles {
 public:
  static constexpr const char* kFileName = "WirelessStagedFiles.plist";

  // The record in the app's home as it is now (tests change the home between cases).
  static std::filesystem::path defaultFile();
  explicit WirelessStagedFiles(std::filesystem::path file = {}) : file_(std::move(file)) {}

  // Written through at once: false when the file could not be locked or written.
  bool remember(const std::string& device, const std::string& path);
  void forget(const std::string& device, const std::string& path);
  std::vector<std::string> pathsOf(const std::string& device) const;

 private:
  std::filesystem::path file() const { return file_.empty() ? defaultFile() : file_; }

  std::filesystem::path file_;
};
