// The e-orvalo purchase listing: orders -> goods -> items -> item details -> download addresses
// -> purchase records, one SOAP action after the other on the calling worker. Lists are cached
// per filter year and albums per album key. Dates are read by a strict parser of our own (UTC);
// record IDs follow the store's numbering where it gives a distinct 64-bit number, and records
// that would overflow or collide get an index of their own instead of being dropped.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"
#include "platform/Url.h"
#include "stores/download/StoreFileNames.h"
#include "stores/eorvalo/EOrvaloManager.h"

namespace {

constexpr int64_t kDefaultSampling = 44100;
constexpr int64_t kDefaultBitCount = 16;
constexpr int64_t kSecondsPerDay = 86400;
// Bounds of a believable file type (DSD rates run to tens of MHz).
constexpr float kMaxSampling = 1.0e9f;
constexpr long long kMaxBitCount = 64;

// A text shorter than the prefix is simply unequal, because substr clamps its length.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
// The size is compared first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 and doe 135080; that gives
// yoe 369, doy 306 and mp 10, hence day 1, month 1 and, with the year moved on for January, 1970.
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

// The month indexes the table directly, so callers must pass 1 to 12.
int64_t daysInMonth(int64_t y, int64_t m) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

std::string lowercase(std::string text) {
  // The cast is needed because tolower is undefined for a negative char, which a byte above 127
  // can be.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An empty text counts as no preference, so callers have one absent case to handle.
std::optional<std::string> textPref(const char* key) {
  const platform::Value value = PreferenceManager::sharedManager().prefObjectForKey(key);
  if (!value.isString() || value.stringValue().empty()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

// What one run of the chain works with; the chain is one call deep per step.
struct EOrvaloManager::ListingChain {
  std::string goodsType;     // "Album", "Track", or empty (the album screen's tracks)
  std::string albumItemCnt;  // the item count of an album goods on the list
  std::string albumInfoKey;
  std::map<std::string, std::string> musicInfo;
  bool albumScreen = false;  // the album screen's fetch (album tables, cancellable)
  platform::Clock::TimePoint started{};
  size_t requests = 0;
  bool overrun = false;  // past a bound
  bool stopped = false;  // its screen went
};

// Called before a request is sent: it counts the request and checks the bounds on number and time.
// Both flags stay set, so once one is up every later step of the chain declines as well and the
// calls unwind. A stop is looked at before the bounds, so a chain whose screen has gone ends as
// stopped and not as an error. The album screen's fetch does not heed listingStop_, as it has
// cancel flags of its own.
bool EOrvaloManager::mayAsk(ListingChain& chain) {
  if (chain.overrun || chain.stopped) return false;
  if (work_.stopped() || (!chain.albumScreen && listingStop_.load())) chain.stopped = true;
  else if (++chain.requests > maxListingRequests_.load() || clock_->now() - chain.started > kMaxListingTime) chain.overrun = true;
  return !chain.overrun && !chain.stopped;
}

// ---- Helpers -------------------------------------------------------------------------------

std::string EOrvaloManager::convertOrderDate(const std::string& purchaseDate) {
  // Replaces the character between date and time with a space: "2016-05-01T10:20:30" becomes
  // "2016-05-01 10:20:30". A text of ten characters or fewer has no time part and is returned as
  // it is; for those, substr(11) would throw.
  if (purchaseDate.size() <= 10) return purchaseDate;
  return purchaseDate.substr(0, 10) + " " + purchaseDate.substr(11);
}

std::optional<int64_t> EOrvaloManager::parseOrderDate(const std::string& text) {
  // "yyyy-MM-dd HH:mm:ss", every field present and in range.
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  // The length must match exactly, so a text with a fraction or a zone suffix after the seconds is
  // no date.
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  // The shape check has left digits alone at these places, so stoll cannot throw.
  auto number = [&](size_t at, size_t length) { return int64_t(std::stoll(text.substr(at, length))); };
  const int64_t y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
                s = number(17, 2);
  // The month is tested before daysInMonth is called, which would otherwise index outside its
  // table. A sixtieth second is refused too.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // The fields are counted as UTC: "1970-01-02 00:00:01" gives 86401.
  return daysFromCivil(y, mo, d) * kSecondsPerDay + h * 3600 + mi * 60 + s;
}

int64_t EOrvaloManager::halfYearBeforeDate(int64_t now) {
  int64_t days = now / kSecondsPerDay, seconds = now % kSecondsPerDay;
  // The remainder takes the sign of the dividend, so a time before 1970 needs moving into the day
  // before: -1 gives day 0 and second -1, which become day -1 and second 86399.
  if (seconds < 0) seconds += kSecondsPerDay, --days;
  int64_t y, m, d;
  civilFromDays(days, y, m, d);
  m -= 6;
  // March less six is -3, which becomes September of the year before.
  if (m < 1) m += 12, --y;
  // A day the earlier month lacks becomes its last day, as calendar arithmetic does.
  d = std::min(d, daysInMonth(y, m));
  // The result lies nine hours later than the same clock time six months back: 2024-08-31 00:00:00
  // goes to February, is held to the 29th, and comes out as 2024-02-29 09:00:00.
  return daysFromCivil(y, m, d) * kSecondsPerDay + seconds + 9 * 3600;
}

// Reads the part after the last space as rate/depth: "FLAC 96kHz/24bit" gives 96000 and 24. A name
// without a space, or with no slash or more than one in that part, gives the defaults for both.
// Otherwise the two halves are judged apart, so an unusable depth does not cost a good rate.
std::pair<int64_t, int64_t> EOrvaloManager::samplingAndBitCount(const std::string& fileTypeName) {
  int64_t sampling = kDefaultSampling, bits = kDefaultBitCount;
  const size_t space = fileTypeName.rfind(' ');
  if (space == std::string::npos) return {sampling, bits};
  const std::string format = fileTypeName.substr(space + 1);
  const size_t slash = format.find('/');
  if (slash == std::string::npos || format.find('/', slash + 1) != std::string::npos) return {sampling, bits};
  const std::string rate = format.substr(0, slash), depth = format.substr(slash + 1);
  // Single precision, truncated toward zero, as the store's figures have always been read. A
  // figure no converter could run at is no rate.
  const float value = std::strtof(rate.c_str(), nullptr);
  // Stays negative when the rate names neither unit, so the test below keeps the default.
  float product = -1.0f;
  if (rate.find("kHz") != std::string::npos) product = value * 1000.0f;
  else if (rate.find("MHz") != std::string::npos) product = value * 1000.0f * 1000.0f;
  if (product >= 0.0f && product < kMaxSampling) sampling = int64_t(product);
  if (const size_t bit = depth.find("bit"); bit != std::string::npos) {
    const long long parsed = std::strtoll(depth.substr(0, bit).c_str(), nullptr, 10);
    if (parsed >= 0 && parsed <= kMaxBitCount) bits = parsed;
  }
  return {sampling, bits};
}

// The case of the extension does not matter. 0 means a format that is not handled, and
// addPurchaseList makes no record for it; 3 makes it fix the rate and depth.
int64_t EOrvaloManager::formatCodeFromExtension(const std::string& itemExt) {
  const std::string ext = lowercase(itemExt);
  if (ext == "aac") return 3;
  if (ext == "flac") return 5;
  if (ext == "dsf" || ext == "dsd" || ext == "dff") return 6;
  if (ext == "wav") return 1;
  return 0;
}

// Drops each "Secondary" item with its number, except that the last pair stays whatever its type.
// Types Primary, Secondary, Secondary keep the first and the third. The lists are paired by
// position, and what one has beyond the length of the other is cut off.
void EOrvaloManager::removeSecondary(std::vector<std::string>& itemNos, std::vector<std::string>& itemTypes) {
  const size_t count = std::min(itemNos.size(), itemTypes.size());
  std::vector<std::string> keptNos, keptTypes;
  for (size_t i = 0; i < count; ++i) {
    if (i + 1 < count && itemTypes[i] == "Secondary") continue;
    keptNos.push_back(itemNos[i]);
    keptTypes.push_back(itemTypes[i]);
  }
  itemNos = std::move(keptNos);
  itemTypes = std::move(keptTypes);
}

std::optional<int64_t> EOrvaloManager::joinedPurchaseID(const std::string& number, const std::string& orderID,
                                                        bool listEntry) {
  // The length in front keeps most splits of the same digits apart: "1" with "23" reads 1123 and
  // "12" with "3" reads 2123. A two-digit length can still meet a one-digit one, which
  // purchaseIDFor catches through usedIDs_.
  const std::string text = std::to_string(number.size()) + number + orderID;
  if (number.empty() || orderID.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before the multiplication, since signed overflow is undefined. A number too long for
    // 64 bits gives no ID, and purchaseIDFor then takes an index.
    if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // The sign tells the two tables apart: number "12" of order "345" is 212345 as an album track
  // and -212345 as a list entry.
  return listEntry ? -value : value;
}

// Gives the same number and order the same ID for as long as the manager lives, which keeps
// running transfers and a later listing in agreement. The prefix in the key separates a list entry
// from an album track of equal numbers. Lookup, choice and entry share one lock, so two workers
// cannot be given one ID for different records.
int64_t EOrvaloManager::purchaseIDFor(const std::string& number, const std::string& orderID, bool listEntry) {
  const std::string key = std::string(listEntry ? "L|" : "A|") + orderID + "|" + number;
  std::lock_guard lock(mutex_);
  if (const auto it = recordIDs_.find(key); it != recordIDs_.end()) return it->second;
  std::optional<int64_t> id = joinedPurchaseID(number, orderID, listEntry);
  // A list entry of ID 0 would read as a list entry and an album track alike: it takes an index.
  if (!id || *id == 0 || usedIDs_.count(*id)) {
    // Both indexes count downwards and step over IDs already handed out, whether joined or
    // indexed.
    int64_t& next = listEntry ? nextListIndex_ : nextAlbumIndex_;
    while (usedIDs_.count(next)) --next;
    id = next--;
  }
  recordIDs_[key] = *id;
  usedIDs_.insert(*id);
  return *id;
}

void EOrvaloManager::getAlbumItemList(const std::string& orderID, const std::string& goodsNo) {
  // Both flags are set before the worker starts, so the screen sees a fetch under way at once and
  // a stop left from an earlier fetch does not end this one.
  setNowAlbumDownloading(true);
  setProcessStopFlag(false);
  spawn([this, orderID, goodsNo] { getItemList(orderID, goodsNo, true, 1, false); });
}

void EOrvaloManager::clearListingCaches() {
  // Clears the cached copies; the tables on show stay until a listing or a sign-out replaces them.
  std::lock_guard lock(mutex_);
  filterDataList_.clear();
  allAlbumDataList_.clear();
}

void EOrvaloManager::setNow(std::function<int64_t()> now) {
  std::lock_guard lock(mutex_);
  now_ = std::move(now);
}

void EOrvaloManager::resultError(const std::optional<EOrvaloAnswer>& answer) {
  // Without an answer the code is absent too, which gives the general message.
  const std::string message = errorMessageFromCode(answer ? std::optional<std::string>(answer->resCode) : std::nullopt);
  tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
}

// ---- Orders ----------------------------------------------------------------------------------

void EOrvaloManager::getOrderList() {
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  const std::optional<std::string> latestOrderID = textPref(kOldestOrderIdKey);
  const platform::Value storedDate = preferences.prefObjectForKey(kOldestOrderDateKey);
  const int64_t listNumber = preferences.prefObjectForKey(kListNumberKey).toInt();
  const int64_t filter = preferences.prefObjectForKey(kImportFilterYearKey).toInt();
  int64_t now;
  bool adopted = false;
  {
    std::lock_guard lock(mutex_);
    now = now_ ? now_() : int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch()).count());
    // The tables are emptied first and filled again if this filter year has been listed before.
    // The request still goes out, to learn whether the number of orders has grown.
    purchasedData_.clear();
    purchaseIDList_.clear();
    if (const auto it = filterDataList_.find(filter); it != filterDataList_.end()) {
      purchasedData_ = it->second.data;
      purchaseIDList_ = it->second.ids;
      adopted = true;
    }
  }
  // The first listing's reference is a constant later than every order (no parse of a text).
  const bool firstListing = !storedDate.isDate();
  int64_t reference = firstListing ? kFirstListingDate : int64_t(storedDate.dateValue().secondsSince1970);
  int64_t newOldestOrderDate = reference;
  std::optional<std::string> newOldestOrderId;
  bool replaced = false;
  // The stored order ID is sent just when cached tables were adopted; without them a single space
  // goes in its place.
  const std::string orderParameter = latestOrderID && adopted ? *latestOrderID : std::string(" ");

  // A stop asked of an earlier listing must not end this one.
  listingStop_.store(false);
  ListingChain chain;
  chain.started = clock_->now();
  // The result is not used: this counts the order request and starts the bounds. A stop or overrun
  // found here takes effect at the check after the goods.
  mayAsk(chain);
  const Reply reply = requestOrderList(orderParameter);
  if (!reply.answer) {
    // No list came: told, and nothing is kept for the period (an empty list kept here would
    // read as a period without purchases until the caches are cleared).
    const std::string message = failureMessage(reply);
    tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
    tell([](EOrvaloManagerDelegate& d) { d.eOrvaloPurchaseHistoryDidStop(); });
    nowDownloading_.store(false);
    return;
  }
  std::vector<std::string> allOrderIdList;
  size_t orders = 0;
  if (reply.answer) {
    const int64_t halfYear = halfYearBeforeDate(now);
    std::string tempOrderId;
    // The entries are read in order: a purchase date belongs to the order ID most recently seen
    // before it.
    for (const auto& [name, text] : reply.answer->entries) {
      if (startsWith(name, "OrderID")) {
        allOrderIdList.push_back(text);
        tempOrderId = text;
      } else if (startsWith(name, "PurchaseDate")) {
        const std::optional<int64_t> date = parseOrderDate(convertOrderDate(text));
        // The reference rises with each later date, so what remains is the latest order on the
        // list that is not before the stored date; of equal dates the last one wins.
        if (date && *date >= reference) {
          reference = *date;
          newOldestOrderDate = *date;
          newOldestOrderId = tempOrderId;
          replaced = true;
        }
        bool drop = false;
        // With a filter year, the first four characters of the date text decide, so even a date
        // that does not parse is filtered. Without one, orders older than half a year go, and an
        // order whose date does not parse stays.
        if (filter != 0) drop = text.substr(0, 4) != std::to_string(filter);
        else drop = date && *date < halfYear;
        // The last ID is taken off if it is still this order's. A second date for an order already
        // dropped would otherwise remove the order before it.
        if (drop && !allOrderIdList.empty() && allOrderIdList.back() == tempOrderId) allOrderIdList.pop_back();
      }
    }
    if (replaced || firstListing) {
      if (newOldestOrderId) preferences.setPrefObject(platform::Value(*newOldestOrderId), kOldestOrderIdKey);
      else preferences.setPrefObject(platform::Value(), kOldestOrderIdKey);
      // The first-listing date is beyond what the preferences file holds; leaving it unstored
      // reads back the same: the next listing starts from it again.
      preferences.setPrefObject(newOldestOrderDate == kFirstListingDate
                                    ? platform::Value()
                                    : platform::Value(platform::Date{double(newOldestOrderDate)}),
                                kOldestOrderDateKey);
      preferences.synchronize();
    }
    if (!reply.answer->isOK()) {
      resultError(reply.answer);
      tell([](EOrvaloManagerDelegate& d) { d.eOrvaloPurchaseHistoryDidStop(); });
      // The listing ends here; the flag must not keep the screen from starting another.
      nowDownloading_.store(false);
      return;
    }
    orders = allOrderIdList.size();
    bool empty;
    {
      std::lock_guard lock(mutex_);
      empty = purchasedData_.empty();
      // The goods are fetched again if there are more orders than at the last count or if nothing
      // was adopted. Otherwise the adopted tables are shown as they are, at the cost of the one
      // order request.
      if (int64_t(orders) > listNumber || empty) {
        purchasedData_.clear();
        purchaseIDList_.clear();
      }
    }
    if (int64_t(orders) > listNumber || empty)
      for (auto it = allOrderIdList.rbegin(); it != allOrderIdList.rend() && !chain.overrun && !chain.stopped; ++it)
        getGoodsList(chain, *it);
  }
  if (chain.overrun || chain.stopped) {
    // A part of the period is no list of it: nothing is kept, and the next listing starts over.
    {
      std::lock_guard lock(mutex_);
      purchasedData_.clear();
      purchaseIDList_.clear();
    }
    // A stopped chain ends without events, as its screen has gone; an overrun is told.
    if (chain.overrun) {
      const std::string message = platform::localizedString("IDS_LBL_SERVER_ERROR");
      tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
      tell([](EOrvaloManagerDelegate& d) { d.eOrvaloPurchaseHistoryDidStop(); });
    }
    nowDownloading_.store(false);
    return;
  }
  if (int64_t(orders) > listNumber) {
    preferences.setPrefObject(platform::Value(int64_t(orders)), kListNumberKey);
    preferences.synchronize();
  }
  std::vector<int64_t> ids;
  {
    std::lock_guard lock(mutex_);
    if (!filterDataList_.count(filter)) filterDataList_[filter] = CachedTables{purchasedData_, purchaseIDList_};
    // A copy is taken so that the delegate is called without mutex_ held.
    ids = purchaseIDList_;
  }
  tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloDidPurchaseHitory(ids); });
  nowDownloading_.store(false);
}

// ---- Goods and items -------------------------------------------------------------------------

void EOrvaloManager::getGoodsList(ListingChain& chain, const std::string& orderID) {
  if (!mayAsk(chain)) return;
  const Reply reply = requestGoodsList(orderID);
  if (!reply.answer) return;
  // The goods are sorted into albums and single tracks as the entries pass. A type belongs to the
  // goods number before it: number 7, type Album, number 8, type Track leaves 7 in albumList and 8
  // in goodsNoList.
  std::vector<std::string> goodsNoList, albumList;
  for (const auto& [name, text] : reply.answer->entries) {
    if (startsWith(name, "GoodsNo")) {
      goodsNoList.push_back(text);
    } else if (endsWith(name, "GoodsType") && text == "Album" && !goodsNoList.empty()) {
      albumList.push_back(goodsNoList.back());
      goodsNoList.pop_back();
    }
  }
  if (!reply.answer->isOK()) {
    resultError(reply.answer);
    return;
  }
  for (const std::string& goods : albumList) {
    chain.goodsType = "Album";
    // An album is listed as one entry, so the last argument asks for the details of its first item
    // alone; the item count goes into the record. The tracks follow when the album screen asks for
    // them.
    getItemList(chain, orderID, goods, false, 1, true);
    // Cleared after each goods, because addPurchaseList reads the type from the chain and an empty
    // one stands for an album-screen track.
    chain.goodsType.clear();
  }
  for (const std::string& goods : goodsNoList) {
    chain.goodsType = "Track";
    getItemList(chain, orderID, goods, false, 1, false);
    chain.goodsType.clear();
  }
}

void EOrvaloManager::getItemList(const std::string& orderID, const std::string& goodsNo, bool inAlbum, int64_t trackNo,
                                 bool skipGetItemList) {
  // The album screen's way in: a chain of its own, so its requests and time are not counted
  // against a listing.
  ListingChain chain;
  chain.albumScreen = inAlbum;
  chain.started = clock_->now();
  getItemList(chain, orderID, goodsNo, inAlbum, trackNo, skipGetItemList);
}

void EOrvaloManager::getItemList(ListingChain& chain, const std::string& orderID, const std::string& goodsNo,
                                 bool inAlbum, int64_t trackNo, bool skipGetItemList) {
  bool albumEmpty = true;
  if (inAlbum) {
    processCancelFlag_.store(false);
    // The length in front keeps goods "1" of order "23" apart from goods "12" of order "3".
    chain.albumInfoKey = std::to_string(goodsNo.size()) + goodsNo + orderID;
    std::lock_guard lock(mutex_);
    if (const auto it = allAlbumDataList_.find(chain.albumInfoKey); it != allAlbumDataList_.end()) {
      purchasedAlbumData_ = it->second.data;
      purchaseAlbumIDList_ = it->second.ids;
    }
    // The details are fetched just when the album table is empty, be it after a cached album was
    // adopted or not. A table still holding another album's tracks must therefore be emptied
    // before this is called.
    albumEmpty = purchasedAlbumData_.empty();
  }
  if (!mayAsk(chain)) {
    // Within a listing the listing tells; the album screen hears of it here.
    if (chain.overrun && chain.albumScreen) {
      const std::string message = platform::localizedString("IDS_LBL_SERVER_ERROR");
      tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
      tell([](EOrvaloManagerDelegate& d) { d.eOrvaloDidDownloadRequest(); });
      nowAlbumDownloading_.store(false);
    }
    return;
  }
  const Reply reply = requestItemList(orderID, goodsNo);
  bool errorCode = false;
  if (reply.answer) {
    std::vector<std::string> itemNoList, itemTypeList;
    for (const auto& [name, text] : reply.answer->entries) {
      if (startsWith(name, "ItemNo")) itemNoList.push_back(text);
      else if (endsWith(name, "ItemType")) itemTypeList.push_back(text);
    }
    if (!reply.answer->isOK()) {
      errorCode = true;
      resultError(reply.answer);
    } else if (!inAlbum || albumEmpty) {
      // Done before the count and the numbering, so both go by the items that remain.
      removeSecondary(itemNoList, itemTypeList);
      if (skipGetItemList) {
        chain.albumItemCnt = std::to_string(itemNoList.size());
        if (!itemNoList.empty()) getItemInfo(chain, orderID, itemNoList.front(), goodsNo, inAlbum, trackNo);
      } else {
        int64_t track = trackNo;
        for (const std::string& item : itemNoList) {
          // Set by getItemInfo or getDlInfo when the user cancels; looked at before each item so
          // that the rest are not asked for.
          if (processStopFlag_.load()) break;
          // The number moves on for each item, even one that yields no record, so a track keeps
          // its place in the album.
          getItemInfo(chain, orderID, item, goodsNo, inAlbum, track++);
        }
      }
    }
  }
  if (processStopFlag_.load()) {
    // A cancelled album fetch ends without events, but the screen may fetch again.
    if (inAlbum) nowAlbumDownloading_.store(false);
    return;
  }
  if (chain.overrun && inAlbum) {
    const std::string message = platform::localizedString("IDS_LBL_SERVER_ERROR");
    tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
  }
  // An album is cached after an OK answer without an overrun, so that a failed fetch asks for the
  // details again next time.
  if (inAlbum && reply.answer && !errorCode && !chain.overrun) {
    std::lock_guard lock(mutex_);
    if (!allAlbumDataList_.count(chain.albumInfoKey))
      allAlbumDataList_[chain.albumInfoKey] = CachedTables{purchasedAlbumData_, purchaseAlbumIDList_};
  }
  // Told for each goods within a listing as well as for the album screen, and after an error as
  // well as after success.
  tell([](EOrvaloManagerDelegate& d) { d.eOrvaloDidDownloadRequest(); });
  if (inAlbum) nowAlbumDownloading_.store(false);
}

// ---- Item details and download addresses ------------------------------------------------------

void EOrvaloManager::getItemInfo(ListingChain& chain, const std::string& orderID, const std::string& itemNo,
                                 const std::string& goodsNo, bool inAlbum, int64_t trackNo) {
  // Turns the user's cancel into the stop flag, which ends the item loop and the events after it.
  // A request already under way is let finish first.
  if (inAlbum && processCancelFlag_.load()) processStopFlag_.store(true);
  if (processStopFlag_.load() || !mayAsk(chain)) return;
  const Reply reply = requestItemInfo(orderID, itemNo);
  if (!reply.answer) return;
  const EOrvaloAnswer& answer = *reply.answer;
  // The details travel to addPurchaseList in the chain. The download address set here is replaced
  // by getDlInfo, and the map is cleared below so that no text carries over to the next item.
  chain.musicInfo = {{"itemId", answer.itemID},         {"albumName", answer.albumTitle},
                     {"mainName", answer.trackTitle},   {"artistName", answer.albumArtist},
                     {"formatName", answer.itemExt},    {"fileTypeName", answer.fileTypeName},
                     {"imageUrl", answer.coverArtUrl},  {"downloadUrl", answer.downloadUrl}};
  if (!answer.isOK()) resultError(reply.answer);
  else getDlInfo(chain, orderID, itemNo, goodsNo, inAlbum, trackNo);
  chain.musicInfo.clear();
}

void EOrvaloManager::getDlInfo(ListingChain& chain, const std::string& orderID, const std::string& itemNo,
                               const std::string& goodsNo, bool inAlbum, int64_t trackNo) {
  if (inAlbum && processCancelFlag_.load()) processStopFlag_.store(true);
  if (processStopFlag_.load() || !mayAsk(chain)) return;
  const Reply reply = requestDlInfo(orderID, itemNo);
  // No answer at all leaves the item without a record, unlike a refusal below.
  if (!reply.answer) return;
  // An address the store refused (a download limit, say) is no address: the record stays,
  // without one, and the screen tells the user why when a download is asked for.
  chain.musicInfo["downloadUrl"] = reply.answer->isOK() ? reply.answer->downloadUrl : std::string();
  addPurchaseList(chain, inAlbum, orderID, goodsNo, itemNo, trackNo);
}

// ---- Records ---------------------------------------------------------------------------------

void EOrvaloManager::addPurchaseList(ListingChain& chain, bool inAlbum, const std::string& orderID,
                                     const std::string& goodsNo, const std::string& itemNo, int64_t trackNo) {
  // An album track is identified by its place in the album and a list entry by its item number.
  const int64_t purchaseID =
      inAlbum ? purchaseIDFor(std::to_string(trackNo), orderID, false) : purchaseIDFor(itemNo, orderID, true);
  {
    std::lock_guard lock(mutex_);
    const auto& table = inAlbum ? purchasedAlbumData_ : purchasedData_;
    // An ID already in the table keeps its first record, so a repeated item adds nothing to the
    // table or the ID list.
    if (table.count(purchaseID)) return;
  }
  // operator[] gives an empty text for a key that is not there.
  auto info = [&](const char* key) { return chain.musicInfo[key]; };
  const int64_t format = formatCodeFromExtension(info("formatName"));
  auto [sampling, bitCount] = samplingAndBitCount(info("fileTypeName"));
  // AAC records carry 44100 and 16 whatever the file type name says.
  if (format == 3) sampling = kDefaultSampling, bitCount = kDefaultBitCount;
  if (format == 0) return;
  const bool album = chain.goodsType == "Album";
  std::optional<platform::Url> downloadURL;
  if (!info("downloadUrl").empty()) downloadURL = platform::Url::parse(info("downloadUrl"));
  auto record = EOrvaloPurchaseItem::initWithTitle(album ? info("albumName") : info("mainName"), info("artistName"),
                                                   format, bitCount, sampling, info("imageUrl"), downloadURL);
  record->setPurchaseID(purchaseID);
  record->setOrderID(orderID);
  record->setGoodsNo(goodsNo);
  record->setGoodsTypeInfo(chain.goodsType);
  // The album's count comes from the item list, read just before this record's details; an
  // album-screen track and a single track count as one.
  record->setTrackCount(album ? std::atoll(chain.albumItemCnt.c_str()) : 1);
  if (!album) {
    auto track = std::make_shared<PurchaseTrackItem>();
    track->setTitle(info("mainName"));
    track->setArtistName(info("artistName"));
    track->setMediaType(format);
    track->setSamplingRate(sampling);
    track->setBitPerSample(bitCount);
    // The name is made of the store's texts: one plain file name, never a path.
    const std::string fileName = StoreFileNames::sanitizedComponent(info("itemId") + "." + info("formatName"));
    track->setFileName(fileName);
    // The file name is the item ID with its extension, "1234.flac" say, so a file from an earlier
    // run is found again and the track starts as complete.
    track->setDownloadComplete(!fileName.empty() && existsDownloadedFile(fileName));
    track->setFileUrl(info("downloadUrl"));
    // List entries have IDs below 1 and so get track number 1; an album track gets its record ID
    // here, while the record files it under trackNo.
    track->setTrackNo(std::max<int64_t>(1, purchaseID));
    record->setTrack(trackNo, track);
  }
  // The record is built between two locks, so the look for the file is not made with mutex_ held.
  // The table and its ID list change under the same lock to stay in step.
  std::lock_guard lock(mutex_);
  if (inAlbum) {
    purchasedAlbumData_[purchaseID] = record;
    purchaseAlbumIDList_.push_back(purchaseID);
  } else {
    purchasedData_[purchaseID] = record;
    purchaseIDList_.push_back(purchaseID);
  }
}
