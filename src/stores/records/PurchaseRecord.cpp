/*
 * Looks up a purchase's tracks by number and works out download progress from their sizes. The
 * setters and the percentages reach a track through track(), which locks the table just for the
 * lookup.
 */
#include "stores/records/PurchaseRecord.h"

PurchaseRecord::PurchaseRecord(std::string title, std::string artistName, int64_t mediaType, int64_t bitPerSample,
                               int64_t samplingRate, std::string imageUrl, std::optional<platform::Url> downloadURL)
    : title_(std::move(title)),
      artistName_(std::move(artistName)),
      mediaType_(mediaType),
      bitPerSample_(bitPerSample),
      samplingRate_(samplingRate),
      imageUrl_(std::move(imageUrl)),
      downloadURL_(std::move(downloadURL)) {}

// Uses find rather than operator[], so asking for an unknown number adds no entry. The shared
// pointer keeps the record alive if the table is replaced meanwhile. The mutex is not recursive:
// don't call this while holding it.
std::shared_ptr<PurchaseTrackItem> PurchaseRecord::track(int64_t trackNo) const {
  std::lock_guard lock(*tracksMutex_);
  auto it = trackDownloadProgressInfo_.find(trackNo);
  return it == trackDownloadProgressInfo_.end() ? nullptr : it->second;
}

// The sizes are stored as doubles, so the percentage is not cut by integer division.
void PurchaseRecord::setTrackDownloadProgressValue(int64_t trackNo, int64_t size, int64_t total) {
  if (auto item = track(trackNo)) {
    item->setDownloadedSize(double(size));
    item->setTotalSize(double(total));
    item->setDownloadStatus(kPurchaseDownloadStatusDownloading);
  }
}

void PurchaseRecord::setTrackDownloadCompleted(int64_t trackNo) {
  if (auto item = track(trackNo)) item->setDownloadComplete(true);
}

void PurchaseRecord::setTrackNotDownloadCompleted(int64_t trackNo) {
  if (auto item = track(trackNo)) item->setDownloadComplete(false);
}

double PurchaseRecord::downloadProgressValueTrackNo(int64_t trackNo) const {
  const auto item = track(trackNo);
  // Before the first progress report the total is unknown: nothing done yet.
  if (!item || item->totalSize() <= 0) return 0;
  // The total is above 0 here, so 3 of 12 bytes give 0.25 * 100 = 25.
  return item->downloadedSize() / item->totalSize() * 100;
}

// Tracks 1 to 3 at 100, 50 and 0 percent give 150 / 3 = 50. Numbers must run from 1 without gaps:
// with entries 1 and 3, the loop asks for 1 and 2.
double PurchaseRecord::downloadProgressAllTrackValue() const {
  const auto count = int64_t(tracksCopy().size());
  if (count == 0) return 0;
  double sum = 0;
  for (int64_t n = 1; n <= count; ++n) sum += downloadProgressValueTrackNo(n);
  return sum / double(count);
}
