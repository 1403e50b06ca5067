// The client of the e-orvalo store's downloader web service (SOAP 1.1, see EOrvaloSoap). The
// device is registered once with a device key from the store's web site; the store's token,
// kept in the secret store only, then rides on every call. The device check runs on a worker
// of its own and is the first step of every listing: a token the store rejects ("InvalidToken") is
// forgotten and "EOrvaloSigninNotification" sends the user back to registration; any other
// failure keeps it and is reported like a listing that got no answer.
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
#include <set>
#include <string>
#include <vector>

#include <filesystem>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/net/HttpWorker.h"
#include "stores/download/StoreDownloads.h"
#include "stores/download/WorkInFlight.h"
#include "stores/eorvalo/EOrvaloManagerDelegate.h"
#include "stores/eorvalo/EOrvaloSoap.h"
#include "stores/records/EOrvaloPurchaseItem.h"

class DownloadHttpManager;

class EOrvaloManager {
 public:
  static constexpr const char* kServicePath = "/dlws/brevant/4.0/DownloaderWebService.asmx";
  // No byte for kRequestTimeout fails an action; the whole answer may take kAnswerTimeout at
  // most (a store dripping bytes is never idle).
  static constexpr std::chrono::milliseconds kRequestTimeout{20000};
  static constexpr std::chrono::milliseconds kAnswerTimeout = kRequestTimeout * 3;
  // A listing that runs past either bound is a store that keeps answering more: it stops there
  // with a server error, and nothing of it is kept. Ten thousand actions are some three thousand
  // tracks in one period; five minutes are far past any account's listing.
  static constexpr size_t kMaxListingRequests = 10000;
  static constexpr std::chrono::milliseconds kMaxListingTime{300000};
  // Preference keys of what registration stores besides the token.
  static constexpr const char* kDeviceInfoKey = "dPrefKeyEOrvaloDeviceInfo";
  static constexpr const char* kUUIDInfoKey = "dPrefKeyEOrvaloUUIDInfo";

  // The outcome of one action: the answer read, or why there is none.
  struct Reply {
    std::optional<EOrvaloAnswer> answer;
    bool notConfigured = false;
    // Not sent, as libcurl refused an option it needs: the words that name it.
    std::optional<std::string> unsent;
  };

  static EOrvaloManager& sharedManager();
  EOrvaloManager();
  // Waits for the running workers; running downloads are cancelled.
  ~EOrvaloManager();
  EOrvaloManager(const EOrvaloManager&) = delete;
  EOrvaloManager& operator=(const EOrvaloManager&) = delete;

  void setHttpWorker(std::shared_ptr<platform::HttpWorker> worker);
  // The clock of the listing's time bound.
  void setClock(platform::Clock& clock) { clock_ = &clock; }
  // Tests put the idle limit out of reach, so that only the whole answer's limit can end one.
  void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
  // Tests lower the bound on a listing's actions.
  void setMaxListingRequests(size_t requests) { maxListingRequests_ = requests; }
  size_t maxListingRequests() const { return maxListingRequests_.load(); }
  // What follows a device check the store answered "OK": the purchase listing, once it is
  // built. Without one the check ends there and clears `nowDownloading`.
  void setListing(std::function<void()> listing);

  EOrvaloManagerDelegate* delegate() const { return delegate_.load(); }
  // Waits for a report in progress: once it returns, the old delegate hears nothing more.
  void setDelegate(EOrvaloManagerDelegate* delegate) {
    std::lock_guard lock(tellMutex_);
    delegate_.store(delegate);
  }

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
  // Downloads of purchased tracks. Purchase IDs below 1 are the list's entries (in
  // purchasedData), 1 and above the album screen's tracks (in purchasedAlbumData): progress,
  // completion marks and deletion use the table the ID selects.
  void setDownloadFolder(std::filesystem::path folder) { downloads_.setFolder(std::move(folder)); }
  // Where finished files go besides the folder (default: the application's storages and library).
  void setImportPorts(std::shared_ptr<StoreImportPorts> ports) { downloads_.setPorts(std::move(ports)); }
  std::optional<std::filesystem::path> downloadFolder() const { return downloads_.folder(); }
  bool existsDownloadedFile(const std::string& fileName) const { return downloads_.existsDownloadedFile(fileName); }
  // With `now` the purchase's waiting tracks start; else nothing happens.
  void eOrvaloDownloadRequest(int64_t purchaseID, bool now);
  // Tracks 1 to the purchase's track count in purchasedData, incomplete and waiting.
  void eOrvaloDownloadPurchaseID(int64_t purchaseID);
  // The album record's tracks in purchasedAlbumData, incomplete and waiting, in table order.
  void eOrvaloDownloadAlbumPurchaseID(int64_t purchaseID);
  void eOrvaloDownloadTrackNo(int64_t purchaseID, int64_t track);
  void eOrvaloDownloadCancel(int64_t purchaseID, int64_t track);
  bool eOrvaloDeleteDownloadFile(const PurchaseTrackItem& item, int64_t purchaseID, int64_t trackNo);
  bool isAlreadyDownloadingWithPurchaseID(int64_t purchaseID, int64_t track) const;
  // How many transfers run (the screens warn about metered connections only before the first).
  size_t downloadManagerDataCount() const { return downloads_.running().size(); }

  // A listing runs.
  bool nowDownloading() const { return nowDownloading_.load(); }
  void setNowDownloading(bool on) { nowDownloading_.store(on); }
  bool nowAlbumDownloading() const { return nowAlbumDownloading_.load(); }
  void setNowAlbumDownloading(bool on) { nowAlbumDownloading_.store(on); }
  bool processCancelFlag() const { return processCancelFlag_.load(); }
  void setProcessCancelFlag(bool on) { processCancelFlag_.store(on); }
  bool processStopFlag() const { return processStopFlag_.load(); }
  void setProcessStopFlag(bool on) { processStopFlag_.store(on); }

  // ---- The purchase listing ----
  // Preference keys of the listing's memory.
  static constexpr const char* kOldestOrderDateKey = "dPrefKeyEOrvaloOldestOrderDate";
  static constexpr const char* kOldestOrderIdKey = "dPrefKeyEOrvaloOldestOrderId";
  static constexpr const char* kImportFilterYearKey = "dPrefKeyEOrvaloImportFilterYear";
  static constexpr const char* kListNumberKey = "dPrefKeyEOrvaloListNumber";
  // The reference date of a first listing, 2999-03-18 00:00:00 UTC: later than every order.
  static constexpr int64_t kFirstListingDate = 32478710400;

  // The listing after a good device check (installed as the check's listing): orders, goods,
  // items, item details and download addresses become purchase records, cached per filter year.
  // Runs on the calling thread; `nowDownloading` is clear when it returns, however it ended.
  void getOrderList();
  // The items of one goods. The album screen asks with inAlbum, after setting
  // `nowAlbumDownloading` and emptying the album tables; `nowAlbumDownloading` is clear when it
  // returns, however it ended. Runs on the calling thread.
  void getItemList(const std::string& orderID, const std::string& goodsNo, bool inAlbum, int64_t trackNo,
                   bool skipGetItemList);
  // The album screen's listing on a worker: marks the album being prepared (and not stopped),
  // then getItemList with inAlbum from track 1.
  void getAlbumItemList(const std::string& orderID, const std::string& goodsNo);
  // Forgets the cached lists and albums (a sign-out, another filter).
  void clearListingCaches();
  // The list's screen went: the running listing asks for nothing more and ends without events;
  // the next listing runs as usual.
  void eOrvaloStopListing() { listingStop_.store(true); }
  // What "now" is for the six-month filter (seconds since 1970; default the system clock).
  void setNow(std::function<int64_t()> now);

  // Parts of the listing, public for their tests.
  // "YYYY-MM-DDThh:mm:ss" as "YYYY-MM-DD hh:mm:ss".
  static std::string convertOrderDate(const std::string& purchaseDate);
  // Seconds since 1970 of an exact "yyyy-MM-dd HH:mm:ss" in UTC; none for any other text.
  static std::optional<int64_t> parseOrderDate(const std::string& text);
  // Six months (by the calendar) before `now`, plus nine hours.
  static int64_t halfYearBeforeDate(int64_t now);
  // Sampling rate (Hz) and bits of a file type name such as "FLAC 96kHz/24bit"; 44100 and 16 when
  // it says neither.
  static std::pair<int64_t, int64_t> samplingAndBitCount(const std::string& fileTypeName);
  // The shared format code of an item extension (0 for one the player does not take).
  static int64_t formatCodeFromExtension(const std::string& itemExt);
  // Drops "Secondary" items but the last item of the list.
  static void removeSecondary(std::vector<std::string>& itemNos, std::vector<std::string>& itemTypes);
  // The store's numbering of a record: the digit count of `number`, `number` and the order ID
  // written one after another, negated for list entries; none when that is no number or does
  // not fit in 64 bits.
  static std::optional<int64_t> joinedPurchaseID(const std::string& number, const std::string& orderID, bool listEntry);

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
  // The same, until `deadline` at most; false when a worker still ran then.
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
  // The program quits: no action, listing step or download starts any more, those on their way
  // are cancelled, and the delegate hears nothing more. Returns at once; the workers end soon.
  void stopAllWork();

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
  struct ListingChain;
  struct CachedTables {
    std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> data;
    std::vector<int64_t> ids;
  };
  // Counts an action of the chain; false once the listing was stopped or ran past a bound.
  bool mayAsk(ListingChain& chain);
  void getGoodsList(ListingChain& chain, const std::string& orderID);
  void getItemList(ListingChain& chain, const std::string& orderID, const std::string& goodsNo, bool inAlbum,
                   int64_t trackNo, bool skipGetItemList);
  void getItemInfo(ListingChain& chain, const std::string& orderID, const std::string& itemNo,
                   const std::string& goodsNo, bool inAlbum, int64_t trackNo);
  void getDlInfo(ListingChain& chain, const std::string& orderID, const std::string& itemNo,
                 const std::string& goodsNo, bool inAlbum, int64_t trackNo);
  void addPurchaseList(ListingChain& chain, bool inAlbum, const std::string& orderID, const std::string& goodsNo,
                       const std::string& itemNo, int64_t trackNo);
  // The ID of a record: the store's numbering when it is a number not taken by another record,
  // else an index of this process; the same record always gets the same ID.
  int64_t purchaseIDFor(const std::string& number, const std::string& orderID, bool listEntry);
  void resultError(const std::optional<EOrvaloAnswer>& answer);
  // The record of a purchase ID in the table the ID selects.
  std::shared_ptr<EOrvaloPurchaseItem> recordForID(int64_t purchaseID) const;
  void downloadItem(const std::shared_ptr<EOrvaloPurchaseItem>& record, int64_t purchaseID, int64_t track);
  void downloadFinished(const std::optional<std::filesystem::path>& file, const std::optional<platform::Error>& error,
                        const std::string& fileName, int64_t purchaseID, int64_t track);
  void tellProgress(int64_t purchaseID, int64_t track, int64_t written, int64_t expected);
  void spawn(std::function<void()> work);
  std::string failureMessage(const Reply& reply) const;
  template <typename F>
  void tell(F&& event) {
    std::lock_guard lock(tellMutex_);
    if (EOrvaloManagerDelegate* d = delegate_.load()) event(*d);
  }

  // Held through each report, so that a stop or a new delegate never meets one under way (a
  // delegate may report again from inside a report).
  std::recursive_mutex tellMutex_;
  std::atomic<EOrvaloManagerDelegate*> delegate_{nullptr};
  std::shared_ptr<platform::HttpWorker> worker_;
  std::atomic<std::chrono::milliseconds> idleTimeout_{kRequestTimeout};
  std::atomic<int64_t> selectedAlbumPurchaseID_{0};
  std::atomic<bool> nowDownloading_{false}, nowAlbumDownloading_{false};
  std::atomic<bool> processCancelFlag_{false}, processStopFlag_{false};
  std::atomic<bool> listingStop_{false};
  platform::Clock* clock_ = &platform::Clock::steady();
  std::atomic<size_t> maxListingRequests_{kMaxListingRequests};

  mutable std::mutex mutex_;  // the listing and the tables below
  std::function<void()> listing_;
  std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> purchasedData_, purchasedAlbumData_;
  std::vector<int64_t> purchaseIDList_, purchaseAlbumIDList_, downloadingPurchaseIDList_;

  // Listing caches and record numbering (under mutex_).
  std::map<int64_t, CachedTables> filterDataList_;
  std::map<std::string, CachedTables> allAlbumDataList_;
  std::map<std::string, int64_t> recordIDs_;  // "L|order|item" or "A|order|track" -> ID
  std::set<int64_t> usedIDs_;
  int64_t nextListIndex_ = -(int64_t(1) << 62), nextAlbumIndex_ = int64_t(1) << 62;
  std::function<int64_t()> now_;

  StoreDownloads downloads_{StoreFolder::EOrvalo};
  WorkInFlight work_;  // requests and downloads running
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
