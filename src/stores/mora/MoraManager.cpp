/*
 * Talks to the mora store: it signs in, lists purchases month by month, asks for download
 * addresses and runs the track downloads, reporting each outcome to a delegate through tell.
 * Requests run as spawned work and go through post, whose Answer is either matched against the
 * success code of its path or turned into text by failureMessage. A purchase must be in
 * purchasedData_ before its tracks, addresses and downloads can be handled, since the later steps
 * look the record up by its ID. mutex_ guards the purchase maps, the months still to read and the
 * contents of the shared records. The number listing_ marks history work as outdated, and alive_
 * does the same for callbacks that wait on the clock or the main queue.
 */
#include "stores/mora/MoraManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "stores/account/StoreAccounts.h"
#include "stores/account/StoreSettings.h"
#include "stores/download/StoreFileNames.h"
#include "stores/net/DownloadHttpManager.h"
#include "stores/net/StoreFormEncoding.h"
#include "stores/net/StoreHeaders.h"
#include "stores/net/StoreJson.h"

namespace {

constexpr const char* kSigninPath = "/meta/signin.do";
constexpr const char* kHistoryPath = "/meta/purchaseHistory.do";
constexpr const char* kRedownloadPath = "/meta/redownloadRequest.do";
constexpr const char* kDownloadUrlPath = "/meta/getDownloadUrl.do";
constexpr const char* kDownloadCompletePath = "/meta/downloadComplete.do";

// Each path has a success code of its own, and a caller compares only with the one for the path it
// posted to.
constexpr const char* kSigninSuccess = "SM0301000";
constexpr const char* kHistorySuccess = "SM0307000";
constexpr const char* kRedownloadSuccess = "SM0310000";
constexpr const char* kDownloadUrlSuccess = "SM0308000";
// Neither success nor final failure: getDownloadURL waits and asks again. The code is not in
// kMessages, so the message for giving up is built there by hand.
constexpr const char* kDownloadUrlBusy = "SM0306010";
constexpr const char* kDownloadCompleteSuccess = "SM0309000";

constexpr const char* kNetworkErrorKey = "IDS_LBL_NETWORK_ERROR_RECONFIRM";
constexpr const char* kNotConfiguredKey = "IDS_LBL_STORE_NOT_CONFIGURED";

// Both ends of a range are included. The search takes the first range that fits.
struct CodeRange {
  const char* first;
  const char* last;  // same as first for one code
  const char* key;
};

// Result code -> message key. Ranges are of codes of one prefix and width.
constexpr CodeRange kMessages[] = {
    {"EM0301100", "EM0301100", "IDS_LBL_SERVER_ERROR"},
    {"EH1011001", "EH1011001", "IDS_LBL_SERVER_ERROR"},
    {"EM0310202", "EM0310202", "IDS_LBL_SERVER_ERROR"},
    {"EM0301101", "EM0301102", "IDS_LBL_WRONG_ID_PWD"},
    {"EH1011002", "EH1011002", "IDS_LBL_WRONG_ID_PWD"},
    {"EH1011004", "EH1011004", "IDS_LBL_WRONG_ID_PWD"},
    {"EM0301800", "EM0301801", "IDS_LBL_NOT_SUPPORTED_OS_DEVICE"},
    {"EM0307800", "EM0307800", "IDS_LBL_NOT_SUPPORTED_OS_DEVICE"},
    {"EM0310800", "EM0310800", "IDS_LBL_NOT_SUPPORTED_OS_DEVICE"},
    {"EM0308800", "EM0308800", "IDS_LBL_NOT_SUPPORTED_OS_DEVICE"},
    {"EM0328801", "EM0328801", "IDS_LBL_NOT_SUPPORTED_OS_DEVICE"},
    {"EM0301802", "EM0301803", "IDS_LBL_MAINTENANCE_MORA"},
    {"EM0301900", "EM0301901", "IDS_LBL_MAINTENANCE_MORA"},
    {"EM0307802", "EM0307802", "IDS_LBL_MAINTENANCE_MORA"},
    {"EM0301999", "EM0301999", "IDS_LBL_SYSTEM_ERROR"},
    {"EH1011999", "EH1011999", "IDS_LBL_SYSTEM_ERROR"},
    {"EM0307999", "EM0307999", "IDS_LBL_SYSTEM_ERROR"},
    {"EM0310999", "EM0310999", "IDS_LBL_SYSTEM_ERROR"},
    {"EM0308999", "EM0308999", "IDS_LBL_SYSTEM_ERROR"},
    {"EM0328999", "EM0328999", "IDS_LBL_SYSTEM_ERROR"},
    {"EH1011101", "EH1011101", "IDS_LBL_ACCOUNT_LOCKED_TRY_GAIN"},
    {"EH1011103", "EH1011103", "IDS_LBL_ACCOUNT_LOCKED_TRY_GAIN"},
    {"EH1011104", "EH1011104", "IDS_LBL_ACCOUNT_LOCKED_ASK"},
    {"EH1011105", "EH1011105", "IDS_LBL_NO_REGISTRATION_E_MAIL"},
    {"EH1011201", "EH1011201", "IDS_LBL_NO_REGISTRATION_E_MAIL"},
    {"EH1011203", "EH1011203", "IDS_LBL_WRONG_PWD"},
    {"EH1011800", "EH1011801", "IDS_LBL_ERR_COM_SIGN_IN_AGAIN"},
    {"EM0307100", "EM0307103", "IDS_LBL_ERR_PROCESS_UPDATE_PURCHASE"},
    {"EM0310100", "EM0310103", "IDS_LBL_ERR_PROCESS_UPDATE_PURCHASE"},
    {"EM0307104", "EM0307104", "IDS_LBL_TIME_OUT"},
    {"EM0310104", "EM0310104", "IDS_LBL_TIME_OUT"},
    {"EM0308104", "EM0308104", "IDS_LBL_TIME_OUT"},
    {"EM0307105", "EM0307105", "IDS_LBL_NO_ACCOUNT_REGISTRATION"},
    {"EM0310105", "EM0310105", "IDS_LBL_NO_ACCOUNT_REGISTRATION"},
    {"EM0308105", "EM0308105", "IDS_LBL_NO_ACCOUNT_REGISTRATION"},
    {"EM0310203", "EM0310203", "IDS_LBL_PRODUCT_CANCELLED"},
    {"EM0310204", "EM0310204", "IDS_LBL_NO_PURCHASE_HISTORY"},
    {"EM0310207", "EM0310207", "IDS_LBL_DOWNLOAD_UPPER_LIMIT"},
    {"EM0310208", "EM0310208", "IDS_LBL_DOWNLOAD_EXPIRED"},
    {"EM0310802", "EM0310802", "IDS_LBL_NOT_DOWNLOAD_MAINTENANCE"},
    {"EM0310902", "EM0310903", "IDS_LBL_NOT_DOWNLOAD_MAINTENANCE"},
    {"EM0308802", "EM0308802", "IDS_LBL_NOT_DOWNLOAD_MAINTENANCE"},
    {"EM0328802", "EM0328803", "IDS_LBL_NOT_DOWNLOAD_MAINTENANCE"},
    {"EM0328902", "EM0328903", "IDS_LBL_NOT_DOWNLOAD_MAINTENANCE"},
    {"EM0308100", "EM0308103", "IDS_LBL_SERVER_ERROR_AGAIN_HISTORY"},
    {"EM0328100", "EM0328102", "IDS_LBL_SERVER_ERROR_AGAIN_HISTORY"},
    {"EM0308205", "EM0308205", "IDS_LBL_SERVER_ERROR_TRY_AGAIN"},
    {"EM0308213", "EM0308213", "IDS_LBL_SERVER_ERROR_TRY_AGAIN"},
};

// A JSON number as a 64-bit integer: fractions cut, out of range or not a number gives 0.
int64_t wholeNumberOf(const nlohmann::json& value) {
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values and
  // a large one would turn negative. 9223372036854775808, one above INT64_MAX, gives 0.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    return u > uint64_t(INT64_MAX) ? 0 : int64_t(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  const double d = value.get<double>();
  // The limits lie just inside the 64-bit range of about 9.22e18, so the cast is always defined;
  // NaN fails both comparisons and gives 0. 44100.7 becomes 44100.
  return (d > -9.2e18 && d < 9.2e18) ? int64_t(d) : 0;
}

// Unlike extractNumber, this also takes numbers sent as strings: "24" and "24bit" both give 24,
// while "abc" and an empty string give 0. strtoll stops at the largest or smallest value when the
// digits overflow.
int64_t integerOf(const nlohmann::json& value) {
  if (value.is_number()) return wholeNumberOf(value);
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : number;
  }
  return 0;
}

std::string withCode(const char* key, const std::string& code) { return platform::localizedString(key) + " [" + code + "]"; }

}  // namespace

// Built on first use; the language makes that first construction happen once even when several
// threads arrive together.
MoraManager& MoraManager::sharedManager() {
  static MoraManager manager;
  return manager;
}

MoraManager::MoraManager() : worker_(platform::HttpWorker::shared()), clock_(&platform::Clock::steady()) {}

// The order matters: waiting callbacks are disarmed and the delegate is dropped before the
// transfers are cancelled, so their endings are not reported. The wait comes last because spawned
// work and download handlers hold a bare this.
MoraManager::~MoraManager() {
  alive_->store(false);
  delegate_.store(nullptr);
  for (auto& manager : downloads_.running()) manager->cancel();
  waitUntilIdle();
}

void MoraManager::setHttpWorker(std::shared_ptr<platform::HttpWorker> worker) { worker_ = std::move(worker); }
void MoraManager::setClock(platform::Clock& clock) { clock_ = &clock; }
void MoraManager::setReachabilityStatus(std::function<int()> status) { reachability_ = std::move(status); }
void MoraManager::setDownloadFolder(std::filesystem::path folder) { downloads_.setFolder(std::move(folder)); }

// The map is a copy, but its records are shared with the manager, which goes on changing them
// under mutex_.
std::map<int64_t, std::shared_ptr<PurchaseItem>> MoraManager::purchasedData() const {
  std::lock_guard lock(mutex_);
  return purchasedData_;
}

std::vector<int64_t> MoraManager::purchaseIDList() const {
  std::lock_guard lock(mutex_);
  return purchaseIDList_;
}

// Takes mutex_ itself, so no caller in this class may hold it. The returned pointer keeps the
// record alive even if clearPurchases empties the map meanwhile.
std::shared_ptr<PurchaseItem> MoraManager::purchase(int64_t purchaseID) const {
  std::lock_guard lock(mutex_);
  auto it = purchasedData_.find(purchaseID);
  return it == purchasedData_.end() ? nullptr : it->second;
}

std::vector<std::pair<int64_t, int64_t>> MoraManager::requestPurchasePeriodList() const {
  std::lock_guard lock(mutex_);
  return requestPurchasePeriodList_;
}

// Raising listing_ outdates requests already under way for the old months, so their answers cannot
// remove months from the new list.
void MoraManager::setRequestPurchasePeriodList(std::vector<std::pair<int64_t, int64_t>> months) {
  std::lock_guard lock(mutex_);
  requestPurchasePeriodList_ = std::move(months);
  ++listing_;
}

// The map and the ID list are emptied together, as they must hold the same purchases. The new
// listing number keeps an answer still on its way from filling them again.
void MoraManager::clearPurchases() {
  std::lock_guard lock(mutex_);
  purchasedData_.clear();
  purchaseIDList_.clear();
  ++listing_;
}

void MoraManager::spawn(std::function<void()> work) { work_.spawn(std::move(work)); }

// The callback holds only a weak reference to the flag, so it can find out that the manager has
// gone or stopped without touching any member first.
void MoraManager::schedule(std::chrono::milliseconds delay, std::function<void()> work) {
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  clock_->callAfter(delay, [alive, work = std::move(work)] {
    const auto flag = alive.lock();
    if (flag && *flag) work();
  });
}

void MoraManager::waitUntilIdle() {
  work_.waitUntilIdle();
}

bool MoraManager::waitUntilIdle(std::chrono::steady_clock::time_point deadline) { return work_.waitUntilIdle(deadline); }

void MoraManager::stopAllWork() {
  // Nobody hears how the work ends: the delegate goes first, after any report under way.
  {
    std::lock_guard lock(tellMutex_);
    delegate_.store(nullptr);
  }
  // Stopping comes before the cancels, so a transfer whose turn comes later sees work_.stopped()
  // in doDownload and cancels itself.
  work_.stop();
  alive_->store(false);  // retries waiting on the clock do nothing
  for (auto& manager : downloads_.running()) manager->cancel();
}

// Sends one request and waits for its answer, so it belongs on a worker, not on the caller's
// thread. resultCode is set only once the body has parsed as a JSON object, and json is then set
// as well; callers rely on this when they dereference json after matching a code. Whatever goes
// wrong before that leaves both empty, with a flag for the causes that have their own message.
MoraManager::Answer MoraManager::post(const std::string& path, const std::string& body, bool withSession) {
  Answer answer;
  const auto base = StoreSettings::moraBaseUrl();
  const auto token = StoreSettings::moraClientToken();
  platform::HttpRequest request;
  // A token the settings give unusable counts as none.
  if (!base || !token || !StoreHeaders::add(request.headers, "User-Agent", *token)) {
    answer.notConfigured = true;
    return answer;
  }
  // A session that cannot stand in a header ends the request here, before anything is sent; the
  // user is then asked to sign in again.
  if (withSession && !StoreHeaders::add(request.headers, "Cookie", StoreAccounts::session(StoreAccounts::kMora).value_or(""))) {
    answer.unsafeSession = true;
    return answer;
  }
  request.url = *base + path;
  request.method = "POST";
  request.body = body;
  request.timeout = kRequestTimeout;
  // The overall limit is three times the ordinary timeout.
  request.totalTimeout = kRequestTimeout * 3;
  // The client token and the sign-in body go to the store's own address only.
  request.credentials = true;
  platform::HttpResult result = work_.perform(*worker_, request, kMaxAnswerBytes);
  if (result.error) {
    // An oversized answer is told apart from a lost connection, because failureMessage words the
    // two differently. The parser below can set the same flag by its own limit.
    answer.tooLarge = result.error->code == platform::kHttpErrorDataLengthExceedsMaximum;
    answer.unsent = platform::refusedOptionMessage(*result.error);
    return answer;
  }
  nlohmann::json json = StoreJson::parse(result.body, kMaxParsedAnswerBytes, &answer.tooLarge);
  // Valid JSON that is not an object, such as an array, counts as no answer.
  if (!json.is_object()) return answer;
  if (auto code = json.find("resultCode"); code != json.end() && code->is_string()) answer.resultCode = code->get<std::string>();
  // The cookie's name=value only: its attributes (path, expiry, flags) sent back in "Cookie" would
  // reach the store as cookies of their own names.
  if (auto cookie = result.head.header("Set-Cookie")) answer.session = cookie->substr(0, cookie->find(';'));
  answer.json = std::move(json);
  return answer;
}

// The flags are tested before resultCode because each of them comes with an empty code, which
// would otherwise read as a network error.
std::string MoraManager::failureMessage(const Answer& answer) const {
  if (answer.notConfigured) return platform::localizedString(kNotConfiguredKey);
  if (answer.unsafeSession) return platform::localizedString("IDS_LBL_ERR_COM_SIGN_IN_AGAIN");
  if (answer.unsent) return *answer.unsent;
  // An answer came, but none the store would give.
  if (answer.tooLarge) return platform::localizedString("IDS_LBL_SERVER_ERROR");
  if (!answer.resultCode) return platform::localizedString(kNetworkErrorKey);
  if (auto message = errorMessageFromCode(*answer.resultCode)) return *message;
  // A code the table does not know still tells the user the store refused.
  return withCode("IDS_LBL_SERVER_ERROR", *answer.resultCode);
}

// Codes of equal length compare as text in the same order as their numbers. "EM0301102" shares the
// first seven characters "EM03011" with the range EM0301101 to EM0301102 and lies inside it, so it
// gives the wrong-ID message followed by " [EM0301102]". The length is tested first, so a shorter
// or longer code never matches. Nothing found means the caller must choose a message.
std::optional<std::string> MoraManager::errorMessageFromCode(const std::string& code) {
  for (const CodeRange& range : kMessages) {
    const std::string first = range.first, last = range.last;
    if (code.size() == first.size() && code.compare(0, 7, first, 0, 7) == 0 && code >= first && code <= last)
      return withCode(range.key, code);
  }
  return std::nullopt;
}

// ---- Sign-in -----------------------------------------------------------------------------

void MoraManager::moraSignin(const std::string& mailAddress, const std::string& password) {
  spawn([this, mailAddress, password] {
    const std::string body = "mailAddress=" + StoreFormEncoding::alphanumericOnly(mailAddress) +
                             "&password=" + StoreFormEncoding::alphanumericOnly(password);
    const Answer answer = post(kSigninPath, body, false);
    std::optional<std::string> code = answer.resultCode;
    if (code == std::string(kSigninSuccess) && StoreHeaders::isSafeValue(answer.session.value_or(""))) {
      StoreAccounts::signedIn(StoreAccounts::kMora, mailAddress, password, answer.session.value_or(""));
    } else {
      std::string message = failureMessage(answer);
      if (code == std::string(kSigninSuccess)) {
        // The cookie goes back in a header: with a control character it would add headers of
        // its own, so the answer is a broken one and signs nobody in.
        message = platform::localizedString("IDS_LBL_SERVER_ERROR");
        // Without this the delegate would receive the success code for a sign-in that was not
        // stored.
        code.reset();
      }
      tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
    }
    tell([&](MoraManagerDelegate& d) { d.moraDidSignin(code); });
  });
}

void MoraManager::moraSignout() {
  StoreAccounts::signOut(StoreAccounts::kMora);
  // Also raises the listing number, so a history answer still under way for the old account is
  // dropped.
  clearPurchases();
}

// Looks only at the stored session; the store is not asked whether it still accepts it.
bool MoraManager::isSignedIn() const {
  const auto session = StoreAccounts::session(StoreAccounts::kMora);
  return session && !session->empty();
}

// ---- Purchase history --------------------------------------------------------------------

void MoraManager::moraPurchaseHistory(int64_t page) {
  uint64_t listing;
  {
    std::lock_guard lock(mutex_);
    listing = listing_;
    listingStarted_ = clock_->now();
  }
  requestFirstMonth(page, listing);
}

// Cancels no request. Raising the number makes answers on their way stale, and the months not yet
// read stay in the list.
void MoraManager::moraStopPurchaseHistory() {
  std::lock_guard lock(mutex_);
  ++listing_;
}

// Reached at the start and again after each finished month. The number is checked together with
// the list under one lock, so a month of a newer listing is not read for an older one.
void MoraManager::requestFirstMonth(int64_t page, uint64_t listing) {
  std::pair<int64_t, int64_t> month;
  {
    std::lock_guard lock(mutex_);
    if (listing != listing_ || requestPurchasePeriodList_.empty()) return;
    month = requestPurchasePeriodList_.front();
  }
  spawn([this, month, page, listing] { historyRequest(month.first, month.second, page, listing); });
}

bool MoraManager::isCurrentListing(uint64_t listing) const {
  std::lock_guard lock(mutex_);
  return listing == listing_;
}

// Time counts from moraPurchaseHistory over all months together, not for each month or page.
bool MoraManager::listingOverdue(uint64_t listing) const {
  std::lock_guard lock(mutex_);
  return listing == listing_ && clock_->now() - listingStarted_ > kMaxListingTime;
}

// Reads one page of one month. There are four ways on: no usable answer stops the listing, a
// refusal goes to the next month at once, a further page is spawned, and the last page ends the
// month. The delegate hears of the end only when no month is left.
void MoraManager::historyRequest(int64_t year, int64_t month, int64_t page, uint64_t listing) {
  char body[160];
  // Year 2024, month 3 and page 1 end in "&page=1&sortColumn=3&sortOrder=2&period=2024/03". Even
  // four numbers of 20 characters each make 126 characters, so the buffer suffices.
  std::snprintf(body, sizeof body, "count=%" PRId64 "&page=%" PRId64 "&sortColumn=3&sortOrder=2&period=%" PRId64 "/%02" PRId64,
                kHistoryPageCount, page, year, month);
  const Answer answer = post(kHistoryPath, body, true);
  // Replaced while asking (another period, a sign-out): neither its purchases nor its end count.
  if (!isCurrentListing(listing)) return;
  bool emptied = false;
  if (!answer.json || answer.notConfigured) {
    // Not answered: the month stays first, to be read again by the next listing.
    const std::string message = failureMessage(answer);
    tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
    tell([](MoraManagerDelegate& d) { d.moraPurchaseHistoryDidStop(); });
  } else if (answer.resultCode == std::string(kHistorySuccess)) {
    bool nextPage = false, overrun = false;
    if (auto kinds = answer.json->find("kindList"); kinds != answer.json->end() && kinds->is_array()) {
      for (const nlohmann::json& kind : *kinds) {
        if (!kind.is_object()) continue;
        const auto list = kind.find("list");
        // Other kinds, and a kind whose list is missing or empty, neither add purchases nor ask
        // for another page.
        const bool purchases = extractString(kind, "kind") == "05" && list != kind.end() && list->is_array() && !list->empty();
        if (!purchases) continue;
        // If a page held 20 entries, a total of 45 would ask for page 2 (45 > 20) and page 3 (45 >
        // 40) but not page 4 (45 is not above 60). The two flags allow one further request per
        // answer, even if several kinds in it qualify.
        if (!nextPage && !overrun && extractNumber(kind, "total") > kHistoryPageCount * page) {
          // Bounds the listing even if the store keeps naming a larger total.
          if (page >= kMaxHistoryPages || listingOverdue(listing)) {
            overrun = true;
          } else {
            nextPage = true;
            spawn([this, year, month, page, listing] { historyRequest(year, month, page + 1, listing); });
          }
        }
        // This page is added in either case, even when the listing then stops for an overrun. The
        // next page may already be running on another worker, which is why addPurchases checks for
        // duplicates under the lock.
        addPurchases(*list, listing);
      }
    }
    if (overrun) {
      // The month stays to be read, by a listing of its own.
      const std::string message = platform::localizedString("IDS_LBL_SERVER_ERROR");
      tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
      tell([](MoraManagerDelegate& d) { d.moraPurchaseHistoryDidStop(); });
      return;
    }
    // The month ends with its last page, once, whatever the answer's kinds.
    if (!nextPage) emptied = finishMonth(year, month, true, listing);
  } else {
    // The month's message comes before anything of the next month.
    const std::string message = failureMessage(answer);
    tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
    emptied = finishMonth(year, month, false, listing);
  }
  // Only the answer that ended the last month ends the listing, so it ends once.
  if (emptied) tell([](MoraManagerDelegate& d) { d.moraDidPurchaseHitory(); });
}

// Removes the month and moves on to the next; true means that this call removed the last one. A
// stale listing, or a month that is already gone, gives false and starts nothing, so the end is
// not reported twice. The month is looked up by value because it need not be the first any more.
bool MoraManager::finishMonth(int64_t year, int64_t month, bool afterPause, uint64_t listing) {
  bool more;
  {
    std::lock_guard lock(mutex_);
    if (listing != listing_) return false;
    auto it = std::find(requestPurchasePeriodList_.begin(), requestPurchasePeriodList_.end(), std::make_pair(year, month));
    if (it == requestPurchasePeriodList_.end()) return false;
    requestPurchasePeriodList_.erase(it);
    more = !requestPurchasePeriodList_.empty();
  }
  // Outside the block above, because requestFirstMonth locks mutex_ itself. After a month read to
  // its end the next one waits for kNextMonthDelay; after a refused one it follows at once.
  if (!more) return true;
  if (afterPause) schedule(kNextMonthDelay, [this, listing] { requestFirstMonth(1, listing); });
  else requestFirstMonth(1, listing);
  return false;
}

std::string MoraManager::extractString(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return {};
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing key, a number sent as a string and an entry that is not an object all give 0, so
// callers cannot tell them from a real 0.
int64_t MoraManager::extractNumber(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return 0;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return 0;
  return wholeNumberOf(*it);
}

// Maps the store's media number to the code kept in the records. 9 and 10 share the code 6, so the
// file extension must be taken from the original number, not from this code.
int64_t MoraManager::convertMediaType(int64_t mediaType) {
  switch (mediaType) {
    case 6: return 3;
    case 8: return 5;
    case 9:
    case 10: return 6;
    default: return 0;
  }
}

std::string MoraManager::extensionOfMediaType(int64_t mediaType) {
  switch (mediaType) {
    case 6: return "m4a";
    case 8: return "flac";
    case 9: return "dsf";
    case 10: return "dff";
    default: return "";
  }
}

// Material 12345 of purchase 678 with media 8 gives "0000012345_678.flac". The same name is used
// to look for a file already downloaded, so changing the form would make existing files go
// unrecognised.
std::string MoraManager::fileNameFromPurchase(int64_t purchaseID, int64_t material, int64_t media) {
  char name[96];
  std::snprintf(name, sizeof name, "%010" PRId64 "_%" PRId64 ".", material, purchaseID);
  return name + extensionOfMediaType(media);
}

// Keeps all that follows the marker, including any further parameters: "x?fileUrl=abc&n=1" gives
// "abc&n=1". The 8 is the length of "fileUrl=", and a URL without the marker gives an empty
// string.
std::string MoraManager::subStringAtFileUrl(const std::string& url) {
  const size_t at = url.find("fileUrl=");
  return at == std::string::npos ? std::string() : url.substr(at + 8);
}

std::shared_ptr<PurchaseTrackItem> MoraManager::trackItemFromData(const nlohmann::json& entry, int64_t purchaseID) const {
  // Also turns away entries that are not objects, as extractNumber gives 0 for them; the contains
  // and [] calls below may then take an object for granted.
  if (extractNumber(entry, "mediaFlg") != 1) return nullptr;
  const int64_t media = extractNumber(entry, "mediaType");
  const int64_t code = convertMediaType(media);
  auto item = std::make_shared<PurchaseTrackItem>();
  item->setTitle(extractString(entry, "title"));
  item->setArtistName(extractString(entry, "artistName"));
  // For this code the quality is fixed at 16 bits and 44100 Hz, whatever the entry says. Otherwise
  // it comes from the entry, and contains guards the lookup because [] on a const JSON object must
  // not be given a missing key.
  if (code == 3) {
    item->setBitPerSample(16);
    item->setSamplingRate(44100);
  } else {
    item->setBitPerSample(entry.contains("bitPerSample") ? integerOf(entry["bitPerSample"]) : 0);
    item->setSamplingRate(extractNumber(entry, "samplingFreq"));
  }
  // Tracks are numbered from 1, so a missing or zero number becomes track 1. readDownloadUrlAnswer
  // applies the same rule and so finds the same slot.
  item->setTrackNo(std::max<int64_t>(1, extractNumber(entry, "trackNo")));
  const int64_t material = entry.contains("materialNo") ? integerOf(entry["materialNo"]) : 0;
  item->setFileName(fileNameFromPurchase(purchaseID, material, media));
  item->setMediaType(code);
  item->setDownloadComplete(existsDownloadedFile(item->fileName()));
  return item;
}

// Without a listing number the purchases are added whatever listing is current.
void MoraManager::addPurchaseList(const nlohmann::json& list) { addPurchases(list, std::nullopt); }

// Records are built without the lock and added under it. An ID already known is skipped early to
// save that work, then checked again by emplace.
void MoraManager::addPurchases(const nlohmann::json& list, std::optional<uint64_t> listing) {
  if (!list.is_array()) return;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object()) continue;
    const int64_t id = extractNumber(entry, "purchaseId");
    // An entry without a usable purchase ID could not be looked up later, so it is left out along
    // with the two excluded sorts.
    if (id == 0 || extractString(entry, "mediaFormatNo") == "70" || extractNumber(entry, "kind") == 3) continue;
    {
      std::lock_guard lock(mutex_);
      if (purchasedData_.count(id)) continue;
    }
    const int64_t media = extractNumber(entry, "mediaType");
    const int64_t code = convertMediaType(media);
    const int64_t bits = code == 3 ? 16 : (entry.contains("bitPerSample") ? integerOf(entry["bitPerSample"]) : 0);
    const int64_t rate = code == 3 ? 44100 : extractNumber(entry, "samplingFreq");
    auto record = PurchaseItem::initWithTitle(extractString(entry, "title"), extractString(entry, "artistName"), code,
                                              bits, rate, extractString(entry, "imageUrl"), std::nullopt);
    record->setPurchaseID(id);
    record->setTrackCount(extractNumber(entry, "trackCount"));
    // For a purchase of one track the list entry itself describes that track, so it is filled in
    // at once. Longer ones get their tracks in readRedownloadAnswer.
    if (record->trackCount() == 1)
      if (auto track = trackItemFromData(entry, id)) record->setTrack(1, track);
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so clearPurchases cannot come in between and
    // have old purchases put back. The ID list grows only when the map did, which keeps the two in
    // step.
    if (listing && *listing != listing_) return;
    // Another worker may have added it meanwhile: the first one stays.
    if (purchasedData_.emplace(id, record).second) purchaseIDList_.push_back(id);
  }
}

// ---- Re-download and download addresses --------------------------------------------------

void MoraManager::moraRedownloadRequest(int64_t purchaseID, bool now) {
  spawn([this, purchaseID, now] {
    const Answer answer = post(kRedownloadPath, "mac=1&purchaseId=" + std::to_string(purchaseID), true);
    if (answer.resultCode != std::string(kRedownloadSuccess)) {
      tell([&](MoraManagerDelegate& d) { d.downloadAllCancel(purchaseID); });
      const std::string message = failureMessage(answer);
      tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
      return;
    }
    // json is certain to be set here, since post fills resultCode only from a parsed object.
    const nlohmann::json& json = *answer.json;
    const int64_t listID = readRedownloadAnswer(json, purchaseID);
    tell([&](MoraManagerDelegate& d) { d.moraDidRedownloadRequest(json); });
    if (now) getDownloadURL(purchaseID, listID, true, 0);
  });
}

void MoraManager::moraGetDownloadURL(int64_t purchaseID, int64_t urlID, bool now) {
  {
    std::lock_guard lock(mutex_);
    // Clears a cancel left from an earlier request, which would otherwise end this one at its
    // first busy answer.
    busyCancelled_.erase(purchaseID);
  }
  spawn([this, purchaseID, urlID, now] { getDownloadURL(purchaseID, urlID, now, 0); });
}

// Only leaves a mark, which getDownloadURL looks for after a busy answer and again when the wait
// is over.
void MoraManager::moraCancelDownloadURL(int64_t purchaseID) {
  std::lock_guard lock(mutex_);
  busyCancelled_.insert(purchaseID);
}

// Asks for the addresses, with busyRetries counting the repeats so far. Starting from 0, the store
// is asked at most kMaxBusyRetries + 1 times before the purchase is cancelled with a message.
// While waiting no worker is held: the clock calls back and new work is spawned.
void MoraManager::getDownloadURL(int64_t purchaseID, int64_t urlID, bool now, int busyRetries) {
  const Answer answer = post(kDownloadUrlPath, "downloadUrlId=" + std::to_string(urlID), true);
  if (answer.resultCode == std::string(kDownloadUrlBusy)) {
    bool cancelled;
    {
      std::lock_guard lock(mutex_);
      // Erasing takes the mark away as it is read, so one cancel ends one request.
      cancelled = busyCancelled_.erase(purchaseID) > 0;
    }
    if (cancelled) {
      tell([&](MoraManagerDelegate& d) { d.downloadAllCancel(purchaseID); });
      return;
    }
    if (busyRetries >= kMaxBusyRetries) {
      tell([&](MoraManagerDelegate& d) { d.downloadAllCancel(purchaseID); });
      const std::string message = withCode("IDS_LBL_SERVER_ERROR_TRY_AGAIN", kDownloadUrlBusy);
      tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
      return;
    }
    schedule(busyWaitOf(*answer.json), [this, purchaseID, urlID, now, busyRetries] {
      bool cancelled;
      {
        std::lock_guard lock(mutex_);
        // Asked a second time because the cancel may have come during the wait.
        cancelled = busyCancelled_.erase(purchaseID) > 0;
      }
      if (cancelled) {
        tell([&](MoraManagerDelegate& d) { d.downloadAllCancel(purchaseID); });
        return;
      }
      // The request blocks, so it goes back to a worker and does not run in the clock's callback.
      spawn([this, purchaseID, urlID, now, busyRetries] { getDownloadURL(purchaseID, urlID, now, busyRetries + 1); });
    });
    return;
  }
  if (answer.resultCode != std::string(kDownloadUrlSuccess)) {
    tell([&](MoraManagerDelegate& d) { d.downloadAllCancel(purchaseID); });
    const std::string message = failureMessage(answer);
    tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
    return;
  }
  // The addresses are stored for all purchases in the answer in any case; now decides only whether
  // their waiting tracks start.
  for (const int64_t id : readDownloadUrlAnswer(*answer.json))
    if (now) moraDownloadPurchaseID(id);
  tell([](MoraManagerDelegate& d) { d.moraDidGetDownloadList(); });
}

std::chrono::milliseconds MoraManager::busyWaitOf(const nlohmann::json& answer) {
  const auto it = answer.find("waitTime");
  // The value is multiplied by 1000 to give milliseconds: 2.5 becomes 2500, if that lies between
  // the two bounds. Without a number the shortest wait applies.
  if (it == answer.end() || !it->is_number()) return kMinimumBusyWait;
  // Bounded as a double first, so that no number, however large, overflows on the way.
  const double wait = it->get<double>() * 1000;
  if (!(wait > double(kMinimumBusyWait.count()))) return kMinimumBusyWait;
  if (wait >= double(kMaximumBusyWait.count())) return kMaximumBusyWait;
  return std::chrono::milliseconds(int64_t(wait));
}

// Fills the tracks of known purchases from the answer and returns the ID for the address request,
// or 0 when there is none. An answer may cover several purchases, and those not in purchasedData_
// are passed over.
int64_t MoraManager::readRedownloadAnswer(const nlohmann::json& json, int64_t purchaseID) {
  if (!json.is_object()) return 0;
  if (auto results = json.find("resultList"); results != json.end() && results->is_array()) {
    for (const nlohmann::json& element : *results) {
      if (!element.is_object()) continue;
      const auto tracks = element.find("trackList");
      if (tracks == element.end() || !tracks->is_array() || tracks->empty()) continue;
      const int64_t id = extractNumber(element, "purchaseId");
      auto record = purchase(id);
      if (!record) continue;
      for (const nlohmann::json& track : *tracks) {
        // Built before the lock is taken, as it also looks for the file on disk. A new item
        // replaces the old one in the record.
        auto item = trackItemFromData(track, id);
        if (!item) continue;
        std::lock_guard lock(mutex_);
        // A track the screen already queued keeps waiting: the answer names it anew, it does
        // not call its download off.
        const auto slot = record->track(item->trackNo());
        if (slot && !item->downloadComplete() && slot->downloadStatus() == kPurchaseDownloadStatusWaiting)
          item->setDownloadStatus(kPurchaseDownloadStatusWaiting);
        record->setTrack(item->trackNo(), item);
      }
    }
  }
  const int64_t listID = extractNumber(json, "downloadUrlId");
  // The lookup must come before the lock, because purchase takes mutex_ too.
  if (auto record = purchase(purchaseID)) {
    std::lock_guard lock(mutex_);
    record->setDownloadUrlID(listID);
  }
  return listID;
}

// Stores each address in its track and returns the IDs of the known purchases in answer order. A
// purchase is returned even if none of its tracks got an address.
std::vector<int64_t> MoraManager::readDownloadUrlAnswer(const nlohmann::json& json) {
  std::vector<int64_t> purchases;
  if (!json.is_object()) return purchases;
  const auto results = json.find("resultList");
  if (results == json.end() || !results->is_array()) return purchases;
  for (const nlohmann::json& element : *results) {
    if (!element.is_object()) continue;
    const int64_t id = extractNumber(element, "purchaseId");
    auto record = purchase(id);
    if (!record) continue;
    const auto tracks = element.find("trackList");
    {
      std::lock_guard lock(mutex_);
      if (tracks != element.end() && tracks->is_array()) {
        for (const nlohmann::json& track : *tracks) {
          if (extractNumber(track, "mediaFlg") != 1) continue;
          if (auto item = record->track(std::max<int64_t>(1, extractNumber(track, "trackNo"))))
            item->setFileUrl(extractString(track, "fileUrl"));
        }
      } else if (auto item = record->track(1)) {
        item->setFileUrl(extractString(element, "fileUrl"));
      }
    }
    purchases.push_back(id);
  }
  return purchases;
}

// ---- Completion report -------------------------------------------------------------------

void MoraManager::moraDownloadComplete(const std::string& fileUrl, bool result) {
  const int status = reachability_ ? reachability_() : int(platform::Reachability().currentReachabilityStatus());
  const std::string body = "fileUrl=" + subStringAtFileUrl(fileUrl) + "&commoChannel=" +
                           std::to_string(status == platform::Reachability::ReachableViaWiFi ? 1 : 0) +
                           "&result=" + (result ? "2" : "9");
  spawn([this, body] {
    const Answer answer = post(kDownloadCompletePath, body, true);
    if (answer.resultCode != std::string(kDownloadCompleteSuccess)) {
      const std::string message = failureMessage(answer);
      tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
    }
    // Told after a failure too, following the error message; the code is empty if no usable answer
    // came.
    tell([&](MoraManagerDelegate& d) { d.moraDidDownloadComplete(answer.resultCode); });
  });
}

// ---- Downloads ---------------------------------------------------------------------------

std::optional<std::filesystem::path> MoraManager::downloadFolder() const { return downloads_.folder(); }

bool MoraManager::existsDownloadedFile(const std::string& fileName) const { return downloads_.existsDownloadedFile(fileName); }

bool MoraManager::isAlreadyDownloadingWithPurchaseID(int64_t purchaseID, int64_t track) const {
  return downloads_.isRunning(StoreDownloads::downloadKey(purchaseID, track));
}

// Starts only tracks marked as waiting whose file is not there yet. Their numbers are gathered
// under the lock and started after it, because downloadItem takes mutex_ again and may call the
// delegate.
void MoraManager::moraDownloadPurchaseID(int64_t purchaseID) {
  auto record = purchase(purchaseID);
  if (!record) return;
  std::vector<int64_t> waiting;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [number, item] : record->trackDownloadProgressInfo())
      if (!item->downloadComplete() && item->downloadStatus() == kPurchaseDownloadStatusWaiting) waiting.push_back(item->trackNo());
  }
  for (const int64_t track : waiting) downloadItem(purchaseID, track);
}

void MoraManager::moraDownloadTrackNo(int64_t purchaseID, int64_t track) { downloadItem(purchaseID, track); }

void MoraManager::downloadItem(int64_t purchaseID, int64_t track) {
  auto record = purchase(purchaseID);
  if (!record) return;
  // The name and address are read under mutex_ by the helper, so it must not be held here. No
  // result means nothing is started or reported.
  const auto source = StoreDownloads::trackFile(record.get(), track, mutex_);
  if (!source) return;
  const std::string& fileName = source->fileName;
  const std::string& url = source->url;
  // Only a file already in the library folder stops a download; a storage copy does not.
  if (downloads_.existsInFolder(fileName)) {
    tell([&](MoraManagerDelegate& d) { d.downloadAlreadyExists(purchaseID, track); });
    return;
  }
  doDownload(fileName, url, purchaseID, track);
}

// Sets up a transfer and queues it. Both handlers are set before the transfer is added, because it
// may start as soon as it is in the queue. A track already running is not started twice.
void MoraManager::doDownload(const std::string& fileName, const std::string& url, int64_t purchaseID, int64_t track) {
  if (!downloadFolder()) return;
  const std::string key = StoreDownloads::downloadKey(purchaseID, track);
  if (downloads_.isRunning(key)) return;
  auto manager = DownloadHttpManager::create(worker_, downloads_.queue());
  manager->setHandlerProgress([this, purchaseID, track](DownloadHttpManager&, int64_t written, int64_t expected) {
    // -1 stands for an unknown length and is passed on as 0, so receivers must not divide by it.
    if (expected == -1) expected = 0;
    auto record = purchase(purchaseID);
    // The purchase may have been cleared while its file was loading; progress is then dropped.
    if (!record) return;
    {
      std::lock_guard lock(mutex_);
      record->setTrackDownloadProgressValue(track, written, expected);
    }
    tell([&](MoraManagerDelegate& d) { d.downloadProgress(purchaseID, track, written, expected); });
  });
  manager->setHandler([this, fileName, url, purchaseID, track](DownloadHttpManager& m,
                                                                const std::optional<std::filesystem::path>& file,
                                                                const std::optional<platform::Error>& error) {
    downloadFinished(m, file, error, fileName, url, purchaseID, track);
    // Matches the begin below. It comes after downloadFinished, so waitUntilIdle also waits for
    // the file to be stored and the delegate told.
    work_.end();
  });
  if (!work_.begin()) return;  // quitting
  // The callback holds the manager so that it lives until its turn. Token and session are read
  // only then, so a sign-in made while it was queued is used.
  const bool added = downloads_.add(key, manager, [this, manager, url] {
    // A turn that comes after the quit's cancel ends the transfer unstarted.
    if (work_.stopped()) manager->cancel();
    else manager->startMoraConnectionWithURL(url, StoreSettings::moraClientToken().value_or(""),
                                             StoreAccounts::session(StoreAccounts::kMora).value_or(""));
  });
  // A transfer that was not added will not reach its handler, so the begin is balanced here.
  if (!added) work_.end();
}

void MoraManager::downloadFinished(DownloadHttpManager&, const std::optional<std::filesystem::path>& file,
                                   const std::optional<platform::Error>& error, const std::string& fileName,
                                   const std::string& url, int64_t purchaseID, int64_t track) {
  // The temporary pointer from purchase lives until the end of this statement, long enough for the
  // call. It is null if the purchase was cleared meanwhile.
  const StoreDownloads::Outcome outcome = downloads_.storeTrack(file, error, fileName, purchase(purchaseID).get(), track, mutex_);
  const std::optional<std::string>& messageKey = outcome.messageKey;
  if (outcome.stored) {
    tell([&](MoraManagerDelegate& d) { d.downloadDidFinish(purchaseID, track); });
    // Takes the full download address, from which the part after "fileUrl=" is cut for the report.
    moraDownloadComplete(url, true);
  } else {
    if (messageKey) {
      const std::string message = platform::localizedString(*messageKey);
      std::weak_ptr<std::atomic<bool>> alive = alive_;
      // The message goes through the main queue while the cancel below is told directly, so the
      // two may arrive in either order. An outcome without a message key reports only the cancel.
      platform::MainQueue::async([this, alive, message] {
        const auto flag = alive.lock();
        if (flag && *flag) tell([&](MoraManagerDelegate& d) { d.moraResultError(message); });
      });
    }
    tell([&](MoraManagerDelegate& d) { d.downloadDidCancel(purchaseID, track); });
  }
  // Given up last, so doDownload does not start the same track again while this one is still being
  // stored and reported.
  downloads_.remove(StoreDownloads::downloadKey(purchaseID, track));
}

void MoraManager::moraDownloadCancel(int64_t purchaseID, int64_t track) {
  downloads_.cancel(StoreDownloads::downloadKey(purchaseID, track));
}

// The helper locks mutex_ itself, so callers must not hold it; the record may be null if the
// purchase is no longer listed.
bool MoraManager::moraDeleteDownloadFile(const PurchaseTrackItem& item, int64_t purchaseID, int64_t trackNo) {
  return downloads_.removeDownloadedTrack(item.fileName(), purchase(purchaseID).get(), trackNo, mutex_);
}
