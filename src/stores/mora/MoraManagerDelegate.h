// What the mora client reports to the screen in front. Events come from the client's workers
// and download queues, never necessarily the main thread (the screens move to it themselves);
// every method is optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class MoraManagerDelegate {
 public:
  virtual ~MoraManagerDelegate() = default;
  // The sign-in's result code; none when no answer arrived.
  virtual void moraDidSignin(const std::optional<std::string>& resultCode) {}
  // The listing of the requested months ended.
  virtual void moraDidPurchaseHitory() {}
  // The listing stopped on a month the store did not answer (that month is read again by the next
  // listing): nothing more of it comes.
  virtual void moraPurchaseHistoryDidStop() {}
  virtual void moraDidRedownloadRequest(const nlohmann::json& response) {}
  virtual void moraDidGetDownloadList() {}
  virtual void moraDidDownloadComplete(const std::optional<std::string>& resultCode) {}
  virtual void downloadProgress(int64_t purchaseID, int64_t track, int64_t size, int64_t total) {}
  virtual void downloadDidCancel(int64_t purchaseID, int64_t track) {}
  virtual void downloadDidFinish(int64_t purchaseID, int64_t track) {}
  // The file of the track is already in the download folder: nothing was started (the screens
  // show "IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY").
  virtual void downloadAlreadyExists(int64_t purchaseID, int64_t track) {}
  virtual void moraResultError(const std::string& message) {}
  virtual void downloadAllCancel(int64_t purchaseID) {}
};
