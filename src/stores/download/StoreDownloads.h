// The download bookkeeping every store client shares: where purchased files go (default the
// Documents folder), the table of running transfers keyed "PURCHASE_TRACK" (one transfer per
// track at a time), what a finished transfer means (its file moved into the folder, or the
// message to show: a full disk, a failure, nothing for a cancel), and removal of a downloaded
// file. File names go through StoreFileNames, so none leaves the folder. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"

class DownloadHttpManager;

class StoreDownloads {
 public:
  // How a transfer ended for its track.
  struct Outcome {
    bool stored = false;                    // the file is in the folder under its name
    std::optional<std::string> messageKey;  // why not, to show; none for a cancel
  };

  static std::string downloadKey(int64_t purchaseID, int64_t track);

  void setFolder(std::filesystem::path folder);
  std::optional<std::filesystem::path> folder() const;
  bool existsDownloadedFile(const std::string& fileName) const;

  // Registers the track's transfer; false (and nothing changes) when one already runs.
  bool add(const std::string& key, std::shared_ptr<DownloadHttpManager> manager);
  void remove(const std::string& key);
  bool isRunning(const std::string& key) const;
  // Cancels the track's transfer, when one runs.
  void cancel(const std::string& key);
  // Every running transfer (to cancel them all).
  std::vector<std::shared_ptr<DownloadHttpManager>> running() const;

  // Moves a delivered file into the folder as `fileName`, or says why the transfer failed.
  Outcome store(const std::optional<std::filesystem::path>& file, const std::optional<platform::Error>& error,
                const std::string& fileName) const;
  // Removes a downloaded file; false when there was none to remove.
  bool removeDownloadedFile(const std::string& fileName) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  std::map<std::string, std::shared_ptr<DownloadHttpManager>> downloadManagerData_;
};
