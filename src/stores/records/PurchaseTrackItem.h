// One downloadable file of a store purchase: what names, fetches and shows it, and how far its
// download has come. Built by the store clients from the stores' answers; not archived.
#pragma once

#include <cstdint>
#include <string>

// Download state of a purchase and of each of its tracks.
enum PurchaseDownloadStatus : int64_t {
  kPurchaseDownloadStatusIdle = 0,
  kPurchaseDownloadStatusWaiting = 1,
  kPurchaseDownloadStatusDownloading = 2,
  kPurchaseDownloadStatusDownloaded = 3,
};

class PurchaseTrackItem {
 public:
  bool downloadComplete() const { return downloadComplete_; }
  void setDownloadComplete(bool v) { downloadComplete_ = v; }
  int64_t trackNo() const { return trackNo_; }
  void setTrackNo(int64_t v) { trackNo_ = v; }
  const std::string& title() const { return title_; }
  void setTitle(std::string v) { title_ = std::move(v); }
  const std::string& artistName() const { return artistName_; }
  void setArtistName(std::string v) { artistName_ = std::move(v); }
  // The shared OvAudioFormatType code (0 unknown ... 6 DSD).
  int64_t mediaType() const { return mediaType_; }
  void setMediaType(int64_t v) { mediaType_ = v; }
  int64_t bitPerSample() const { return bitPerSample_; }
  void setBitPerSample(int64_t v) { bitPerSample_ = v; }
  int64_t samplingRate() const { return samplingRate_; }
  void setSamplingRate(int64_t v) { samplingRate_ = v; }
  // The store's download address (absolute URL text).
  const std::string& fileUrl() const { return fileUrl_; }
  void setFileUrl(std::string v) { fileUrl_ = std::move(v); }
  // The local file name.
  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string v) { fileName_ = std::move(v); }
  double downloadedSize() const { return downloadedSize_; }
  void setDownloadedSize(double v) { downloadedSize_ = v; }
  double totalSize() const { return totalSize_; }
  void setTotalSize(double v) { totalSize_ = v; }
  int64_t downloadStatus() const { return downloadStatus_; }
  void setDownloadStatus(int64_t v) { downloadStatus_ = v; }

 private:
  bool downloadComplete_ = false;
  int64_t trackNo_ = 0;
  std::string title_;
  std::string artistName_;
  int64_t mediaType_ = 0;
  int64_t bitPerSample_ = 0;
  int64_t samplingRate_ = 0;
  std::string fileUrl_;
  std::string fileName_;
  double downloadedSize_ = 0;
  double totalSize_ = 0;
  int64_t downloadStatus_ = kPurchaseDownloadStatusIdle;
};
