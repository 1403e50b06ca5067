// The client of the OTOTOY store's REST service (JSON answers whose numbers all arrive as
// texts). It signs the user in and keeps the token (secret store only), reads the purchased
// artists and tracks, groups tracks into purchases by purchase code and date, builds the
// purchase records and, on demand, the track records of one album, and downloads files one
// transfer each into the download folder. A track answered 202 ("being prepared") is reported
// with reDownload for the screen to start again a second later, at most kMaxRetries times per
// track; the count is the track's own and ends with the track.
//
// Every address is the base (a setting, "https://host/nas/") followed by a relative path; all
// requests but the sign-in are GETs carrying "Cookie: app_token=TOKEN" (a token with a control
// character is refused at sign-in and never sent); 20 s idle time-out. File
// names and address parts made from the store's texts are made safe first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "platform/net/HttpWorker.h"
#include "stores/download/StoreDownloads.h"
#include "stores/download/WorkInFlight.h"
#include "stores/ototoy/OtotoyManagerDelegate.h"
#include "stores/records/PurchaseItem.h"

class DownloadHttpManager;
namespace StoreJson {
struct Selection;
}

class OtotoyManager {
 public:
  // The members of a track-list entry that the listing reads, all texts as the store sends them;
  // whatever else an entry holds is left behind with the answer.
  struct Track {
    std::string code, pcode, acode, title, ptitle, purchaseDate, purchasedFormat, dsdExists, dsdSuffix, bitDepth, freq;
    static Track from(const nlohmann::json& entry);
  };

  // No byte for kRequestTimeout fails a request; the whole answer may take kAnswerTimeout at
  // most (a store dripping bytes is never idle).
  static constexpr std::chrono::milliseconds kRequestTimeout{20000};
  static constexpr std::chrono::milliseconds kAnswerTimeout = kRequestTimeout * 3;
  static constexpr std::chrono::milliseconds kRetryDelay{1000};
  static constexpr int kMaxRetries = 10;
  // Far more tracks (or artists) than anyone buys; a list past it is refused, like one the store
  // could not give, before it costs the memory of its entries.
  static constexpr size_t kMaxListEntries = 100000;

  // What reading a list answer came to: the tables change only when it was read whole.
  enum class ListReading {
    Read,
    NoList,   // no answer object, or its result is not "OK"
    TooLong,  // more than kMaxListEntries entries
  };

  static OtotoyManager& sharedManager();
  OtotoyManager();
  ~OtotoyManager();
  OtotoyManager(const OtotoyManager&) = delete;
  OtotoyManager& operator=(const OtotoyManager&) = delete;

  void setHttpWorker(std::shared_ptr<platform::HttpWorker> worker);
  void setClock(platform::Clock& clock);
  // Tests put the idle limit out of reach, so that only the whole answer's limit can end one.
  void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
  // The wall-clock time of the half-year filter (tests fix it).
  void setNow(std::function<std::time_t()> now);
  void setDownloadFolder(std::filesystem::path folder);
  // Where finished files go besides the folder (default: the application's storages and library).
  void setImportPorts(std::shared_ptr<StoreImportPorts> ports) { downloads_.setPorts(std::move(ports)); }

  OtotoyManagerDelegate* delegate() const { return delegate_.load(); }
  // Waits for a report in progress: once it returns, the old delegate hears nothing more.
  void setDelegate(OtotoyManagerDelegate* delegate) {
    std::lock_guard lock(tellMutex_);
    delegate_.store(delegate);
  }

  std::map<int64_t, std::shared_ptr<OtotoyPurchaseItem>> purchasedData() const;
  std::vector<int64_t> purchaseIDList() const;
  std::shared_ptr<OtotoyPurchaseItem> purchase(int64_t purchaseID) const;
  std::map<std::string, std::string> artistDataList() const;
  std::map<std::string, std::string> artistInitialList() const;
  // Purchase ID -> its tracks in list order (positions 1, 2 ...).
  std::map<int64_t, std::vector<Track>> allAlbumListDic() const;
  // Filled by the list screen like mora's; this client reads the year it is given instead.
  std::vector<std::pair<int64_t, int64_t>> requestPurchasePeriodList() const {
    std::lock_guard lock(mutex_);
    return requestPurchasePeriodList_;
  }
  void setRequestPurchasePeriodList(std::vector<std::pair<int64_t, int64_t>> months) {
    std::lock_guard lock(mutex_);
    requestPurchasePeriodList_ = std::move(months);
  }
  int64_t selectedAlbumPurchaseID() const { return selectedAlbumPurchaseID_.load(); }
  void setSelectedAlbumPurchaseID(int64_t id) { selectedAlbumPurchaseID_.store(id); }
  void clearPurchases();
  // Re-downloads waiting for the track's file so far.
  int retryCount(int64_t purchaseID, int64_t track) const;

  // Store requests.
  void ototoySignin(const std::string& mailAddress, const std::string& password);
  // Forgets the token, the password and the tables at once, then sends "auth/logout" with the
  // old token on a worker (its answer changes nothing): the window never waits on the store.
  void ototoySignoutInBackground();
  bool isSignedIn() const;
  // These block the caller.
  bool ototoyLogout();
  std::optional<std::string> ototoyLoginStatus();
  std::optional<std::string> ototoyLastDownloadDate();
  void ototoyArtistPurchaseHistory();
  // On a worker: the tracks bought in `filterYear` (0: the last half year).
  void ototoyTrackPurchaseHistory(int64_t filterYear);
  // The artists, then the tracks of the year, all on a worker (the purchase list's listing).
  void ototoyTrackPurchaseHistoryAfterArtists(int64_t filterYear);
  void ototoyShowAlbumContents(int64_t purchaseID);
  // Waits until no request or download of this client runs.
  void waitUntilIdle();
  // The same, until `deadline` at most; false when one still ran then.
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
  // The program quits: no request, retry or download starts any more, those on their way are
  // cancelled, and the delegate hears nothing more. Returns at once.
  void stopAllWork();

  std::string createEndPoint(const std::string& path) const;
  std::string getJacketImageUrl(int64_t purchaseCode) const;
  std::string getDownloadUrl(int64_t trackCode, const std::string& format) const;
  std::string getArtistName(const std::string& artistCode) const;
  std::string getArtistKanaName(const std::string& artistCode) const;

  // Parsing of the store's answers: the artist list and the track list (filtered, grouped, added).
  // Each is read entry by entry as it is parsed: of the tracks only those of the year are kept
  // whole, of the others only what their WAV names need.
  ListReading readArtists(std::string_view answer);
  ListReading readTracks(std::string_view answer, int64_t filterYear);
  static std::string extractString(const nlohmann::json& track, const char* key);
  static int64_t extractNumber(const nlohmann::json& track, const char* key);
  // A number the store sent as text; 0 for a text that starts with none.
  static int64_t numberOf(const std::string& text);
  static int64_t convertOtotoyMediaType(const std::string& format);
  static std::string formatTextOf(const Track& track);
  // A WAV file is named after its position and title, at most 255 bytes with ".wav" always kept;
  // with `album`, the name also carries that album's id.
  static std::string fileNameFromPurchase(int64_t trackCode, const std::string& format, int64_t trackNumber,
                                          const std::string& title, std::optional<int64_t> album = std::nullopt);
  // The WAV names that tracks of more than one album of the list would take, each with the code
  // of the track that keeps it: the one bought first, whose file a name already in the folder
  // most likely is. The other tracks' names carry their album's id, so no album takes another's
  // file for its own or deletes it.
  static std::map<std::string, int64_t> sharedWavNames(const std::vector<Track>& tracks);
  // An album's tracks in the order of their codes as texts (positions 1, 2 ...).
  static std::vector<Track> sortedByCode(std::vector<Track> group);
  // The entries of a track list that are objects, in list order.
  static std::vector<Track> tracksOf(const nlohmann::json& tracks);
  // The tracks bought in the year (0: after halfYearBeforeDate(now)).
  static std::vector<Track> filterAnArray(const std::vector<Track>& tracks, int64_t filterYear, std::time_t now);
  // Whether filterAnArray keeps the track; `since` is halfYearBeforeDate(now).
  static bool isListed(const Track& track, int64_t filterYear, std::time_t since);
  // Six calendar months before `now`, plus nine hours (UTC).
  static std::time_t halfYearBeforeDate(std::time_t now);
  // Consecutive tracks of one purchase code and date form one group.
  static std::vector<std::vector<Track>> groupTracks(const std::vector<Track>& tracks);
  void addPurchaseList(const std::vector<std::vector<Track>>& groups);
  std::shared_ptr<PurchaseTrackItem> trackItemFromData(const Track& track, int64_t purchaseID,
                                                       int64_t trackNum) const;

  // Downloads of purchased tracks.
  std::optional<std::filesystem::path> downloadFolder() const;
  bool existsDownloadedFile(const std::string& fileName) const;
  void ototoyDownloadRequest(int64_t purchaseID, bool now);
  void ototoyDownloadPurchaseID(int64_t purchaseID);
  void ototoyDownloadTrackNo(int64_t purchaseID, int64_t track);
  void ototoyDownloadCancel(int64_t purchaseID, int64_t track);
  bool ototoyDeleteDownloadFile(const PurchaseTrackItem& item, int64_t purchaseID, int64_t trackNo);
  bool isAlreadyDownloadingWithPurchaseID(int64_t purchaseID, int64_t track) const;
  // How many transfers run (the screens warn about metered connections only before the first).
  size_t downloadManagerDataCount() const { return downloads_.running().size(); }

 private:
  struct Answer {
    std::optional<nlohmann::json> json;
    std::optional<std::string> result;
    bool notConfigured = false;
    // The kept token holds a control character: nothing was sent.
    bool unsafeToken = false;
    // Not sent, as libcurl refused an option it needs: the words that name it.
    std::optional<std::string> unsent;
    bool ok() const { return result && *result == "OK"; }
  };

  class ArtistListing;
  class TrackListing;

  // `token`: the session to send instead of the stored one; `selection`: what is read of the
  // answer besides its result (default: the texts the account requests read).
  Answer request(const std::string& path, const std::optional<std::string>& loginBody,
                 const std::optional<std::string>& token = std::nullopt,
                 const StoreJson::Selection* selection = nullptr);
  static Answer answerOf(std::string_view body, const StoreJson::Selection* selection);
  ListReading keepArtists(const Answer& answer, ArtistListing& listing);
  ListReading keepTracks(const Answer& answer, TrackListing& listing);
  std::string fixedFailureMessage(const Answer& answer) const;
  std::string listFailureMessage(const Answer& answer) const;
  void spawn(std::function<void()> work);
  void schedule(std::chrono::milliseconds delay, std::function<void()> work);
  void downloadItem(int64_t purchaseID, int64_t track);
  void downloadFinished(const std::optional<std::filesystem::path>& file, const std::optional<platform::Error>& error,
                        const std::string& fileName, int64_t purchaseID, int64_t track);
  template <typename F>
  void tell(F&& event) {
    std::lock_guard lock(tellMutex_);
    if (OtotoyManagerDelegate* d = delegate_.load()) event(*d);
  }

  // Held through each report, so that a stop or a new delegate never meets one under way (a
  // delegate may report again from inside a report).
  std::recursive_mutex tellMutex_;
  std::atomic<OtotoyManagerDelegate*> delegate_{nullptr};
  std::shared_ptr<platform::HttpWorker> worker_;
  std::atomic<std::chrono::milliseconds> idleTimeout_{kRequestTimeout};
  platform::Clock* clock_;
  std::function<std::time_t()> now_;
  StoreDownloads downloads_{StoreFolder::Ototoy};
  std::atomic<int64_t> selectedAlbumPurchaseID_{0};

  mutable std::mutex mutex_;  // the tables below
  std::map<int64_t, std::shared_ptr<OtotoyPurchaseItem>> purchasedData_;
  std::vector<int64_t> purchaseIDList_;
  std::map<std::string, std::string> artistDataList_;
  std::map<std::string, std::string> artistInitialList_;
  std::map<int64_t, std::vector<Track>> allAlbumListDic_;
  std::map<std::string, int64_t> sharedWavNames_;  // of the last track list
  std::vector<std::pair<int64_t, int64_t>> requestPurchasePeriodList_;
  std::map<std::string, int> retryCount_;  // per track key
  std::set<std::string> skipProgress_;     // tracks whose re-download is being prepared

  WorkInFlight work_;  // requests and downloads running
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
