// What the e-orvalo client reports to the screen in front. Events come from the client's workers,
// never necessarily the main thread (the screens move to it themselves); every method is optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class EOrvaloManagerDelegate {
 public:
  virtual ~EOrvaloManagerDelegate() = default;
  // The registration's result code; none when no answer arrived.
  virtual void eOrvaloDidSignin(const std::optional<std::string>& resultCode) {}
  virtual void eOrvaloDidPurchaseHitory(const std::vector<int64_t>& purchaseIDList) {}
  // The listing ended without a list (no answer, or a refusal told first): it says nothing of
  // the period.
  virtual void eOrvaloPurchaseHistoryDidStop() {}
  virtual void eOrvaloDidDownloadRequest() {}
  virtual void downloadProgress(int64_t purchaseID, int64_t track, int64_t size, int64_t total, bool isAlbum) {}
  virtual void downloadDidCancel(int64_t purchaseID, int64_t track) {}
  virtual void downloadDidFinish(int64_t purchaseID, int64_t track, bool isAlbum) {}
  virtual void eOrvaloDownloadDidFinish(int64_t purchaseID, int64_t track) {}
  // The file of the track is already in the download folder: nothing was started (the screens
  // show "IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY").
  virtual void downloadAlreadyExists(int64_t purchaseID, int64_t track) {}
  virtual void eOrvaloResultError(const std::string& message) {}
  virtual void downloadAllCancel(int64_t purchaseID) {}
};
