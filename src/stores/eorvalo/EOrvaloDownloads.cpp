// The e-orvalo client's track downloads: one transfer per track, the file into the library or
// onto a storage (StoreDownloads), the events by the table the purchase ID selects.
#include <vector>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/net/DownloadHttpManager.h"

// IDs below 1 are list entries and are looked up in purchasedData_; IDs from 1 up are album-screen
// tracks and are looked up in purchasedAlbumData_. An unknown ID gives null. The returned pointer
// keeps the record alive once the lock is gone, even if a new listing clears the table meanwhile,
// but its tracks are still read and written under mutex_.
std::shared_ptr<EOrvaloPurchaseItem> EOrvaloManager::recordForID(int64_t purchaseID) const {
  std::lock_guard lock(mutex_);
  const auto& table = purchaseID < 1 ? purchasedData_ : purchasedAlbumData_;
  const auto it = table.find(purchaseID);
  return it == table.end() ? nullptr : it->second;
}

bool EOrvaloManager::isAlreadyDownloadingWithPurchaseID(int64_t purchaseID, int64_t track) const {
  return downloads_.isRunning(StoreDownloads::downloadKey(purchaseID, track));
}

void EOrvaloManager::eOrvaloDownloadRequest(int64_t purchaseID, bool now) {
  if (now) eOrvaloDownloadPurchaseID(purchaseID);
}

// The waiting tracks are gathered under mutex_ and started after its release, because downloadItem
// goes on to StoreDownloads::trackFile, which is handed the same mutex.
void EOrvaloManager::eOrvaloDownloadPurchaseID(int64_t purchaseID) {
  std::shared_ptr<EOrvaloPurchaseItem> record;
  std::vector<int64_t> waiting;
  {
    std::lock_guard lock(mutex_);
    const auto it = purchasedData_.find(purchaseID);
    if (it == purchasedData_.end()) return;
    record = it->second;
    const auto count = int64_t(record->trackDownloadProgressInfo().size());
    // Counts from 1 to the size of the progress table, so a list entry's tracks are expected under
    // 1, 2, 3 without gaps.
    for (int64_t n = 1; n <= count; ++n)
      if (auto item = record->track(n); item && !item->downloadComplete() && item->downloadStatus() == kPurchaseDownloadStatusWaiting)
        waiting.push_back(n);
  }
  for (const int64_t track : waiting) downloadItem(record, purchaseID, track);
}

void EOrvaloManager::eOrvaloDownloadAlbumPurchaseID(int64_t purchaseID) {
  std::shared_ptr<EOrvaloPurchaseItem> record;
  std::vector<int64_t> waiting;
  {
    std::lock_guard lock(mutex_);
    const auto it = purchasedAlbumData_.find(purchaseID);
    if (it == purchasedAlbumData_.end()) return;
    record = it->second;
    // Takes the numbers from the table's own keys instead of counting: addPurchaseList files an
    // album track under its place in the album, so the record of track 3 holds one entry, and
    // counting from 1 to 1 would miss it.
    for (const auto& [number, item] : record->trackDownloadProgressInfo())
      if (item && !item->downloadComplete() && item->downloadStatus() == kPurchaseDownloadStatusWaiting)
        waiting.push_back(number);
  }
  for (const int64_t track : waiting) downloadItem(record, purchaseID, track);
}

// The album screen's tracks (IDs of 1 and above) live in the album table: a single track of it
// starts from there, as its progress and completion are written there.
void EOrvaloManager::eOrvaloDownloadTrackNo(int64_t purchaseID, int64_t track) {
  if (auto record = recordForID(purchaseID)) downloadItem(record, purchaseID, track);
}

void EOrvaloManager::downloadItem(const std::shared_ptr<EOrvaloPurchaseItem>& record, int64_t purchaseID, int64_t track) {
  if (!downloadFolder()) return;
  const auto source = StoreDownloads::trackFile(record.get(), track, mutex_);
  if (!source) return;
  const std::string& fileName = source->fileName;
  const std::string& url = source->url;
  // Only a file already in the library folder stops a download; a storage copy does not.
  if (downloads_.existsInFolder(fileName)) {
    tell([&](EOrvaloManagerDelegate& d) { d.downloadAlreadyExists(purchaseID, track); });
    return;
  }
  const std::string key = StoreDownloads::downloadKey(purchaseID, track);
  if (downloads_.isRunning(key)) return;
  auto manager = DownloadHttpManager::create(worker_, downloads_.queue());
  manager->setHandlerProgress([this, purchaseID, track](DownloadHttpManager&, int64_t written, int64_t expected) {
    if (expected == -1) expected = 0;
    // The record is looked up anew at each report, so a table cleared by a sign-out or a new
    // listing ends the progress quietly.
    auto record = recordForID(purchaseID);
    if (!record) return;
    {
      // The lock covers just the write, since tellProgress reads the downloading IDs through a
      // getter that takes mutex_ itself.
      std::lock_guard lock(mutex_);
      record->setTrackDownloadProgressValue(track, written, expected);
    }
    tellProgress(purchaseID, track, written, expected);
  });
  manager->setHandler([this, fileName, purchaseID, track](DownloadHttpManager&, const std::optional<std::filesystem::path>& file,
                                                           const std::optional<platform::Error>& error) {
    // The work ends after the file is stored and the events are told, so waitUntilIdle does not
    // return while this handler still uses the manager.
    downloadFinished(file, error, fileName, purchaseID, track);
    work_.end();
  });
  // Taken before the transfer is queued, so that the handler's end() has its begin() even if the
  // transfer finishes at once.
  if (!work_.begin()) return;  // quitting
  const bool added = downloads_.add(key, manager, [this, manager, url] {
    // A turn that comes after the quit's cancel ends the transfer unstarted.
    if (work_.stopped()) manager->cancel();
    else manager->startEOrvaloConnectionWithURL(url, StoreAccounts::eOrvaloToken().value_or(""));
  });
  // A transfer that was not added has no handler run to balance the begin() above.
  if (!added) work_.end();
}

void EOrvaloManager::tellProgress(int64_t purchaseID, int64_t track, int64_t written, int64_t expected) {
  if (purchaseID < 1) {
    tell([&](EOrvaloManagerDelegate& d) { d.downloadProgress(purchaseID, track, written, expected, false); });
    return;
  }
  // An album track's progress is told when no downloading IDs are set, or when the selected album
  // is among them. With 5 and 9 downloading, a selection of 9 hears it and a selection of 7 does
  // not.
  const std::vector<int64_t> downloading = DownloadingPurchaseIDList();
  if (downloading.empty()) {
    tell([&](EOrvaloManagerDelegate& d) { d.downloadProgress(purchaseID, track, written, expected, true); });
    return;
  }
  const int64_t selected = selectedAlbumPurchaseID();
  for (const int64_t id : downloading)
    if (id == selected) tell([&](EOrvaloManagerDelegate& d) { d.downloadProgress(purchaseID, track, written, expected, true); });
}

void EOrvaloManager::downloadFinished(const std::optional<std::filesystem::path>& file,
                                      const std::optional<platform::Error>& error, const std::string& fileName,
                                      int64_t purchaseID, int64_t track) {
  const StoreDownloads::Outcome outcome = downloads_.storeTrack(file, error, fileName, recordForID(purchaseID).get(), track, mutex_);
  if (outcome.stored) {
    if (purchaseID < 1) tell([&](EOrvaloManagerDelegate& d) { d.downloadDidFinish(purchaseID, track, false); });
    else tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloDownloadDidFinish(purchaseID, track); });
  } else {
    if (outcome.messageKey) {
      const std::string message = platform::localizedString(*outcome.messageKey);
      // The message waits for a turn of the main queue, by which time the manager may be gone or
      // stopped; the weak flag is checked before anything of this object is touched. The cancel
      // below does not wait for it.
      std::weak_ptr<std::atomic<bool>> alive = alive_;
      platform::MainQueue::async([this, alive, message] {
        const auto flag = alive.lock();
        if (flag && *flag) tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
      });
    }
    tell([&](EOrvaloManagerDelegate& d) { d.downloadDidCancel(purchaseID, track); });
  }
  // Removed after the events, so a delegate that asks isAlreadyDownloadingWithPurchaseID during
  // them still finds the transfer under its key.
  downloads_.remove(StoreDownloads::downloadKey(purchaseID, track));
}

void EOrvaloManager::eOrvaloDownloadCancel(int64_t purchaseID, int64_t track) {
  downloads_.cancel(StoreDownloads::downloadKey(purchaseID, track));
}

bool EOrvaloManager::eOrvaloDeleteDownloadFile(const PurchaseTrackItem& item, int64_t purchaseID, int64_t trackNo) {
  return downloads_.removeDownloadedTrack(item.fileName(), recordForID(purchaseID).get(), trackNo, mutex_);
}
