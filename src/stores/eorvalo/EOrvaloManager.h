// The client of the e-orvalo store's downloader web service (SOAP 1.1, see EOrvaloSoap). The
// device is registered once with a device key from the store's web site; the store's token,
// kept in the secret store only, then rides on every call. The device check runs on a worker
// of its own and is the first step of every listing: a token the store rejects is forgotten and
// "EOrvaloSigninNotification" sends the user back to registration.
//
// Every action is a POST of one envelope to the service path on the store's host, with
// "Content-Type: text/xml; charset=utf-8", "SOAPAction" (the namespace and the action) and a
// Content-Length libcurl counts over the UTF-8 body; 20 s idle time-out, no cookies, no cache.
// The host and the namespace are settings (StoreSettings); unset, every action fails at once
// with "IDS_LBL_STORE_NOT_CONFIGURED". Results go to one EOrvaloManagerDelegate at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stores/download/WorkInFlight.h"
#include "platform/net/HttpWorker.h"
#include "stores/eorvalo/EOrvaloManagerDelegate.h"
#include "stores/eorvalo/EOrvaloSoap.h"
#include "stores/records/EOrvaloPurchaseItem.h"

class EOrvaloManager {
 public:
  static constexpr const char* kServicePath = "/dlws/brevant/4.0/DownloaderWebService.asmx";
  static constexpr std::chrono::milliseconds kRequestTimeout{20000};
  // Preference keys of what registration stores besides the token.
  static constexpr const char* kDeviceInfoKey = "dPrefKeyEOrvaloDeviceInfo";
  static constexpr const char* kUUIDInfoKey = "dPrefKeyEOrvaloUUIDInfo";

  // The outcome of one action: the answer read, or why there is none.
  struct Reply {
    std::optional<EOrvaloAnswer> answer;
    bool notConfigured = false;
  };

  static EOrvaloManager& sharedManager();
  EOrvaloManager();
  // Waits for the running workers.
  ~EOrvaloManager();
  EOrvaloManager(const EOrvaloManager&) = delete;
  EOrvaloManager& operator=(const EOrvaloManager&) = delete;

  void setHttpWorker(std::shared_ptr<platform::HttpWorker> worker);
  // What follows a device check the store answered "OK": the purchase listing, once it is
  // built. Without one the check ends there and clears `nowDownloading`.
  void setListing(std::function<void()> listing);

  EOrvaloManagerDelegate* delegate() const { return delegate_.load(); }
  void setDelegate(EOrvaloManagerDelegate* delegate) { delegate_.store(delegate); }

  // The tables the screens show; copies (the records themselves are shared).
  std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> purchasedData() const;
  void setPurchasedData(std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> data);
  std::vector<int64_t> purchaseIDList() const;
  void setPurchaseIDList(std::vector<int64_t> list);
  std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> purchasedAlbumData() const;
  void setPurchasedAlbumData(std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> data);
  std::vector<int64_t> purchaseAlbumIDList() const;
  void setPurchaseAlbumIDList(std::vector<int64_t> list);
  std::vector<int64_t> DownloadingPurchaseIDList() const;
  void setDownloadingPurchaseIDList(std::vector<int64_t> list);

  int64_t selectedAlbumPurchaseID() const { return selectedAlbumPurchaseID_.load(); }
  void setSelectedAlbumPurchaseID(int64_t id) { selectedAlbumPurchaseID_.store(id); }
  // A listing runs.
  bool nowDownloading() const { return nowDownloading_.load(); }
  void setNowDownloading(bool on) { nowDownloading_.store(on); }
  bool nowAlbumDownloading() const { return nowAlbumDownloading_.load(); }
  void setNowAlbumDownloading(bool on) { nowAlbumDownloading_.store(on); }
  bool processCancelFlag() const { return processCancelFlag_.load(); }
  void setProcessCancelFlag(bool on) { processCancelFlag_.store(on); }
  bool processStopFlag() const { return processStopFlag_.load(); }
  void setProcessStopFlag(bool on) { processStopFlag_.store(on); }

  // Registration: a stored token.
  bool isRegistered() const;
  // Registers the device with the key from the store's page, on a worker of its own.
  void eOrvaloSignin(const std::string& deviceKey);
  // Checks the stored token on a worker of its own; "OK" goes on to the listing.
  void getDeviceStatus();
  // Forgets the token and empties the tables.
  void eOrvaloSignout();
  // Reports the message of "CannotDownload".
  void eOrvaloDownloadLimitOver();
  // Waits until no worker of this client runs.
  void waitUntilIdle();

  // The actions themselves, each sent and read on the calling thread (never the main thread:
  // each may wait for the time-out). The stored token goes first where the action takes one.
  Reply regDevice(const std::string& accessKey, const std::string& deviceName, const std::string& serialNo);
  Reply requestDeviceStatus();
  Reply requestOrderList(const std::string& orderID);
  Reply requestGoodsList(const std::string& orderID);
  Reply requestItemList(const std::string& orderID, const std::string& goodsNo);
  Reply requestItemInfo(const std::string& orderID, const std::string& itemNo);
  Reply requestDlInfo(const std::string& orderID, const std::string& itemNo);
  Reply send(EOrvaloAction action, const std::vector<std::string>& values);

  // The localised message of a result code; none (no code at all) reads as a failed listing.
  static std::string errorMessageFromCode(const std::optional<std::string>& code);
  // The hardware model and the name the store is told for it; a model the table does not know
  // is sent as the system's generic name.
  static std::string getPlatform();
  static std::string covertPlatformCode(const std::string& model);
  // A fresh device serial number (a random version-4 UUID, upper case).
  static std::string newDeviceSerialNo();

 private:
  void spawn(std::function<void()> work);
  std::string failureMessage(const Reply& reply) const;
  template <typename F>
  void tell(F&& event) {
    if (EOrvaloManagerDelegate* d = delegate_.load()) event(*d);
  }

  std::atomic<EOrvaloManagerDelegate*> delegate_{nullptr};
  std::shared_ptr<platform::HttpWorker> worker_;
  std::atomic<int64_t> selectedAlbumPurchaseID_{0};
  std::atomic<bool> nowDownloading_{false}, nowAlbumDownloading_{false};
  std::atomic<bool> processCancelFlag_{false}, processStopFlag_{false};

  mutable std::mutex mutex_;  // the listing and the tables below
  std::function<void()> listing_;
  std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> purchasedData_, purchasedAlbumData_;
  std::vector<int64_t> purchaseIDList_, purchaseAlbumIDList_, downloadingPurchaseIDList_;

  WorkInFlight work_;  // requests and downloads running
};
