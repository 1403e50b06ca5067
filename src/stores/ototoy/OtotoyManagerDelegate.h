// What the OTOTOY client reports to the screen in front. Events come from the client's workers
// and download queues (the screens move to the main queue themselves); every method is optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class OtotoyManagerDelegate {
 public:
  virtual ~OtotoyManagerDelegate() = default;
  // The sign-in's "result" text; none when no answer arrived.
  virtual void ototoyDidSignin(const std::optional<std::string>& result) {}
  virtual void ototoyDidPurchaseHitory() {}
  // The track list was not answered or refused (its message told first): the listing ended
  // without telling what the period holds.
  virtual void ototoyPurchaseHistoryDidStop() {}
  virtual void ototoyListInAlbum() {}
  virtual void downloadProgress(int64_t purchaseID, int64_t track, int64_t size, int64_t total) {}
  virtual void downloadDidCancel(int64_t purchaseID, int64_t track) {}
  // reDownload: the store is still preparing the file; start the track again (its retries are
  // counted per track, at most OtotoyManager::kMaxRetries).
  virtual void downloadDidFinish(int64_t purchaseID, int64_t track, bool reDownload) {}
  // The file of the track is already in the download folder: nothing was started.
  virtual void downloadAlreadyExists(int64_t purchaseID, int64_t track) {}
  virtual void ototoyResultError(const std::string& message) {}
  virtual void downloadAllCancel(int64_t purchaseID) {}
};
