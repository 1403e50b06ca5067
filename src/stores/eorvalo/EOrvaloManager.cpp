/*
 * Speaks to the store's SOAP service and holds the state that the listing and the downloads share.
 * Requests go through send, which turns the outcome into a Reply, and failureMessage turns a
 * failed Reply into a text for the user. A listing is reached through getDeviceStatus, which
 * checks the registration on a worker and then runs listing_ on that same worker. The purchase
 * tables and ID lists are guarded by mutex_. Work and transfers hold a plain pointer to the
 * manager, so they must have ended before it is destroyed.
 */
#include "stores/eorvalo/EOrvaloManager.h"

#include <sys/utsname.h>

#include <cstdio>
#include <random>
#include <thread>

#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"
#include "platform/NotificationCenter.h"
#include "stores/account/StoreAccounts.h"
#include "stores/account/StoreSettings.h"
#include "stores/net/DownloadHttpManager.h"
#include "stores/net/StoreFormEncoding.h"
#include "stores/net/StoreHeaders.h"
#include "stores/net/StoreNotifications.h"

namespace {

constexpr const char* kEOrvaloNetworkErrorKey = "IDS_LBL_NETWORK_ERROR_RECONFIRM";
constexpr const char* kEOrvaloNotConfiguredKey = "IDS_LBL_STORE_NOT_CONFIGURED";
// Answers are small; a larger body is not the service's.
constexpr uint64_t kMaxAnswerBytes = uint64_t(4) << 20;

struct ModelName {
  const char* models;  // space-separated
  const char* name;
};

constexpr ModelName kModelNames[] = {
    {"iPhone3,1 iPhone3,2 iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPhone5,1 iPhone5,2", "iPhone 5"},
    {"iPhone5,3 iPhone5,4", "iPhone 5c"},
    {"iPhone6,1 iPhone6,2", "iPhone 5s"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1 iPhone9,3", "iPhone 7"},
    {"iPhone9,2 iPhone9,4", "iPhone 7 Plus"},
    {"iPod5,1", "iPod Touch 5th"},
    {"iPod7,1", "iPod Touch 6th"},
    {"iPad2,5 iPad2,6 iPad2,7", "iPad Mini"},
    {"iPad4,4 iPad4,5 iPad4,6", "iPad Mini 2"},
    {"iPad4,7 iPad4,8 iPad4,9", "iPad Mini 3"},
    {"iPad5,1 iPad5,2", "iPad Mini 4"},
    {"iPad6,3 iPad6,4 iPad6,7 iPad6,8", "iPad Pro"},
    {"iPad3,4 iPad3,5 iPad3,6", "iPad 4"},
    {"iPad4,1 iPad4,2 iPad4,3", "iPad Air"},
    {"iPad5,3 iPad5,4", "iPad Air 2"},
};

// Compares whole words, so a model that merely begins like a listed one does not match. At the
// last word space is npos, and substr then takes all that is left.
bool listsModel(std::string_view models, std::string_view model) {
  while (!models.empty()) {
    const size_t space = models.find(' ');
    if (models.substr(0, space) == model) return true;
    if (space == std::string_view::npos) break;
    models.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

EOrvaloManager& EOrvaloManager::sharedManager() {
  static EOrvaloManager manager;
  return manager;
}

EOrvaloManager::EOrvaloManager() : worker_(platform::HttpWorker::shared()) {
  // The step getDeviceStatus runs once the registration is good; setListing can put another in its
  // place.
  listing_ = [this] { getOrderList(); };
}

EOrvaloManager::~EOrvaloManager() {
  // The flag goes down first, so that blocks still waiting on the main queue do nothing when their
  // turn comes. The transfers are cancelled before the wait, which would otherwise last as long as
  // they do.
  alive_->store(false);
  delegate_.store(nullptr);
  for (auto& manager : downloads_.running()) manager->cancel();
  waitUntilIdle();
}

// Set without a lock, while send and downloadItem read worker_ from their own threads, so this
// belongs before the first request.
void EOrvaloManager::setHttpWorker(std::shared_ptr<platform::HttpWorker> worker) { worker_ = std::move(worker); }
void EOrvaloManager::setListing(std::function<void()> listing) {
  std::lock_guard lock(mutex_);
  listing_ = std::move(listing);
}

// The map is a copy but the records in it are shared, so a change to a record shows in both.
std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> EOrvaloManager::purchasedData() const {
  std::lock_guard lock(mutex_);
  return purchasedData_;
}
void EOrvaloManager::setPurchasedData(std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> data) {
  std::lock_guard lock(mutex_);
  // The table and its ID list have separate setters; a caller that replaces one has to replace the
  // other to keep them in step.
  purchasedData_ = std::move(data);
}
std::vector<int64_t> EOrvaloManager::purchaseIDList() const {
  std::lock_guard lock(mutex_);
  return purchaseIDList_;
}
void EOrvaloManager::setPurchaseIDList(std::vector<int64_t> list) {
  std::lock_guard lock(mutex_);
  purchaseIDList_ = std::move(list);
}
std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> EOrvaloManager::purchasedAlbumData() const {
  std::lock_guard lock(mutex_);
  return purchasedAlbumData_;
}
void EOrvaloManager::setPurchasedAlbumData(std::map<int64_t, std::shared_ptr<EOrvaloPurchaseItem>> data) {
  std::lock_guard lock(mutex_);
  purchasedAlbumData_ = std::move(data);
}
std::vector<int64_t> EOrvaloManager::purchaseAlbumIDList() const {
  std::lock_guard lock(mutex_);
  return purchaseAlbumIDList_;
}
void EOrvaloManager::setPurchaseAlbumIDList(std::vector<int64_t> list) {
  std::lock_guard lock(mutex_);
  purchaseAlbumIDList_ = std::move(list);
}
std::vector<int64_t> EOrvaloManager::DownloadingPurchaseIDList() const {
  std::lock_guard lock(mutex_);
  return downloadingPurchaseIDList_;
}
void EOrvaloManager::setDownloadingPurchaseIDList(std::vector<int64_t> list) {
  std::lock_guard lock(mutex_);
  downloadingPurchaseIDList_ = std::move(list);
}

void EOrvaloManager::spawn(std::function<void()> work) { work_.spawn(std::move(work)); }

void EOrvaloManager::waitUntilIdle() {
  work_.waitUntilIdle();
}

bool EOrvaloManager::waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  return work_.waitUntilIdle(deadline);
}

void EOrvaloManager::stopAllWork() {
  // Nobody hears how the work ends: the delegate goes first, after any report under way.
  {
    std::lock_guard lock(tellMutex_);
    delegate_.store(nullptr);
  }
  // New work is refused before the running transfers are cancelled, so none can join after the
  // loop has passed. A transfer still queued sees the stop at its turn and cancels itself.
  work_.stop();
  alive_->store(false);
  for (auto& manager : downloads_.running()) manager->cancel();
}

// ---- The actions -------------------------------------------------------------------------

EOrvaloManager::Reply EOrvaloManager::send(EOrvaloAction action, const std::vector<std::string>& values) {
  // A Reply ends in one of four states: not configured, answered, refused before sending with a
  // message in unsent, or none of these, which failureMessage reads as a network error. An answer
  // may still carry an error code, so callers check isOK as well.
  Reply reply;
  const auto base = StoreSettings::eOrvaloBaseUrl();
  const auto serviceNamespace = StoreSettings::eOrvaloServiceNamespace();
  platform::HttpRequest request;
  request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  // A namespace the settings give unusable counts as none.
  if (!base || !serviceNamespace ||
      !StoreHeaders::add(request.headers, "SOAPAction", EOrvaloSoap::soapAction(action, *serviceNamespace))) {
    reply.notConfigured = true;
    return reply;
  }
  request.url = *base + kServicePath;
  request.method = "POST";
  // libcurl writes Content-Length from the body's bytes.
  request.body = EOrvaloSoap::envelope(action, *serviceNamespace, values);
  // Two limits apply: the idle timeout, which can be changed while running, and a fixed one for
  // the whole answer.
  request.timeout = idleTimeout_.load();
  request.totalTimeout = kAnswerTimeout;
  // Every action carries the device key or the token: to the store's own address only.
  request.credentials = true;
  const platform::HttpResult result = work_.perform(*worker_, request, kMaxAnswerBytes);
  // A SOAP fault comes with status 500 and is still an answer; a body that is not XML is none.
  if (!result.error) reply.answer = EOrvaloSoap::readAnswer(action, result.body);
  else reply.unsent = platform::refusedOptionMessage(*result.error);
  return reply;
}

EOrvaloManager::Reply EOrvaloManager::regDevice(const std::string& accessKey, const std::string& deviceName,
                                                const std::string& serialNo) {
  // The one action without a token, since registering is what obtains it. The values are passed by
  // position, so their order matters here and in the actions below.
  return send(EOrvaloAction::RegDevice, {accessKey, deviceName, serialNo});
}

EOrvaloManager::Reply EOrvaloManager::requestDeviceStatus() {
  return send(EOrvaloAction::GetDeviceStatus, {StoreAccounts::eOrvaloToken().value_or("")});
}

EOrvaloManager::Reply EOrvaloManager::requestOrderList(const std::string& orderID) {
  // The token is read for each request, so a sign-out in the middle of a listing shows in the next
  // one. Without a token an empty text is sent.
  return send(EOrvaloAction::GetOrderList, {StoreAccounts::eOrvaloToken().value_or(""), orderID});
}

EOrvaloManager::Reply EOrvaloManager::requestGoodsList(const std::string& orderID) {
  return send(EOrvaloAction::GetGoodsList, {StoreAccounts::eOrvaloToken().value_or(""), orderID});
}

EOrvaloManager::Reply EOrvaloManager::requestItemList(const std::string& orderID, const std::string& goodsNo) {
  return send(EOrvaloAction::GetItemList, {StoreAccounts::eOrvaloToken().value_or(""), orderID, goodsNo});
}

EOrvaloManager::Reply EOrvaloManager::requestItemInfo(const std::string& orderID, const std::string& itemNo) {
  return send(EOrvaloAction::GetItemInfo, {StoreAccounts::eOrvaloToken().value_or(""), orderID, itemNo});
}

EOrvaloManager::Reply EOrvaloManager::requestDlInfo(const std::string& orderID, const std::string& itemNo) {
  return send(EOrvaloAction::GetDlInfo, {StoreAccounts::eOrvaloToken().value_or(""), orderID, itemNo});
}

// ---- Messages ----------------------------------------------------------------------------

std::string EOrvaloManager::errorMessageFromCode(const std::optional<std::string>& code) {
  // Stays for an absent code and for codes not named below.
  const char* key = "IDS_LBL_DIALOG_NO_GET_LIST";
  if (code) {
    if (*code == "CannotDownload") key = "IDS_LBL_DOWNLOAD_UPPER_LIMIT";
    else if (*code == "RegDeviceError" || *code == "InvalidToken") key = "IDS_LBL_FAILURE_DEVICE_ENTRY";
    else if (*code == "ParameterError") key = "IDS_LBL_INVALID_DEVICE_KEY";
    else if (*code == "Maintenance") key = "IDS_LBL_EORVALO_MAINTENANCE";
  }
  return platform::localizedString(key);
}

std::string EOrvaloManager::failureMessage(const Reply& reply) const {
  // The order matters: an unconfigured or unsent request has no answer either, and would otherwise
  // be reported as a network error.
  if (reply.notConfigured) return platform::localizedString(kEOrvaloNotConfiguredKey);
  if (reply.unsent) return *reply.unsent;
  if (!reply.answer) return platform::localizedString(kEOrvaloNetworkErrorKey);
  return errorMessageFromCode(reply.answer->resCode);
}

void EOrvaloManager::eOrvaloDownloadLimitOver() {
  // Borrows the store's own code, so the limit reads the same whether the store or the client
  // reports it.
  const std::string message = errorMessageFromCode(std::string("CannotDownload"));
  tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
}

// ---- Device name and serial --------------------------------------------------------------

std::string EOrvaloManager::getPlatform() {
  struct utsname name {};
  if (::uname(&name) != 0) return {};
  // On an iPhone this is the model, such as "iPhone8,1"; on a desktop it is the processor type,
  // such as "x86_64". Empty if the call fails.
  return name.machine;
}

// "iPhone8,1" gives "iPhone 6s". A name outside the table, such as "x86_64", gives the system's
// name instead, so registration has a device name to send in either case.
std::string EOrvaloManager::covertPlatformCode(const std::string& model) {
  for (const ModelName& entry : kModelNames)
    if (listsModel(entry.models, model)) return entry.name;
  // The system's generic model name, as the phone sends its own.
  struct utsname name {};
  if (::uname(&name) == 0 && name.sysname[0]) return name.sysname;
  return "Linux";
}

std::string EOrvaloManager::newDeviceSerialNo() {
  std::random_device random;
  unsigned char bytes[16];
  // Four random words fill the sixteen bytes, the low byte of each word first.
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    const uint32_t word = random();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  // Marks the bytes as a random UUID, version 4: the high half of byte 6 becomes 4, so 0xAB turns
  // into 0x4B, and the top two bits of byte 8 become 10, so 0xE7 turns into 0xA7.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // Room for 32 hex digits, 4 hyphens and the closing null.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// ---- Registration and device check -------------------------------------------------------

bool EOrvaloManager::isRegistered() const { return StoreAccounts::eOrvaloToken().has_value(); }

void EOrvaloManager::eOrvaloSignin(const std::string& deviceKey) {
  // An attempt makes a new serial number, which is kept along with the device name just when the
  // store accepts it. eOrvaloDidSignin is told at the end either way, after the error message if
  // there is one; its code is empty when no answer came.
  spawn([this, deviceKey] {
    const std::string deviceName = covertPlatformCode(getPlatform());
    const std::string serialNo = newDeviceSerialNo();
    // Spaces, hyphens and other signs typed with the key are left out before it is sent.
    const Reply reply = regDevice(StoreFormEncoding::alphanumericOnly(deviceKey), deviceName, serialNo);
    std::optional<std::string> code;
    if (reply.answer) code = reply.answer->resCode;
    // A token with a control character cannot travel back whole (nor safely in a header).
    const bool usable = reply.answer && !reply.answer->token.empty() && StoreHeaders::isSafeValue(reply.answer->token);
    if (reply.answer && reply.answer->isOK() && usable) {
      StoreAccounts::setEOrvaloToken(reply.answer->token);
      PreferenceManager& preferences = PreferenceManager::sharedManager();
      preferences.setPrefObject(platform::Value(deviceName), kDeviceInfoKey);
      preferences.setPrefObject(platform::Value(serialNo), kUUIDInfoKey);
      preferences.synchronize();
    } else {
      std::string message = failureMessage(reply);
      if (reply.answer && reply.answer->isOK()) {
        // "OK" without a usable token registers nothing: the screen must not close as if it had.
        message = errorMessageFromCode(std::string("RegDeviceError"));
        // Otherwise the "OK" would reach eOrvaloDidSignin below and read as success.
        code.reset();
      }
      tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
    }
    tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloDidSignin(code); });
  });
}

void EOrvaloManager::eOrvaloSignout() {
  StoreAccounts::clearEOrvaloToken();
  // Comes before the lock because it takes mutex_ itself. The IDs in recordIDs_ are left alone, so
  // an order listed again after a new registration keeps its ID.
  clearListingCaches();
  std::lock_guard lock(mutex_);
  purchasedData_.clear();
  purchaseIDList_.clear();
  purchasedAlbumData_.clear();
  purchaseAlbumIDList_.clear();
}

void EOrvaloManager::getDeviceStatus() {
  // Raised before the worker starts, so the screen sees the listing under way at once. Each way
  // out below has to lower it, or no other listing could start.
  nowDownloading_.store(true);
  spawn([this] {
    if (!isRegistered()) {
      // Nothing to check: straight back to registration.
      nowDownloading_.store(false);
      platform::NotificationCenter::defaultCenter().postOnMainQueue(EOrvaloSigninNotification);
      return;
    }
    const Reply reply = requestDeviceStatus();
    if (reply.notConfigured) {
      nowDownloading_.store(false);
      const std::string message = failureMessage(reply);
      tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
      tell([](EOrvaloManagerDelegate& d) { d.eOrvaloPurchaseHistoryDidStop(); });
      return;
    }
    // Every code the store answers other than "OK" sends the user back to registration, except
    // a passing fault (a 503 page, a SOAP fault, an answer without a code, maintenance): that must
    // not cost the user a new key and registration.
    const bool passing = !reply.answer || reply.answer->resCode.empty() || reply.answer->resCode == "Maintenance";
    // An answer such as "InvalidToken" drops the stored token, so the next check goes straight to
    // registration.
    if (!passing && !reply.answer->isOK()) {
      StoreAccounts::clearEOrvaloToken();
      nowDownloading_.store(false);
      platform::NotificationCenter::defaultCenter().postOnMainQueue(EOrvaloSigninNotification);
      return;
    }
    // Anything else but "OK" is no answer: told, and the flag ends so the next listing can start.
    if (!reply.answer || !reply.answer->isOK()) {
      std::string message;
      if (!reply.answer) message = failureMessage(reply);
      else if (reply.answer->resCode == "Maintenance") message = errorMessageFromCode(reply.answer->resCode);
      else message = errorMessageFromCode(std::nullopt);  // an answer without a code: the table's empty code
      nowDownloading_.store(false);
      tell([&](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
      tell([](EOrvaloManagerDelegate& d) { d.eOrvaloPurchaseHistoryDidStop(); });
      return;
    }
    // Copied under the lock and run outside it, because getOrderList takes mutex_ itself and runs
    // for as long as its requests take.
    std::function<void()> listing;
    {
      std::lock_guard lock(mutex_);
      listing = listing_;
    }
    // The listing runs on this worker and lowers nowDownloading_ when it ends; one given through
    // setListing has to do the same.
    if (listing) listing();
    else nowDownloading_.store(false);
  });
}
