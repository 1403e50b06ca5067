/*
 * Signs in to the store, reads the lists of bought artists and tracks, turns them into purchase
 * records and downloads the tracks. Requests pass through request() and answerOf(); a list gathers
 * in a listing object while it is parsed and reaches the shared maps once the whole answer proved
 * good. From there addPurchaseList() builds the records, ototoyShowAlbumContents() fills in an
 * album's tracks and downloadItem() fetches one. mutex_ guards the maps and the records' tracks;
 * the helpers take it themselves, so their callers must not hold it.
 */
#include "stores/ototoy/OtotoyManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "stores/account/StoreAccounts.h"
#include "stores/account/StoreSettings.h"
#include "stores/download/StoreFileNames.h"
#include "stores/net/DownloadHttpManager.h"
#include "stores/net/StoreFormEncoding.h"
#include "stores/net/StoreHeaders.h"
#include "stores/net/StoreJson.h"

namespace {

constexpr const char* kOtotoyNetworkErrorKey = "IDS_LBL_NETWORK_ERROR_RECONFIRM";

// ASCII letters alone change, byte by byte, so other UTF-8 characters stay whole and the sort
// order does not hang on the locale.
std::string ototoyLowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// "yyyy-MM-dd" at midnight UTC; none when the text is no such date.
std::optional<std::time_t> parseOtotoyDay(const std::string& text) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  // The length test turns away "2024-1-5" (8 characters). Three numbers are enough: text after the
  // day, such as a time, is let through and ignored.
  if (text.size() < 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) < 3) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return timegm(&tm);
}

// What the account requests read of an answer.
const StoreJson::Selection& accountAnswer() {
  // One selection serves the account requests. It names no list, so parseSelected() keeps these
  // texts and nothing else.
  static const StoreJson::Selection selection{{"result", "token", "code", "lastDownload"}, {}, {}, {}, {}};
  return selection;
}

// The members of a track-list entry that Track::from reads.
const std::set<std::string, std::less<>>& trackFields() {
  static const std::set<std::string, std::less<>> fields = {
      "code", "pcode", "acode", "title", "ptitle", "purchase_date", "purchased_format", "dsd_exists", "dsd_suffix",
      "bit_depth", "freq"};
  return fields;
}

// What the WAV names of a track list need, told its tracks in list order. A WAV track's position
// in its purchase is its place among the purchase's tracks in the order of their codes as texts
// (list order among equal codes): of the purchase being read this keeps how many tracks have each
// code and its WAV tracks; of those read before, only the names their WAV tracks take.
class WavNameClaims {
 public:
  // Tracks must come in list order: a purchase is a run of neighbours with the same pcode and
  // date, closed by the first track that differs. Its positions are settled only then, as a later
  // track may still have a lower code.
  void add(const OtotoyManager::Track& track) {
    if (!open_ || track.pcode != pcode_ || track.purchaseDate != date_) {
      closeGroup();
      open_ = true;
      pcode_ = track.pcode;
      date_ = track.purchaseDate;
    }
    // Read before it is raised, the count tells how many tracks of the same code came earlier,
    // which keeps equal codes in list order.
    size_t& count = codes_[track.code];
    if (OtotoyManager::formatTextOf(track) == "wav") wavs_.push_back({track.code, track.title, count});
    ++count;
  }

  // The names more than one track would take, each with the code of the track that keeps it.
  std::map<std::string, int64_t> finish() {
    // The last purchase has no track after it to close it, so its names would be missing without
    // this.
    closeGroup();
    std::map<std::string, int64_t> shared;
    for (const auto& [name, list] : claims_) {
      // The oldest purchase keeps the plain name, or the lower code on the same date. Say track
      // 500 bought 2021-03-01 and track 300 bought 2023-01-01 both are "Intro" at position 1: 500
      // keeps the name, and trackItemFromData() puts the purchase number into that of 300. Dates
      // compare as texts, which is their time order when written yyyy-MM-dd.
      const auto first = std::min_element(list.begin(), list.end(), [](const Claim& a, const Claim& b) {
        return a.date != b.date ? a.date < b.date : a.code < b.code;
      });
      // The same track bought twice is one file.
      if (std::any_of(list.begin(), list.end(), [&](const Claim& c) { return c.code != first->code; }))
        shared[name] = first->code;
    }
    return shared;
  }

 private:
  struct Wav {
    std::string code, title;
    size_t earlier;  // tracks of the same code before it
  };
  struct Claim {
    std::string date;
    int64_t code;
  };

  void closeGroup() {
    if (!wavs_.empty()) {
      // Each code's count becomes that of the tracks of lower codes.
      size_t below = 0;
      // With code "10" twice, "11" once and "9" three times, the map's text order is "10", "11",
      // "9", and the counts 2, 1, 3 become 0, 2, 3. The third track of code "9" has two before it,
      // so its position is 3 + 2 + 1 = 6.
      for (auto& [code, count] : codes_) below += std::exchange(count, below);
      for (const Wav& wav : wavs_) {
        const int64_t code = OtotoyManager::numberOf(wav.code);
        const int64_t position = int64_t(codes_.at(wav.code) + wav.earlier) + 1;
        // The name must be formed by the same function and from the same position as in
        // trackItemFromData(), without an album, or the look-up there would miss it.
        claims_[OtotoyManager::fileNameFromPurchase(code, "wav", position, wav.title)].push_back({date_, code});
      }
    }
    codes_.clear();
    wavs_.clear();
  }

  bool open_ = false;
  std::string pcode_, date_;
  std::map<std::string, size_t> codes_;
  std::vector<Wav> wavs_;
  std::map<std::string, std::vector<Claim>> claims_;
};

int ototoyDaysInMonth(int year, int month0) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month0 == 1 && leap ? 29 : kDays[month0];
}

}  // namespace

OtotoyManager& OtotoyManager::sharedManager() {
  static OtotoyManager manager;
  return manager;
}

// These defaults serve until a setter replaces them. The setters take no lock, so they belong
// before the first request.
OtotoyManager::OtotoyManager()
    : worker_(platform::HttpWorker::shared()), clock_(&platform::Clock::steady()), now_([] { return std::time(nullptr); }) {}

// With the flag down and the delegate gone first, cancelled downloads end without a report. Their
// completion blocks still use this object, so the destructor waits until they and the spawned work
// are through.
OtotoyManager::~OtotoyManager() {
  alive_->store(false);
  delegate_.store(nullptr);
  for (auto& manager : downloads_.running()) manager->cancel();
  waitUntilIdle();
}

void OtotoyManager::setHttpWorker(std::shared_ptr<platform::HttpWorker> worker) { worker_ = std::move(worker); }
void OtotoyManager::setClock(platform::Clock& clock) { clock_ = &clock; }
void OtotoyManager::setNow(std::function<std::time_t()> now) { now_ = std::move(now); }
void OtotoyManager::setDownloadFolder(std::filesystem::path folder) { downloads_.setFolder(std::move(folder)); }

std::map<int64_t, std::shared_ptr<OtotoyPurchaseItem>> OtotoyManager::purchasedData() const {
  std::lock_guard lock(mutex_);
  return purchasedData_;
}

std::vector<int64_t> OtotoyManager::purchaseIDList() const {
  std::lock_guard lock(mutex_);
  return purchaseIDList_;
}

std::shared_ptr<OtotoyPurchaseItem> OtotoyManager::purchase(int64_t purchaseID) const {
  std::lock_guard lock(mutex_);
  auto it = purchasedData_.find(purchaseID);
  return it == purchasedData_.end() ? nullptr : it->second;
}

std::map<std::string, std::string> OtotoyManager::artistDataList() const {
  std::lock_guard lock(mutex_);
  return artistDataList_;
}

std::map<std::string, std::string> OtotoyManager::artistInitialList() const {
  std::lock_guard lock(mutex_);
  return artistInitialList_;
}

std::map<int64_t, std::vector<OtotoyManager::Track>> OtotoyManager::allAlbumListDic() const {
  std::lock_guard lock(mutex_);
  return allAlbumListDic_;
}

// Artist names and retry counts stay. A download under way goes on: its blocks look the purchase
// up by number and get null while it is not listed again.
void OtotoyManager::clearPurchases() {
  std::lock_guard lock(mutex_);
  purchasedData_.clear();
  purchaseIDList_.clear();
  allAlbumListDic_.clear();
  sharedWavNames_.clear();
}

int OtotoyManager::retryCount(int64_t purchaseID, int64_t track) const {
  std::lock_guard lock(mutex_);
  auto it = retryCount_.find(StoreDownloads::downloadKey(purchaseID, track));
  return it == retryCount_.end() ? 0 : it->second;
}

void OtotoyManager::spawn(std::function<void()> work) { work_.spawn(std::move(work)); }

// The clock may outlast this object, so the task holds a weak reference to the flag and tests it
// when its time comes, before the work touches the object.
void OtotoyManager::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  clock_->callAfter(delay, [alive, work = std::move(work)] {
    const auto flag = alive.lock();
    if (flag && *flag) work();
  });
}

void OtotoyManager::waitUntilIdle() {
  work_.waitUntilIdle();
}

bool OtotoyManager::waitUntilIdle(std::chrono::steady_clock::time_point deadline) { return work_.waitUntilIdle(deadline); }

void OtotoyManager::stopAllWork() {
  // Nobody hears how the work ends: the delegate goes first, after any report under way.
  {
    std::lock_guard lock(tellMutex_);
    delegate_.store(nullptr);
  }
  // Stopped before the running downloads are gathered: from here work_.begin() refuses new ones,
  // and a transfer whose turn is still to come sees stopped() and cancels itself instead of
  // starting.
  work_.stop();
  alive_->store(false);  // retries waiting on the clock do nothing
  for (auto& manager : downloads_.running()) manager->cancel();
}

// The path is appended as it is, so the base address must bring its own closing slash. With no
// address set the result is the path alone; request() tests for that case before it builds a URL.
std::string OtotoyManager::createEndPoint(const std::string& path) const {
  return StoreSettings::ototoyBaseUrl().value_or("") + path;
}

std::string OtotoyManager::getJacketImageUrl(int64_t purchaseCode) const {
  return createEndPoint("jacket/p/" + std::to_string(purchaseCode) + "/300");
}

// Track 123 as "flac" becomes "track/123.flac?stream_mode=with_meta" behind the base address.
std::string OtotoyManager::getDownloadUrl(int64_t trackCode, const std::string& format) const {
  // The format text is the store's: as a path segment it may only be letters and digits.
  return createEndPoint("track/" + std::to_string(trackCode) + "." + StoreFormEncoding::alphanumericOnly(format) +
                        "?stream_mode=with_meta");
}

std::string OtotoyManager::getArtistName(const std::string& artistCode) const {
  std::lock_guard lock(mutex_);
  auto it = artistDataList_.find(artistCode);
  return it == artistDataList_.end() ? std::string() : it->second;
}

std::string OtotoyManager::getArtistKanaName(const std::string& artistCode) const {
  std::lock_guard lock(mutex_);
  auto it = artistInitialList_.find(artistCode);
  return it == artistInitialList_.end() ? std::string() : it->second;
}

// Blocks the calling thread until the answer came or failed. A login body makes it a POST without
// a cookie; otherwise the token rides in the cookie, a given one going before the stored one. The
// reason for an early return stays in the answer, where the message functions find it.
OtotoyManager::Answer OtotoyManager::request(const std::string& path, const std::optional<std::string>& loginBody,
                                             const std::optional<std::string>& token,
                                             const StoreJson::Selection* selection) {
  Answer answer;
  if (!StoreSettings::ototoyBaseUrl()) {
    answer.notConfigured = true;
    return answer;
  }
  platform::HttpRequest request;
  request.url = createEndPoint(path);
  request.timeout = idleTimeout_.load();
  // The idle timeout alone would let a store that sends a few bytes now and then hold this thread
  // without end.
  request.totalTimeout = kAnswerTimeout;
  // The password or the account's token goes to the store's own address only.
  request.credentials = true;
  if (loginBody) {
    request.method = "POST";
    request.body = *loginBody;
  } else if (!StoreHeaders::add(request.headers, "Cookie",
                                 "app_token=" + (token ? *token : StoreAccounts::session(StoreAccounts::kOtotoy).value_or("")))) {
    answer.unsafeToken = true;
    return answer;
  }
  platform::HttpResult result = work_.perform(*worker_, request, uint64_t(32) << 20);
  if (result.error) {
    // When this gives no text, the answer holds neither unsent nor result, which the message
    // functions report as a network error.
    answer.unsent = platform::refusedOptionMessage(*result.error);
    return answer;
  }
  return answerOf(result.body, selection);
}

// json is set for an answer that is an object, result only when that member is a text. Broken JSON
// or an array leaves both unset and so counts as no usable answer.
OtotoyManager::Answer OtotoyManager::answerOf(std::string_view body, const StoreJson::Selection* selection) {
  Answer answer;
  nlohmann::json json = StoreJson::parseSelected(body, selection ? *selection : accountAnswer());
  if (!json.is_object()) return answer;
  if (auto it = json.find("result"); it != json.end() && it->is_string()) answer.result = it->get<std::string>();
  answer.json = std::move(json);
  return answer;
}

// The causes found before sending come first, since result is unset for them too and they would
// pass for a network error. A result that is present means the store answered and refused.
std::string OtotoyManager::fixedFailureMessage(const Answer& answer) const {
  if (answer.notConfigured) return platform::localizedString("IDS_LBL_STORE_NOT_CONFIGURED");
  if (answer.unsafeToken) return platform::localizedString("IDS_LBL_ERR_COM_SIGN_IN_AGAIN");
  if (answer.unsent) return *answer.unsent;
  return platform::localizedString(answer.result ? "IDS_LBL_WRONG_ID_PWD" : kOtotoyNetworkErrorKey);
}

std::string OtotoyManager::listFailureMessage(const Answer& answer) const {
  if (answer.notConfigured) return platform::localizedString("IDS_LBL_STORE_NOT_CONFIGURED");
  if (answer.unsafeToken) return platform::localizedString("IDS_LBL_ERR_COM_SIGN_IN_AGAIN");
  if (answer.unsent) return *answer.unsent;
  if (!answer.result) return platform::localizedString(kOtotoyNetworkErrorKey);
  // Reached when the store did answer, which includes a list refused as too long. "%@" is the
  // place of the contact text; a translation without it is shown as it stands.
  std::string text = platform::localizedString("IDS_LBL_STORE_DIALOG_NO_GET_LIST");
  const size_t at = text.find("%@");
  if (at != std::string::npos) text.replace(at, 2, platform::localizedString("IDS_LBL_OTOTOY_CONTACT"));
  return text;
}

// ---- Account -----------------------------------------------------------------------------

void OtotoyManager::ototoySignin(const std::string& mailAddress, const std::string& password) {
  // A failure brings two calls: first the text for the user, then ototoyDidSignin() with the
  // store's result, or none when there was no usable one. Success brings the second call alone.
  spawn([this, mailAddress, password] {
    const Answer answer = request("auth/login", "email=" + StoreFormEncoding::alphanumericOnly(mailAddress) +
                                                    "&password=" + StoreFormEncoding::alphanumericOnly(password));
    std::optional<std::string> result = answer.result;
    const std::string token = answer.ok() ? extractString(*answer.json, "token") : std::string();
    if (answer.ok() && StoreHeaders::isSafeValue(token)) {
      StoreAccounts::signedIn(StoreAccounts::kOtotoy, mailAddress, password, token);
    } else {
      std::string message = fixedFailureMessage(answer);
      if (answer.ok()) {
        // The token goes back in a header: with a control character it would add headers of its
        // own, so the answer is a broken one and signs nobody in.
        message = platform::localizedString("IDS_LBL_SERVER_ERROR");
        result.reset();
      }
      tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
    }
    tell([&](OtotoyManagerDelegate& d) { d.ototoyDidSignin(result); });
  });
}

// Waits for the store on the calling thread. The stored session stays whatever the answer;
// ototoySignoutInBackground() is the one that ends it.
bool OtotoyManager::ototoyLogout() {
  const Answer answer = request("auth/logout", std::nullopt);
  if (!answer.ok()) {
    const std::string message = fixedFailureMessage(answer);
    tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
  }
  return answer.ok();
}

void OtotoyManager::ototoySignoutInBackground() {
  // Read before signOut() and handed to request() by value: when the spawned work runs, the stored
  // session can no longer supply the token.
  const auto token = StoreAccounts::session(StoreAccounts::kOtotoy);
  StoreAccounts::signOut(StoreAccounts::kOtotoy);
  clearPurchases();
  if (!token || token->empty()) return;
  // The store's log-out as the sign-out's request: one it refuses, or that finds no store, is told
  // as every request of this client is told.
  spawn([this, token] {
    const Answer answer = request("auth/logout", std::nullopt, token);
    if (answer.ok()) return;
    const std::string message = fixedFailureMessage(answer);
    tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
  });
}

bool OtotoyManager::isSignedIn() const {
  const auto token = StoreAccounts::session(StoreAccounts::kOtotoy);
  return token && !token->empty();
}

// Blocks the caller. None means the request failed and the delegate has been told; an empty text
// means the store answered without a "code" text.
std::optional<std::string> OtotoyManager::ototoyLoginStatus() {
  const Answer answer = request("auth/stat", std::nullopt);
  if (!answer.ok()) {
    const std::string message = fixedFailureMessage(answer);
    tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
    return std::nullopt;
  }
  const std::string code = extractString(*answer.json, "code");
  std::fprintf(stderr, "LoginStatus is %s\n", code.c_str());
  return code;
}

// Blocks as well, with the same split between none and an empty text.
std::optional<std::string> OtotoyManager::ototoyLastDownloadDate() {
  const Answer answer = request("info/lastDownload", std::nullopt);
  if (!answer.ok()) {
    const std::string message = fixedFailureMessage(answer);
    tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
    return std::nullopt;
  }
  return extractString(*answer.json, "lastDownload");
}

// ---- Lists -------------------------------------------------------------------------------

// The artist list's entries as they are parsed, kept aside until the answer is read whole.
class OtotoyManager::ArtistListing {
 public:
  ArtistListing() {
    selection_.texts = {"result"};
    selection_.list = "artists";
    selection_.fields = {"code", "name", "name_for_sort"};
    selection_.entry = [this](const nlohmann::json& entry) {
      // The count includes the entry at hand, so a list of exactly kMaxListEntries is still taken.
      // One more marks it too long, and keepArtists() then refuses it whole instead of keeping a
      // part.
      if (++count_ > kMaxListEntries) {
        tooLong_ = true;
        return false;
      }
      const std::string code = extractString(entry, "code");
      // A code that comes twice keeps its last names.
      names_[code] = extractString(entry, "name");
      sortNames_[code] = extractString(entry, "name_for_sort");
      return true;
    };
    // A repeated "artists" member replaces the earlier one, so all that was gathered from that one
    // must go, the count and the mark included.
    selection_.restart = [this] {
      count_ = 0;
      tooLong_ = false;
      names_.clear();
      sortNames_.clear();
    };
  }
  // The functions in selection_ hold this object's address; those of a copy would go on filling
  // the original.
  ArtistListing(const ArtistListing&) = delete;
  ArtistListing& operator=(const ArtistListing&) = delete;

  const StoreJson::Selection& selection() const { return selection_; }
  bool tooLong() const { return tooLong_; }

  std::map<std::string, std::string> names_, sortNames_;

 private:
  StoreJson::Selection selection_;
  size_t count_ = 0;
  bool tooLong_ = false;
};

// The track list's entries as they are parsed: the tracks of the year in their purchases, and
// what the WAV names need of every track; kept aside until the answer is read whole.
class OtotoyManager::TrackListing {
 public:
  // The half-year limit is worked out once, so the whole list is held against the same moment.
  TrackListing(int64_t filterYear, std::time_t now) : filterYear_(filterYear), since_(halfYearBeforeDate(now)) {
    selection_.texts = {"result"};
    selection_.list = "tracks";
    selection_.fields = trackFields();
    selection_.entry = [this](const nlohmann::json& entry) { return add(Track::from(entry)); };
    selection_.restart = [this] {
      count_ = 0;
      tooLong_ = false;
      groups_.clear();
      claims_ = WavNameClaims();
    };
  }
  TrackListing(const TrackListing&) = delete;
  TrackListing& operator=(const TrackListing&) = delete;

  const StoreJson::Selection& selection() const { return selection_; }
  bool tooLong() const { return tooLong_; }
  // Empties the listing, so it is called once, after the parse has ended.
  std::vector<std::vector<Track>> takeGroups() { return std::move(groups_); }
  std::map<std::string, int64_t> sharedWavNames() { return claims_.finish(); }

 private:
  // Grouped as groupTracks groups the year's tracks.
  bool add(Track track) {
    // Counts tracks outside the listed period too: the limit is on the answer, not on what is
    // shown of it.
    if (++count_ > kMaxListEntries) {
      tooLong_ = true;
      return false;
    }
    // From every purchase, not the year's: a file's name must not change with the year listed.
    claims_.add(track);
    if (!isListed(track, filterYear_, since_)) return true;
    // A group gets its first track as soon as it is made, so none is empty and back().back() is
    // valid once there is a group.
    if (groups_.empty() || groups_.back().back().pcode != track.pcode ||
        groups_.back().back().purchaseDate != track.purchaseDate)
      groups_.emplace_back();
    groups_.back().push_back(std::move(track));
    return true;
  }

  const int64_t filterYear_;
  const std::time_t since_;
  StoreJson::Selection selection_;
  size_t count_ = 0;
  bool tooLong_ = false;
  std::vector<std::vector<Track>> groups_;
  WavNameClaims claims_;
};

// Works on the calling thread and is silent on success: the names stand in the maps when it
// returns.
void OtotoyManager::ototoyArtistPurchaseHistory() {
  ArtistListing listing;
  const Answer answer = request("list/artists", std::nullopt, std::nullopt, &listing.selection());
  if (keepArtists(answer, listing) != ListReading::Read) {
    const std::string message = listFailureMessage(answer);
    tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
  }
}

// Takes the text of an answer in place of a request, goes the same way from answerOf() on, and
// tells the delegate nothing.
OtotoyManager::ListReading OtotoyManager::readArtists(std::string_view answer) {
  ArtistListing listing;
  return keepArtists(answerOf(answer, &listing.selection()), listing);
}

// Both tests come before the maps are touched, so a failed list leaves the old names in place. A
// good one is merged: its artists are overwritten, those it lacks stay.
OtotoyManager::ListReading OtotoyManager::keepArtists(const Answer& answer, ArtistListing& listing) {
  if (!answer.ok()) return ListReading::NoList;
  if (listing.tooLong()) return ListReading::TooLong;
  std::lock_guard lock(mutex_);
  for (auto& [code, name] : listing.names_) artistDataList_[code] = std::move(name);
  for (auto& [code, name] : listing.sortNames_) artistInitialList_[code] = std::move(name);
  return ListReading::Read;
}

void OtotoyManager::ototoyTrackPurchaseHistoryAfterArtists(int64_t filterYear) {
  spawn([this, filterYear] {
    // Artists go first because addPurchaseList() copies their names into the records, sorts by
    // their sort names and leaves records already listed untouched, so names arriving later would
    // not reach them. A failed artist list does not keep the tracks from being read.
    ototoyArtistPurchaseHistory();
    ototoyTrackPurchaseHistory(filterYear);
  });
}

void OtotoyManager::ototoyTrackPurchaseHistory(int64_t filterYear) {
  spawn([this, filterYear] {
    // The listing belongs to this piece of work and is filled while request() parses, so no shared
    // list changes before keepTracks().
    TrackListing listing(filterYear, now_());
    const Answer answer = request("list/tracks", std::nullopt, std::nullopt, &listing.selection());
    if (keepTracks(answer, listing) != ListReading::Read) {
      // A list that did not come (or came too long to be one) says nothing of the period: the
      // listing stops, it does not end as an empty one.
      const std::string message = listFailureMessage(answer);
      tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
      tell([](OtotoyManagerDelegate& d) { d.ototoyPurchaseHistoryDidStop(); });
      return;
    }
    tell([](OtotoyManagerDelegate& d) { d.ototoyDidPurchaseHitory(); });
  });
}

OtotoyManager::ListReading OtotoyManager::readTracks(std::string_view answer, int64_t filterYear) {
  TrackListing listing(filterYear, now_());
  return keepTracks(answerOf(answer, &listing.selection()), listing);
}

OtotoyManager::ListReading OtotoyManager::keepTracks(const Answer& answer, TrackListing& listing) {
  if (!answer.ok()) return ListReading::NoList;
  if (listing.tooLong()) return ListReading::TooLong;
  // Taken after the parse has ended, and outside the lock, which the name claims do not need.
  std::vector<std::vector<Track>> groups = listing.takeGroups();
  auto shared = listing.sharedWavNames();
  {
    std::lock_guard lock(mutex_);
    // Replaced whole, while albums and purchases are added to: the claims cover the full answer
    // whatever the year, so they serve records listed earlier too. An album is filed under the
    // code of its first track in list order, the same number addPurchaseList() gives the purchase.
    sharedWavNames_ = std::move(shared);
    // The tracks are in place before the purchases that show them are.
    for (const auto& group : groups) allAlbumListDic_[numberOf(group.front().code)] = group;
  }
  // Called with the lock released, as it takes mutex_ itself for names and records.
  addPurchaseList(groups);
  return ListReading::Read;
}

std::string OtotoyManager::extractString(const nlohmann::json& track, const char* key) {
  if (!track.is_object()) return {};
  auto it = track.find(key);
  return it != track.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int64_t OtotoyManager::extractNumber(const nlohmann::json& track, const char* key) {
  return numberOf(extractString(track, key));
}

// Reads the leading number and ignores what follows: "24bit" gives 24, "" and "abc" give 0. A
// number too large is held at the limit of long long. Callers take 0 as a missing value.
int64_t OtotoyManager::numberOf(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : value;
}

// The match is exact: "WAV" gives 0, as an unknown format does.
int64_t OtotoyManager::convertOtotoyMediaType(const std::string& format) {
  if (format == "wav") return 1;
  if (format == "alac") return 2;
  if (format == "aac") return 3;
  if (format == "mp3") return 4;
  if (format == "flac") return 5;
  if (format == "dsf" || format == "dff") return 6;
  return 0;
}

// A member that is absent or no text becomes an empty one. Numbers stay texts here, since the
// codes are sorted as texts, and numberOf() reads them where they are used.
OtotoyManager::Track OtotoyManager::Track::from(const nlohmann::json& entry) {
  Track track;
  track.code = extractString(entry, "code");
  track.pcode = extractString(entry, "pcode");
  track.acode = extractString(entry, "acode");
  track.title = extractString(entry, "title");
  track.ptitle = extractString(entry, "ptitle");
  track.purchaseDate = extractString(entry, "purchase_date");
  track.purchasedFormat = extractString(entry, "purchased_format");
  track.dsdExists = extractString(entry, "dsd_exists");
  track.dsdSuffix = extractString(entry, "dsd_suffix");
  track.bitDepth = extractString(entry, "bit_depth");
  track.freq = extractString(entry, "freq");
  return track;
}

std::vector<OtotoyManager::Track> OtotoyManager::tracksOf(const nlohmann::json& tracks) {
  std::vector<Track> list;
  if (!tracks.is_array()) return list;
  list.reserve(tracks.size());
  for (const nlohmann::json& entry : tracks)
    if (entry.is_object()) list.push_back(Track::from(entry));
  return list;
}

// A DSD track goes by its suffix whatever format was purchased. File name, media type and download
// address must all take the format from here, or they would not agree on what is fetched.
std::string OtotoyManager::formatTextOf(const Track& track) {
  return track.dsdExists == "t" ? track.dsdSuffix : track.purchasedFormat;
}

// Before the name is sanitized, position 3 titled "Intro" as "wav" gives " 3_Intro.wav", with a
// space filling the second digit, and with album 900 " 3_Intro (900).wav". Other formats go by the
// track code, 1234 as "aac" giving "1234.m4a", so title, position and album play no part.
std::string OtotoyManager::fileNameFromPurchase(int64_t trackCode, const std::string& format, int64_t trackNumber,
                                                const std::string& title, std::optional<int64_t> album) {
  // Title and format are the store's texts: one plain file name whatever they hold.
  if (format == "wav") {
    char number[32];
    std::snprintf(number, sizeof number, "%2" PRId64, trackNumber);
    // A long title gives way: the album and the extension stay, or the file is no WAV file.
    const std::string tail = (album ? " (" + std::to_string(*album) + ")" : std::string()) + ".wav";
    return StoreFileNames::sanitizedName(std::string(number) + "_" + title, tail);
  }
  const std::string extension = (format == "aac" || format == "alac") ? std::string("m4a") : format;
  return StoreFileNames::sanitizedComponent(std::to_string(trackCode) + "." + extension);
}

std::vector<OtotoyManager::Track> OtotoyManager::sortedByCode(std::vector<Track> group) {
  // Codes compare as texts, so "10" comes before "9", and the stable sort keeps equal codes in
  // list order. WavNameClaims counts its positions by the same order; a change to one must be made
  // to the other.
  std::stable_sort(group.begin(), group.end(), [](const Track& a, const Track& b) { return a.code < b.code; });
  return group;
}

// Expects the tracks in list order, as WavNameClaims finds a purchase by its neighbours.
std::map<std::string, int64_t> OtotoyManager::sharedWavNames(const std::vector<Track>& tracks) {
  WavNameClaims claims;
  for (const Track& track : tracks) claims.add(track);
  return claims.finish();
}

std::time_t OtotoyManager::halfYearBeforeDate(std::time_t now) {
  std::tm tm{};
  gmtime_r(&now, &tm);
  // For 15 March 2024 the month is 2 - 6 = -4, which becomes 8, September, of 2023.
  int month0 = tm.tm_mon - 6, year = tm.tm_year + 1900;
  if (month0 < 0) {
    month0 += 12;
    --year;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month0;
  tm.tm_mday = std::min(tm.tm_mday, ototoyDaysInMonth(year, month0));  // 31 August -> 28/29 February
  // This may pass 23, and timegm() then carries it into the next day: 15 August 2024 at 10:00 UTC
  // gives 15 February at 19:00, while 20:00 gives 16 February at 05:00.
  tm.tm_hour += 9;
  return timegm(&tm);
}

std::vector<OtotoyManager::Track> OtotoyManager::filterAnArray(const std::vector<Track>& tracks, int64_t filterYear,
                                                               std::time_t now) {
  std::vector<Track> kept;
  const std::time_t since = halfYearBeforeDate(now);
  for (const Track& track : tracks)
    if (isListed(track, filterYear, since)) kept.push_back(track);
  return kept;
}

bool OtotoyManager::isListed(const Track& track, int64_t filterYear, std::time_t since) {
  const std::string& date = track.purchaseDate;
  // Year 0 asks for the last half-year. Any other is matched against the first four characters, so
  // 2023 takes "2023-05-01". A track without a date is in neither view.
  if (filterYear != 0) return date.size() >= 4 && date.compare(0, 4, std::to_string(filterYear)) == 0;
  const auto day = parseOtotoyDay(date);
  // Strictly later, with a day counted from its midnight: when the limit is 15 February at 19:00,
  // a track of 15 February is out and one of 16 February is in.
  return day && *day > since;
}

// Neighbours with the same pcode and date form one purchase, so the order of the list decides: a
// purchase met again after another one starts a new group. TrackListing::add() follows the same
// rule, and the two must stay alike.
std::vector<std::vector<OtotoyManager::Track>> OtotoyManager::groupTracks(const std::vector<Track>& tracks) {
  std::vector<std::vector<Track>> groups;
  for (const Track& track : tracks) {
    if (groups.empty() || groups.back().back().pcode != track.pcode ||
        groups.back().back().purchaseDate != track.purchaseDate)
      groups.emplace_back();
    groups.back().push_back(track);
  }
  return groups;
}

void OtotoyManager::addPurchaseList(const std::vector<std::vector<Track>>& groups) {
  struct First {
    // Points into groups, which must stay unchanged until the loop below is through.
    const Track* track;
    std::string artistSortName;
    size_t count;
  };
  std::vector<First> firsts;
  for (const auto& group : groups) {
    if (group.empty()) continue;
    // The sort name is fetched once here, so the comparison below needs no lock.
    firsts.push_back({&group.front(), getArtistKanaName(group.front().acode), group.size()});
  }
  // Newest purchase first, then by artist sort name, then by pcode as text. Only the purchases of
  // this call are sorted: their numbers go to the end of purchaseIDList_, behind those listed
  // before.
  std::stable_sort(firsts.begin(), firsts.end(), [](const First& a, const First& b) {
    const std::string da = ototoyLowerAscii(a.track->purchaseDate), db = ototoyLowerAscii(b.track->purchaseDate);
    if (da != db) return da > db;
    const std::string aa = ototoyLowerAscii(a.artistSortName), ab = ototoyLowerAscii(b.artistSortName);
    if (aa != ab) return aa < ab;
    return ototoyLowerAscii(a.track->pcode) < ototoyLowerAscii(b.track->pcode);
  });
  for (const First& first : firsts) {
    const Track& track = *first.track;
    const int64_t id = numberOf(track.code);
    // A code that reads as 0 cannot name a purchase. One already listed keeps its record, with the
    // tracks and download states it holds.
    if (id == 0 || purchase(id)) continue;
    const std::string format = formatTextOf(track);
    const int64_t bits = numberOf(track.bitDepth), rate = numberOf(track.freq);
    const int64_t pcode = numberOf(track.pcode);
    // A missing or zero bit depth counts as 16 bits, a missing or zero rate as 44100 Hz.
    auto record = OtotoyPurchaseItem::initWithTitle(track.ptitle, getArtistName(track.acode),
                                                    convertOtotoyMediaType(format), bits == 0 ? 16 : bits,
                                                    rate == 0 ? 44100 : rate, getJacketImageUrl(pcode),
                                                    platform::Url::parse(getDownloadUrl(id, format)));
    record->setPurchaseID(id);
    record->setTrackCount(int64_t(first.count));
    record->setAlbumCode(pcode);
    // A single track is filled in at once. A larger purchase gets its tracks from
    // ototoyShowAlbumContents().
    if (first.count == 1) record->setTrack(1, trackItemFromData(track, id, 1));
    std::lock_guard lock(mutex_);
    // The lock was released after the check above, so another thread may have added the number
    // since. emplace() then keeps the earlier record, and the list gets no second entry.
    if (purchasedData_.emplace(id, record).second) purchaseIDList_.push_back(id);
  }
}

// Takes mutex_ both here and in getArtistName(), so the caller must not hold it.
std::shared_ptr<PurchaseTrackItem> OtotoyManager::trackItemFromData(const Track& track, int64_t purchaseID,
                                                                    int64_t trackNum) const {
  auto item = std::make_shared<PurchaseTrackItem>();
  const std::string format = formatTextOf(track);
  const int64_t bits = numberOf(track.bitDepth), rate = numberOf(track.freq);
  const int64_t number = trackNum < 2 ? 1 : trackNum;
  item->setTitle(track.title);
  item->setArtistName(getArtistName(track.acode));
  item->setBitPerSample(bits == 0 ? 16 : bits);
  item->setSamplingRate(rate == 0 ? 44100 : rate);
  item->setTrackNo(number);
  const int64_t code = numberOf(track.code);
  std::string fileName = fileNameFromPurchase(code, format, number, track.title);
  {
    std::lock_guard lock(mutex_);
    // An entry exists for a name that different tracks would take. The track it holds keeps the
    // name; another gets the purchase number added, so that neither replaces the other's file nor
    // counts as downloaded because of it.
    const auto shared = sharedWavNames_.find(fileName);
    if (format == "wav" && shared != sharedWavNames_.end() && shared->second != code)
      fileName = fileNameFromPurchase(code, format, number, track.title, purchaseID);
  }
  item->setFileName(fileName);
  item->setMediaType(convertOtotoyMediaType(format));
  item->setFileUrl(getDownloadUrl(code, format));
  // Looks for the final name, so it has to follow the choice above.
  item->setDownloadComplete(existsDownloadedFile(item->fileName()));
  return item;
}

void OtotoyManager::ototoyShowAlbumContents(int64_t purchaseID) {
  auto record = purchase(purchaseID);
  std::vector<Track> group;
  {
    // The tracks are copied out, so the items can be built without the lock, which
    // trackItemFromData() takes itself.
    std::lock_guard lock(mutex_);
    auto it = allAlbumListDic_.find(purchaseID);
    if (it != allAlbumListDic_.end()) group = it->second;
  }
  if (record) {
    int64_t position = 0;
    // The position in code order becomes the track number, both in the record and in the name of a
    // WAV file.
    for (const Track& track : sortedByCode(group)) {
      auto item = trackItemFromData(track, purchaseID, ++position);
      std::lock_guard lock(mutex_);
      record->setTrack(position, item);
    }
  }
  // Told for an unknown purchase too, so a screen waiting for the list still gets its call.
  tell([](OtotoyManagerDelegate& d) { d.ototoyListInAlbum(); });
}

// ---- Downloads ---------------------------------------------------------------------------

std::optional<std::filesystem::path> OtotoyManager::downloadFolder() const { return downloads_.folder(); }

bool OtotoyManager::existsDownloadedFile(const std::string& fileName) const { return downloads_.existsDownloadedFile(fileName); }

bool OtotoyManager::isAlreadyDownloadingWithPurchaseID(int64_t purchaseID, int64_t track) const {
  return downloads_.isRunning(StoreDownloads::downloadKey(purchaseID, track));
}

void OtotoyManager::ototoyDownloadRequest(int64_t purchaseID, bool now) {
  if (now) ototoyDownloadPurchaseID(purchaseID);
}

void OtotoyManager::ototoyDownloadPurchaseID(int64_t purchaseID) {
  auto record = purchase(purchaseID);
  if (!record) return;
  std::vector<int64_t> waiting;
  {
    // The tracks are picked under the lock and started after it is released, as downloadItem()
    // takes mutex_ itself. Numbers run from 1; a position not filled in yet, a finished track or
    // one not waiting is passed over.
    std::lock_guard lock(mutex_);
    const auto count = int64_t(record->trackDownloadProgressInfo().size());
    for (int64_t n = 1; n <= count; ++n)
      if (auto item = record->track(n); item && !item->downloadComplete() && item->downloadStatus() == kPurchaseDownloadStatusWaiting)
        waiting.push_back(n);
  }
  for (const int64_t track : waiting) downloadItem(purchaseID, track);
}

void OtotoyManager::ototoyDownloadTrackNo(int64_t purchaseID, int64_t track) { downloadItem(purchaseID, track); }

void OtotoyManager::downloadItem(int64_t purchaseID, int64_t track) {
  auto record = purchase(purchaseID);
  // An unknown purchase, a missing folder or a track without a source ends the request without a
  // call to the delegate.
  if (!record || !downloadFolder()) return;
  const auto source = StoreDownloads::trackFile(record.get(), track, mutex_);
  if (!source) return;
  const std::string& fileName = source->fileName;
  const std::string& url = source->url;
  // Only a file already in the library folder stops a download; a storage copy does not.
  if (downloads_.existsInFolder(fileName)) {
    tell([&](OtotoyManagerDelegate& d) { d.downloadAlreadyExists(purchaseID, track); });
    return;
  }
  const std::string key = StoreDownloads::downloadKey(purchaseID, track);
  if (downloads_.isRunning(key)) return;
  // The downloads share one serial queue, so their progress and completion blocks run one after
  // another.
  auto manager = DownloadHttpManager::create(worker_, downloads_.queue());
  manager->setHandlerProgress([this, key, purchaseID, track](DownloadHttpManager&, int64_t written, int64_t expected) {
    // -1 stands for a length not known; the record and the delegate get 0 for it.
    if (expected == -1) expected = 0;
    auto record = purchase(purchaseID);
    if (!record) return;
    {
      std::lock_guard lock(mutex_);
      record->setTrackDownloadProgressValue(track, written, expected);
      // The key is set after a 202: on the repeated tries the record still follows the progress,
      // but the delegate does not hear of it.
      if (skipProgress_.count(key)) return;
    }
    tell([&](OtotoyManagerDelegate& d) { d.downloadProgress(purchaseID, track, written, expected); });
  });
  manager->setHandler([this, fileName, purchaseID, track](DownloadHttpManager&, const std::optional<std::filesystem::path>& file,
                                                           const std::optional<platform::Error>& error) {
    downloadFinished(file, error, fileName, purchaseID, track);
    // Pairs with begin() below and comes last: once no work is left, a waiting destructor goes on
    // and this object may be gone.
    work_.end();
  });
  // Counted before the transfer can start, so its end() cannot come first.
  if (!work_.begin()) return;  // quitting
  // The start waits for the download's turn, and the token is read then, so a sign-in made in
  // between is taken up.
  const bool added = downloads_.add(key, manager, [this, manager, url] {
    // A turn that comes after the quit's cancel ends the transfer unstarted.
    if (work_.stopped()) manager->cancel();
    else manager->startOtotoyConnectionWithURL(url, StoreAccounts::session(StoreAccounts::kOtotoy).value_or(""));
  });
  // A download that was not taken has no completion block to come, so its count is given back
  // here.
  if (!added) work_.end();
}

void OtotoyManager::downloadFinished(const std::optional<std::filesystem::path>& file,
                                     const std::optional<platform::Error>& error, const std::string& fileName,
                                     int64_t purchaseID, int64_t track) {
  const std::string key = StoreDownloads::downloadKey(purchaseID, track);
  // The domain is tested along with the code, since the same number may mean something else in
  // another domain.
  const bool accepted = error && error->domain == DownloadHttpManagerErrorDomain && error->code == kDownloadErrorAccepted;
  if (accepted) {
    bool again;
    {
      std::lock_guard lock(mutex_);
      // A track without an entry starts at 0 and so gets kMaxRetries further tries. The 202 after
      // those clears the entry and goes on to the failure path below.
      int& retries = retryCount_[key];
      again = retries < kMaxRetries;
      if (again) {
        ++retries;
        skipProgress_.insert(key);
      } else {
        retryCount_.erase(key);
        skipProgress_.erase(key);
      }
    }
    if (again) {
      // Taken out before the retry is scheduled, or downloadItem() could find the key still
      // running and do nothing.
      downloads_.remove(key);
      // The store is preparing the file: the screen starts the track again a second later.
      const bool known = purchase(purchaseID) != nullptr;
      // No transfer is started here: the true in downloadDidFinish() leaves that to the delegate.
      // When the purchase was no longer listed as the 202 came, nothing is told.
      schedule(kRetryDelay, [this, known, purchaseID, track] {
        if (known) tell([&](OtotoyManagerDelegate& d) { d.downloadDidFinish(purchaseID, track, true); });
      });
      return;
    }
  }
  // A file still not ready after every retry is a failure like any other. A whole file that does
  // arrive on the last turn is stored: telling a download that succeeded as failed would throw
  // away the purchase the user has just received.
  StoreDownloads::Outcome outcome = downloads_.storeTrack(file, error, fileName, purchase(purchaseID).get(), track, mutex_);
  // Takes the place of whatever text storeTrack() chose for the 202.
  if (accepted) outcome.messageKey = "IDS_LBL_DIALOG_DEMO_DOWNLOAD_FAILED";
  const std::optional<std::string>& messageKey = outcome.messageKey;
  const bool finished = outcome.stored;
  {
    std::lock_guard lock(mutex_);
    // Success, failure and cancel alike clear the count, so a later request has its full number of
    // tries and its progress is told again.
    retryCount_.erase(key);
    skipProgress_.erase(key);
  }
  if (finished) {
    tell([&](OtotoyManagerDelegate& d) { d.downloadDidFinish(purchaseID, track, false); });
  } else {
    tell([](OtotoyManagerDelegate& d) { d.ototoyListInAlbum(); });
    if (messageKey) {
      const std::string message = platform::localizedString(*messageKey);
      std::weak_ptr<std::atomic<bool>> alive = alive_;
      // Sent through the main queue on its own, so it may arrive after downloadDidCancel() below.
      // This object may be gone by then, hence the flag.
      platform::MainQueue::async([this, alive, message] {
        const auto flag = alive.lock();
        if (flag && *flag) tell([&](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
      });
    }
    tell([&](OtotoyManagerDelegate& d) { d.downloadDidCancel(purchaseID, track); });
  }
  // Comes last, so a delegate that asks for the same track during the calls above finds it still
  // running and starts no second transfer.
  downloads_.remove(key);
}

// Returns without waiting: a transfer that is cancelled still runs its completion block, and
// downloadFinished() then clears the track's state and tells the delegate.
void OtotoyManager::ototoyDownloadCancel(int64_t purchaseID, int64_t track) {
  downloads_.cancel(StoreDownloads::downloadKey(purchaseID, track));
}

bool OtotoyManager::ototoyDeleteDownloadFile(const PurchaseTrackItem& item, int64_t purchaseID, int64_t trackNo) {
  return downloads_.removeDownloadedTrack(item.fileName(), purchase(purchaseID).get(), trackNo, mutex_);
}
