/*
 * Tracks a store's track transfers and puts each finished file in its place. A client registers a
 * transfer with add(), which starts it when a turn is free, and must call remove() once it has
 * ended, or its turn is never passed on. The delivered file or error goes through store() or
 * storeTrack(), which pick a storage or the library folder and turn a failure into a message key.
 * One mutex guards the table, the waiting list and the settings, and it is released before start
 * blocks, cancels or file work run. Records have a separate mutex that the caller passes in.
 */
#include "stores/download/StoreDownloads.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/DispatchQueue.h"
#include "platform/Paths.h"
#include "platform/net/HttpWorker.h"
#include "stores/download/AppStoreImportPorts.h"
#include "stores/download/StoreFileNames.h"
#include "stores/net/DownloadHttpManager.h"
#include "stores/records/PurchaseRecord.h"

namespace {

constexpr const char* kFailedKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED";
constexpr const char* kNoSpaceKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED_STORAGE";
constexpr const char* kAlreadyKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY";

// A full disk says so; any other failure (a cut transfer, a stall, a store fault) only that the
// download failed.
const char* failureKey(const platform::Error& error) {
  // Both domain and code must match, because the same number can mean something else in another
  // domain.
  if (error.domain == kPosixErrorDomain && error.code == kPosixErrorNoSpace) return kNoSpaceKey;
  return kFailedKey;
}

}  // namespace

std::string StoreDownloads::downloadKey(int64_t purchaseID, int64_t track) {
  // The underscore keeps the two numbers apart: purchase 1 track 23 gives "1_23", purchase 12
  // track 3 gives "12_3".
  return std::to_string(purchaseID) + "_" + std::to_string(track);
}

void StoreDownloads::setFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

std::optional<std::filesystem::path> StoreDownloads::folder() const {
  {
    std::lock_guard lock(mutex_);
    // A folder that was set wins over the default, which is looked up afresh on each call and so
    // is never stored in folder_.
    if (folder_) return folder_;
  }
  return platform::Paths::documents();
}

void StoreDownloads::setPorts(std::shared_ptr<StoreImportPorts> ports) {
  std::lock_guard lock(mutex_);
  ports_ = std::move(ports);
}

std::shared_ptr<StoreImportPorts> StoreDownloads::ports() const {
  std::lock_guard lock(mutex_);
  // Made on first use, even from const methods, which is why the member is mutable. Callers get a
  // shared pointer, so ports replaced by setPorts() live on until a call still using them is done.
  if (!ports_) ports_ = std::make_shared<AppStoreImportPorts>();
  return ports_;
}

bool StoreDownloads::existsInFolder(const std::string& fileName) const {
  const auto where = folder();
  const auto path = where ? StoreFileNames::pathInside(*where, fileName) : std::nullopt;
  // With an error code, a folder that cannot be read counts as "not there" instead of throwing.
  std::error_code ignored;
  return path && std::filesystem::exists(*path, ignored);
}

bool StoreDownloads::existsDownloadedFile(const std::string& fileName) const {
  if (existsInFolder(fileName)) return true;
  const auto storage = ports();
  // The external storage is asked only about names that cleaning leaves unchanged: "a/b" would
  // become "a_b" and is turned down here, as pathInside() does for the library folder.
  return storage->isConnectedExternalStorage() && StoreFileNames::sanitizedComponent(fileName) == fileName &&
         storage->fileExistsOnExternalStorage(store_, fileName);
}

StoreDownloads::~StoreDownloads() = default;

std::shared_ptr<platform::DispatchQueue> StoreDownloads::queue() {
  std::lock_guard lock(mutex_);
  // Made on first use: a client that never downloads keeps no thread.
  if (!queue_) queue_ = std::make_shared<platform::DispatchQueue>("StoreDownloads");
  return queue_;
}

bool StoreDownloads::add(const std::string& key, std::shared_ptr<DownloadHttpManager> manager, std::function<void()> start) {
  {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry alone, so a second add() for the same key queues nothing
    // and its start is never called.
    if (!downloadManagerData_.emplace(key, Entry{std::move(manager), false}).second) return false;
    waiting_.push_back({key, std::move(start)});
  }
  startWaiting();
  return true;
}

void StoreDownloads::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    const auto it = downloadManagerData_.find(key);
    if (it == downloadManagerData_.end()) return;
    // Only an entry that was given a turn hands one back. Counting down for one still waiting
    // would let too many run, or wrap the unsigned count below zero.
    if (it->second.hasTurn) --turnsTaken_;
    downloadManagerData_.erase(it);
    // A transfer cancelled while it waited ends without its turn.
    std::erase_if(waiting_, [&](const Waiting& w) { return w.key == key; });
  }
  startWaiting();
}

void StoreDownloads::startWaiting() {
  std::vector<std::function<void()>> starts;
  {
    std::lock_guard lock(mutex_);
    // With kMaxRunning at 3, a fourth add() finds turnsTaken_ at 3 and stays queued; the next
    // remove() of a running transfer brings it to 2, and this loop then starts the fourth.
    while (turnsTaken_ < kMaxRunning && !waiting_.empty()) {
      Waiting next = std::move(waiting_.front());
      waiting_.pop_front();
      // at() finds the entry because add() and remove() change the table and the waiting list
      // under the same lock.
      downloadManagerData_.at(next.key).hasTurn = true;
      ++turnsTaken_;
      starts.push_back(std::move(next.start));
    }
  }
  // Run after the lock is released: a start that ends at once may call remove(), which takes the
  // same non-recursive mutex.
  for (auto& start : starts) start();
}

size_t StoreDownloads::runningCount() const {
  std::lock_guard lock(mutex_);
  return turnsTaken_;
}

bool StoreDownloads::isRunning(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return downloadManagerData_.count(key) > 0;
}

void StoreDownloads::cancel(const std::string& key) {
  // This reference keeps the manager alive if its entry is removed during the cancel. The turn is
  // given back by remove(), not here.
  std::shared_ptr<DownloadHttpManager> manager;
  {
    std::lock_guard lock(mutex_);
    auto it = downloadManagerData_.find(key);
    if (it != downloadManagerData_.end()) manager = it->second.manager;
  }
  // Outside the lock: the completion block may run at once and remove its entry. A waiting
  // transfer's cancel ends it unstarted; its later start, if any, does nothing.
  if (manager) manager->cancel();
}

std::vector<std::shared_ptr<DownloadHttpManager>> StoreDownloads::running() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<DownloadHttpManager>> managers;
  for (const auto& [key, entry] : downloadManagerData_) managers.push_back(entry.manager);
  return managers;
}

StoreDownloads::Outcome StoreDownloads::store(const std::optional<std::filesystem::path>& file,
                                              const std::optional<platform::Error>& error,
                                              const std::string& fileName) const {
  Outcome outcome;
  if (error) {
    // A cancel returns with no message and stored false, so there is nothing to show.
    if (error->code != platform::kHttpErrorCancelled) outcome.messageKey = failureKey(*error);
    return outcome;
  }
  if (!file) return outcome;
  const auto where = folder();
  const auto target = where ? StoreFileNames::pathInside(*where, fileName) : std::nullopt;
  if (!target) {
    outcome.messageKey = kFailedKey;
    return outcome;
  }
  const auto storage = ports();
  // The chosen location counts only while its storage is there: with kStoreImportExternal chosen
  // but nothing connected, the file falls through to the library folder.
  if (storage->isConnectedExternalStorage() && storage->importStorageLocation() == kStoreImportExternal)
    return storeOnStorage(*file, fileName, kStoreImportExternal);
  if (storage->isDiscoveredWirelessStorage() && storage->importStorageLocation() == kStoreImportWireless)
    return storeOnStorage(*file, fileName, kStoreImportWireless);
  int errorNumber = 0;
  // A file that took the name while the track came is the user's: it stays, and the new one goes.
  if (!StoreFileNames::moveFile(*file, *target, &errorNumber)) {
    outcome.messageKey = errorNumber == ENOSPC ? kNoSpaceKey : errorNumber == EEXIST ? kAlreadyKey : kFailedKey;
    return outcome;
  }
  // The library is told only after the move succeeded, so it finds the whole file under its final
  // name.
  storage->libraryDidAddFiles({target->string()});
  outcome.stored = true;
  outcome.intoLibrary = true;
  return outcome;
}

// The storage names its copy after the file, so the file first takes its own name in a private
// folder; whatever happens, that folder goes afterwards. A refused move is a failure: no file is
// left behind in the temporary folder, and the storage removes what it had received.
StoreDownloads::Outcome StoreDownloads::storeOnStorage(const std::filesystem::path& file, const std::string& fileName,
                                                       int64_t storageType) const {
  Outcome outcome;
  // Failure is assumed from the start, so each early exit reports it; only a completed move clears
  // the message.
  outcome.messageKey = kFailedKey;
  std::error_code ec;
  const std::filesystem::path base = platform::Paths::temporary();
  std::filesystem::create_directories(base, ec);
  std::string pattern = (base / "store-import-XXXXXX").string();
  // mkdtemp writes the unique name over the X characters in place, hence the modifiable string.
  if (!::mkdtemp(pattern.data())) return outcome;
  const std::filesystem::path staging = pattern;
  const auto named = StoreFileNames::pathInside(staging, fileName);
  // The order matters: the storage is called only once the file bears its own name. intoLibrary
  // stays false, so storeTrack() does not mark the track done.
  if (named && StoreFileNames::moveFile(file, *named) && ports()->moveToStorage(store_, *named, storageType)) {
    outcome.stored = true;
    outcome.messageKey.reset();
  }
  std::filesystem::remove_all(staging, ec);
  return outcome;
}

StoreDownloads::Removal StoreDownloads::removeDownloadedFile(const std::string& fileName) const {
  Removal removal;
  const auto where = folder();
  const auto path = where ? StoreFileNames::pathInside(*where, fileName) : std::nullopt;
  std::error_code error;
  // remove() also answers false when no such file exists, so the library hears only of files
  // really deleted.
  if (!path || !std::filesystem::remove(*path, error)) return removal;
  removal.removed = true;
  const auto storage = ports();
  storage->libraryDidRemoveFile(path->string());
  removal.copyRemains = storage->isConnectedExternalStorage() && storage->fileExistsOnExternalStorage(store_, fileName);
  return removal;
}

bool StoreDownloads::removeDownloadedTrack(const std::string& fileName, PurchaseRecord* record, int64_t trackNo,
                                           std::mutex& recordsMutex) const {
  // The file work comes before the records lock, which is held just for the marks.
  const Removal removal = removeDownloadedFile(fileName);
  if (!removal.removed) return false;
  // The mark says the track's file is there: it stays only while a storage copy does.
  if (record && !removal.copyRemains) {
    std::lock_guard lock(recordsMutex);
    record->setTrackNotDownloadCompleted(trackNo);
    record->setDownloadStatus(kPurchaseDownloadStatusIdle);
  }
  return true;
}

std::optional<StoreDownloads::TrackFile> StoreDownloads::trackFile(const PurchaseRecord* record, int64_t trackNo,
                                                                   std::mutex& recordsMutex) {
  if (!record) return std::nullopt;
  std::lock_guard lock(recordsMutex);
  const auto item = record->track(trackNo);
  if (!item) return std::nullopt;
  // TrackFile owns its strings, so the caller can use them after the lock is released.
  return TrackFile{item->fileName(), item->fileUrl()};
}

StoreDownloads::Outcome StoreDownloads::storeTrack(const std::optional<std::filesystem::path>& file,
                                                   const std::optional<platform::Error>& error,
                                                   const std::string& fileName, PurchaseRecord* record, int64_t trackNo,
                                                   std::mutex& recordsMutex) const {
  // Runs without the records lock, since the move may have to copy a whole file between file
  // systems.
  const Outcome outcome = store(file, error, fileName);
  if (outcome.intoLibrary && record) {
    std::lock_guard lock(recordsMutex);
    record->setTrackDownloadCompleted(trackNo);
  }
  return outcome;
}
