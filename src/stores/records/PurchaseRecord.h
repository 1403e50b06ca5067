// The state and progress rules shared by the purchase records of every store (PurchaseItem and
// EOrvaloPurchaseItem have the same fields and behaviour without deriving one from the other):
// one purchase, an album or a single track, with its tracks by track number.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Url.h"
#include "stores/records/PurchaseBaseItem.h"
#include "stores/records/PurchaseTrackItem.h"

class PurchaseRecord : public PurchaseBaseItem {
 public:
  using TrackTable = std::map<int64_t, std::shared_ptr<PurchaseTrackItem>>;

  PurchaseRecord() = default;
  PurchaseRecord(std::string title, std::string artistName, int64_t mediaType, int64_t bitPerSample,
                 int64_t samplingRate, std::string imageUrl, std::optional<platform::Url> downloadURL);

  int64_t purchaseID() const { return purchaseID_; }
  void setPurchaseID(int64_t v) { purchaseID_ = v; }
  const std::string& title() const override { return title_; }
  void setTitle(std::string v) override { title_ = std::move(v); }
  const std::string& artistName() const override { return artistName_; }
  void setArtistName(std::string v) override { artistName_ = std::move(v); }
  const std::string& imageUrl() const override { return imageUrl_; }
  void setImageUrl(std::string v) override { imageUrl_ = std::move(v); }
  int64_t mediaType() const { return mediaType_; }
  void setMediaType(int64_t v) { mediaType_ = v; }
  int64_t bitPerSample() const { return bitPerSample_; }
  void setBitPerSample(int64_t v) { bitPerSample_ = v; }
  int64_t samplingRate() const { return samplingRate_; }
  void setSamplingRate(int64_t v) { samplingRate_ = v; }
  // The store's download-list id (mora only).
  int64_t downloadUrlID() const { return downloadUrlID_; }
  void setDownloadUrlID(int64_t v) { downloadUrlID_ = v; }
  int64_t downloadStatus() const { return downloadStatus_; }
  void setDownloadStatus(int64_t v) { downloadStatus_ = v; }
  int64_t trackCount() const { return trackCount_; }
  void setTrackCount(int64_t v) { trackCount_ = v; }
  TrackTable& trackDownloadProgressInfo() { return trackDownloadProgressInfo_; }
  const TrackTable& trackDownloadProgressInfo() const { return trackDownloadProgressInfo_; }
  void setTrackDownloadProgressInfo(TrackTable table) {
    std::lock_guard lock(*tracksMutex_);
    trackDownloadProgressInfo_ = std::move(table);
  }
  // The store clients fill the table on their threads while a screen reads it: entries are set,
  // and the screens copy the table, under the record's own lock.
  void setTrack(int64_t trackNo, std::shared_ptr<PurchaseTrackItem> item) {
    std::lock_guard lock(*tracksMutex_);
    trackDownloadProgressInfo_[trackNo] = std::move(item);
  }
  TrackTable tracksCopy() const {
    std::lock_guard lock(*tracksMutex_);
    return trackDownloadProgressInfo_;
  }
  const std::optional<platform::Url>& downloadURL() const { return downloadURL_; }
  void setDownloadURL(std::optional<platform::Url> v) { downloadURL_ = std::move(v); }

  // The track's record, or null.
  std::shared_ptr<PurchaseTrackItem> track(int64_t trackNo) const;
  // Records both counts and marks the track downloading; a track without a record is ignored.
  void setTrackDownloadProgressValue(int64_t trackNo, int64_t size, int64_t total);
  void setTrackDownloadCompleted(int64_t trackNo);
  void setTrackNotDownloadCompleted(int64_t trackNo);
  // Percent of one track: 0 while nothing is known (no record, or no total yet).
  double downloadProgressValueTrackNo(int64_t trackNo) const;
  // The mean percent over the track numbers 1 to the number of entries; 0 without entries.
  double downloadProgressAllTrackValue() const;

 private:
  int64_t purchaseID_ = 0;
  std::string title_;
  std::string artistName_;
  int64_t mediaType_ = 0;
  int64_t bitPerSample_ = 0;
  int64_t samplingRate_ = 0;
  std::string imageUrl_;
  int64_t downloadUrlID_ = 0;
  int64_t downloadStatus_ = kPurchaseDownloadStatusIdle;
  int64_t trackCount_ = 0;
  TrackTable trackDownloadProgressInfo_;
  std::shared_ptr<std::mutex> tracksMutex_ = std::make_shared<std::mutex>();
  std::optional<platform::Url> downloadURL_;
};
