// The download bookkeeping every store client shares: the library folder (default the Documents
// folder), the table of running transfers keyed "PURCHASE_TRACK" (one transfer per track at a
// time), what a finished transfer means and removal of a downloaded file.
//
// A finished file goes where the import location says: onto the external or the Wi-Fi storage
// (the store's folder, a free name) when that storage is there, else into the library folder,
// whose library then takes it in. A file that cannot be put in its place is reported as failed
// and deleted: nothing partial stays anywhere. File names go through StoreFileNames, so none
// leaves the folder. Thread-safe.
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
#include "stores/download/StoreImportPorts.h"

class DownloadHttpManager;
class PurchaseRecord;

class StoreDownloads {
 public:
  // How a transfer ended for its track.
  struct Outcome {
    bool stored = false;                    // the file is in its place (library or storage)
    bool intoLibrary = false;               // that place is the library: the track is marked done
    std::optional<std::string> messageKey;  // why not, to show; none for a cancel
  };
  // Where a record's track comes from and the name it is stored under.
  struct TrackFile {
    std::string fileName;
    std::string url;
  };
  // What removing a downloaded file did.
  struct Removal {
    bool removed = false;      // the library folder's file is gone (and its song)
    bool copyRemains = false;  // a copy stays on the external storage
  };

  explicit StoreDownloads(StoreFolder store) : store_(store) {}

  static std::string downloadKey(int64_t purchaseID, int64_t track);

  void setFolder(std::filesystem::path folder);
  std::optional<std::filesystem::path> folder() const;
  // The application's ports unless others were given.
  void setPorts(std::shared_ptr<StoreImportPorts> ports);
  std::shared_ptr<StoreImportPorts> ports() const;
  // In the library folder, else in the store's folder of the external storage.
  bool existsDownloadedFile(const std::string& fileName) const;
  bool existsInFolder(const std::string& fileName) const;

  // Registers the track's transfer; false (and nothing changes) when one already runs.
  bool add(const std::string& key, std::shared_ptr<DownloadHttpManager> manager);
  void remove(const std::string& key);
  bool isRunning(const std::string& key) const;
  // Cancels the track's transfer, when one runs.
  void cancel(const std::string& key);
  // Every running transfer (to cancel them all).
  std::vector<std::shared_ptr<DownloadHttpManager>> running() const;

  // Puts a delivered file in its place as `fileName`, or says why the transfer failed.
  Outcome store(const std::optional<std::filesystem::path>& file, const std::optional<platform::Error>& error,
                const std::string& fileName) const;
  // Removes the library folder's file and its song; storage copies are left alone.
  Removal removeDownloadedFile(const std::string& fileName) const;
  // The track's file name and address, read under the lock its client keeps the records with;
  // nothing without the record or the track.
  static std::optional<TrackFile> trackFile(const PurchaseRecord* record, int64_t trackNo, std::mutex& recordsMutex);
  // store() of a record's track: a file that went into the library marks the track done, under
  // the records lock.
  Outcome storeTrack(const std::optional<std::filesystem::path>& file, const std::optional<platform::Error>& error,
                     const std::string& fileName, PurchaseRecord* record, int64_t trackNo,
                     std::mutex& recordsMutex) const;
  // removeDownloadedFile() of a record's track: unless a storage copy remains, the record (when
  // there is one) forgets that the track is done, under the lock its client keeps the records with.
  bool removeDownloadedTrack(const std::string& fileName, PurchaseRecord* record, int64_t trackNo,
                             std::mutex& recordsMutex) const;

 private:
  Outcome storeOnStorage(const std::filesystem::path& file, const std::string& fileName, int64_t storageType) const;

  const StoreFolder store_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  mutable std::shared_ptr<StoreImportPorts> ports_;
  std::map<std::string, std::shared_ptr<DownloadHttpManager>> downloadManagerData_;
};
