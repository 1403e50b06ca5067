// The client of the mora hi-res store: a form-POST service answering JSON at one host. It signs
// the user in (the session cookie and the password go to the secret store), reads the purchase
// history month by month and page by page, asks the store to prepare a re-download, fetches the
// files' download addresses (waiting out "busy" answers, a bounded number of times), downloads
// the files one transfer each into the download folder and reports each finished file back.
// Results go to one MoraManagerDelegate at a time.
//
// Every store request carries the store's client token as "User-Agent" and, but for the
// sign-in, the session cookie (neither ever with a control character); 20 s idle time-out; no cookie handling or cache of its own. The
// host and the token are settings (StoreSettings); unset, every request fails at once with
// "IDS_LBL_STORE_NOT_CONFIGURED". Each request runs on a worker thread of its own; the month and
// busy waits run on the client's clock. The tables are guarded; records are shared with the
// screens, which read them on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "platform/net/HttpWorker.h"
#include "stores/download/StoreDownloads.h"
#include "stores/download/WorkInFlight.h"
#include "stores/mora/MoraManagerDelegate.h"
#include "stores/records/PurchaseItem.h"

class DownloadHttpManager;

class MoraManager {
 public:
  static constexpr int64_t kHistoryPageCount = 20;
  // A listing that runs past either bound is a store that keeps saying "more": it stops there,
  // with a server error. A thousand purchases in one month, or five minutes in all, are far past
  // any account's history.
  static constexpr int64_t kMaxHistoryPages = 50;
  static constexpr std::chrono::milliseconds kMaxListingTime{300000};
  static constexpr std::chrono::milliseconds kRequestTimeout{20000};
  // An answer's text may be this long, and parsed cost this much memory (see
  // platform::BoundedJson): a history page or an album's tracks cost some hundred kilobytes. A
  // larger answer is a broken one, told as a server error.
  static constexpr uint64_t kMaxAnswerBytes = uint64_t(8) << 20;
  static constexpr size_t kMaxParsedAnswerBytes = size_t(16) << 20;
  static constexpr std::chrono::milliseconds kNextMonthDelay{100};
  // A busy answer is asked again after its wait time, held between these, at most this often.
  // Sooner than a second would press a store that is already busy; a store under load asks for
  // seconds, so a longer wait than two minutes is a broken answer, not one to sit out (sixty of
  // them already keep a download waiting two hours).
  static constexpr std::chrono::milliseconds kMinimumBusyWait{1000};
  static constexpr std::chrono::milliseconds kMaximumBusyWait{120000};
  static constexpr int kMaxBusyRetries = 60;

  static MoraManager& sharedManager();
  MoraManager();
  // Waits for the running requests; running downloads are cancelled.
  ~MoraManager();
  MoraManager(const MoraManager&) = delete;
  MoraManager& operator=(const MoraManager&) = delete;

  // Set up before use (tests, tools): the transport, the clock of the waits, the connection kind
  // (the reachability status: 1 Wi-Fi) and where files go (default: Documents).
  void setHttpWorker(std::shared_ptr<platform::HttpWorker> worker);
  void setClock(platform::Clock& clock);
  void setReachabilityStatus(std::function<int()> status);
  void setDownloadFolder(std::filesystem::path folder);
  // Where finished files go besides the folder (default: the application's storages and library).
  void setImportPorts(std::shared_ptr<StoreImportPorts> ports) { downloads_.setPorts(std::move(ports)); }

  MoraManagerDelegate* delegate() const { return delegate_.load(); }
  // Waits for a report in progress: once it returns, the old delegate hears nothing more.
  void setDelegate(MoraManagerDelegate* delegate) {
    std::lock_guard lock(tellMutex_);
    delegate_.store(delegate);
  }

  // Copies of the tables (the records themselves are shared).
  std::map<int64_t, std::shared_ptr<PurchaseItem>> purchasedData() const;
  std::vector<int64_t> purchaseIDList() const;
  std::shared_ptr<PurchaseItem> purchase(int64_t purchaseID) const;
  // The months still to read, each (year, month); the list screen fills it before a listing.
  std::vector<std::pair<int64_t, int64_t>> requestPurchasePeriodList() const;
  void setRequestPurchasePeriodList(std::vector<std::pair<int64_t, int64_t>> months);
  int64_t selectedAlbumPurchaseID() const { return selectedAlbumPurchaseID_.load(); }
  void setSelectedAlbumPurchaseID(int64_t id) { selectedAlbumPurchaseID_.store(id); }
  // Empties the purchase tables (a new filter year, a sign-out).
  void clearPurchases();

  // Store requests.
  void moraSignin(const std::string& mailAddress, const std::string& password);
  // Forgets the session and the password and empties the tables.
  void moraSignout();
  bool isSignedIn() const;
  void moraPurchaseHistory(int64_t page);
  // The listing's screen went: no further month or page is asked for and what is on its way is
  // dropped, without events.
  void moraStopPurchaseHistory();
  void moraRedownloadRequest(int64_t purchaseID, bool now);
  void moraGetDownloadURL(int64_t purchaseID, int64_t urlID, bool now);
  // Stops waiting out busy answers for the purchase.
  void moraCancelDownloadURL(int64_t purchaseID);
  void moraDownloadComplete(const std::string& fileUrl, bool result);
  // Waits until no request or download of this client runs (retries waiting on the clock do
  // not count).
  void waitUntilIdle();
  // The same, until `deadline` at most; false when one still ran then.
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
  // The program quits: no request, listing page, retry or download starts any more, those on
  // their way are cancelled, and the delegate hears nothing more. Returns at once.
  void stopAllWork();

  // The message for a result code: its text, then " [CODE]"; none for a code not in the table.
  static std::optional<std::string> errorMessageFromCode(const std::string& code);

  // Parsing of the store's answers.
  void addPurchaseList(const nlohmann::json& list);
  std::shared_ptr<PurchaseTrackItem> trackItemFromData(const nlohmann::json& entry, int64_t purchaseID) const;
  // A re-download answer: the tracks of the purchases it lists; the list id, kept on the
  // requested purchase, is returned.
  int64_t readRedownloadAnswer(const nlohmann::json& answer, int64_t purchaseID);
  // A download-address answer: each listed track's address; the purchases it named are returned.
  std::vector<int64_t> readDownloadUrlAnswer(const nlohmann::json& answer);
  static std::string fileNameFromPurchase(int64_t purchaseID, int64_t material, int64_t media);
  // The shared format code of the store's "mediaType", and its file extension.
  static int64_t convertMediaType(int64_t mediaType);
  static std::string extensionOfMediaType(int64_t mediaType);
  static std::string extractString(const nlohmann::json& entry, const char* key);
  static int64_t extractNumber(const nlohmann::json& entry, const char* key);
  // The part of a download address after its first "fileUrl=" ("" without one).
  static std::string subStringAtFileUrl(const std::string& url);

  // Downloads of purchased tracks.
  std::optional<std::filesystem::path> downloadFolder() const;
  bool existsDownloadedFile(const std::string& fileName) const;
  void moraDownloadPurchaseID(int64_t purchaseID);
  void moraDownloadTrackNo(int64_t purchaseID, int64_t track);
  void moraDownloadCancel(int64_t purchaseID, int64_t track);
  bool moraDeleteDownloadFile(const PurchaseTrackItem& item, int64_t purchaseID, int64_t trackNo);
  bool isAlreadyDownloadingWithPurchaseID(int64_t purchaseID, int64_t track) const;
  // How many transfers run (the screens warn about metered connections only before the first).
  size_t downloadManagerDataCount() const { return downloads_.running().size(); }

 private:
  struct Answer {
    std::optional<nlohmann::json> json;
    std::optional<std::string> resultCode;
    // The session cookie a sign-in answer set: its name=value pair, as a cookie is sent back.
    std::optional<std::string> session;
    bool notConfigured = false;
    // The kept session holds a control character: nothing was sent.
    bool unsafeSession = false;
    // Longer than kMaxAnswerBytes, or larger parsed than kMaxParsedAnswerBytes: not read.
    bool tooLarge = false;
    // Not sent, as libcurl refused an option it needs: the words that name it.
    std::optional<std::string> unsent;
  };

  Answer post(const std::string& path, const std::string& body, bool withSession);
  std::string failureMessage(const Answer& answer) const;
  // The busy answer's wait: its seconds held to kMinimumBusyWait and kMaximumBusyWait.
  static std::chrono::milliseconds busyWaitOf(const nlohmann::json& answer);
  void spawn(std::function<void()> work);
  void schedule(std::chrono::milliseconds delay, std::function<void()> work);
  // Asks for the first month still to read, unless a newer listing replaced `listing`.
  void requestFirstMonth(int64_t page, uint64_t listing);
  void historyRequest(int64_t year, int64_t month, int64_t page, uint64_t listing);
  bool isCurrentListing(uint64_t listing) const;
  bool listingOverdue(uint64_t listing) const;
  // Adds the entries; with a listing, nothing once a newer one replaced it.
  void addPurchases(const nlohmann::json& list, std::optional<uint64_t> listing);
  // Removes the month and asks for the next one; true when it was the last.
  bool finishMonth(int64_t year, int64_t month, bool afterPause, uint64_t listing);
  void getDownloadURL(int64_t purchaseID, int64_t urlID, bool now, int busyRetries);
  void downloadItem(int64_t purchaseID, int64_t track);
  void doDownload(const std::string& fileName, const std::string& url, int64_t purchaseID, int64_t track);
  void downloadFinished(DownloadHttpManager& manager, const std::optional<std::filesystem::path>& file,
                        const std::optional<platform::Error>& error, const std::string& fileName,
                        const std::string& url, int64_t purchaseID, int64_t track);
  template <typename F>
  void tell(F&& event) {
    std::lock_guard lock(tellMutex_);
    if (MoraManagerDelegate* d = delegate_.load()) event(*d);
  }

  // Held through each report, so that a stop or a new delegate never meets one under way (a
  // delegate may report again from inside a report).
  std::recursive_mutex tellMutex_;
  std::atomic<MoraManagerDelegate*> delegate_{nullptr};
  std::shared_ptr<platform::HttpWorker> worker_;
  platform::Clock* clock_;
  std::function<int()> reachability_;
  StoreDownloads downloads_{StoreFolder::Mora};
  std::atomic<int64_t> selectedAlbumPurchaseID_{0};

  mutable std::mutex mutex_;  // the tables below
  std::map<int64_t, std::shared_ptr<PurchaseItem>> purchasedData_;
  std::vector<int64_t> purchaseIDList_;
  std::vector<std::pair<int64_t, int64_t>> requestPurchasePeriodList_;
  // A new month list or emptied tables start a new listing: answers of older ones are dropped,
  // or a period's list would take in purchases of the period chosen before it.
  uint64_t listing_ = 0;
  platform::Clock::TimePoint listingStarted_{};
  std::set<int64_t> busyCancelled_;

  WorkInFlight work_;  // requests and downloads running
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
