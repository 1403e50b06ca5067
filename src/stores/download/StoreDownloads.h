// The download bookkeeping every store client shares: the library folder (default the Documents
// folder), the table of transfers keyed "PURCHASE_TRACK" (one transfer per track at a time), what
// a finished transfer means and removal of a downloaded file.
//
// A store's transfers take turns: at most kMaxRunning run at once, the others wait in the order
// they were added, and all of them report on one serial queue of the store. A whole purchase
// history asked for at once so costs a few sockets, files and one thread, not some of each per
// track.
//
// A finished file goes where the import location says: onto the external or the Wi-Fi storage
// (the store's folder, a free name) when that storage is there, else into the library folder,
// whose library then takes it in. A file that cannot be put in its place is reported as failed
// and deleted: nothing partial stays anywhere. Nothing in the library folder is replaced: a file
// that took the track's name while it came stays, and the track is reported as already there. File names go through StoreFileNames, so none
// leaves the folder. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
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

namespace platform {
class DispatchQueue;
}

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

  static constexpr size_t kMaxRunning = 3;

  explicit StoreDownloads(StoreFolder store) : store_(store) {}
  ~StoreDownloads();
  StoreDownloads(const StoreDownloads&) = delete;
  StoreDownloads& operator=(const StoreDownloads&) = delete;

  static std::string downloadKey(int64_t purchaseID, int64_t track);

  void setFolder(std::filesystem::path folder);
  std::optional<std::filesystem::path> folder() const;
  // The application's ports unless others were given.
  void setPorts(std::shared_ptr<StoreImportPorts> ports);
  std::shared_ptr<StoreImportPorts> ports() const;
  // In the library folder, else in the store's folder of the external storage.
  bool existsDownloadedFile(const std::string& fileName) const;
  bool existsInFolder(const std::string& fileName) const;

  // The store's queue for its transfers' reports (DownloadHttpManager::create).
  std::shared_ptr<platform::DispatchQueue> queue();
  // Registers the track's transfer, its blocks already set: `start` starts it now when a turn is
  // free, else when an earlier transfer is removed. false (and nothing changes) when the track
  // already has one.
  bool add(const std::string& key, std::shared_ptr<DownloadHttpManager> manager, std::function<void()> start);
  // The track's transfer ended (its completion block ran): its turn goes to the next waiting one.
  void remove(const std::string& key);
  // Running or waiting for its turn.
  bool isRunning(const std::string& key) const;
  // Cancels the track's transfer, running or waiting; its completion block then runs as for any
  // cancel.
  void cancel(const std::string& key);
  // Every transfer, running or waiting (to cancel them all).
  std::vector<std::shared_ptr<DownloadHttpManager>> running() const;
  // How many hold a turn now.
  size_t runningCount() const;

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
  struct Entry {
    std::shared_ptr<DownloadHttpManager> manager;
    bool hasTurn = false;
  };
  struct Waiting {
    std::string key;
    std::function<void()> start;
  };
  // Gives free turns to waiting transfers and starts them, outside the lock.
  void startWaiting();

  std::shared_ptr<platform::DispatchQueue> queue_;
  std::map<std::string, Entry> downloadManagerData_;
  std::deque<Waiting> waiting_;
  size_t turnsTaken_ = 0;
};
