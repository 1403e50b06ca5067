// Drives the store clients from the command line (not installed), printing JSON:
//   store-cli signin mora|ototoy --mail ADDRESS      (the password is read from standard input)
//   store-cli purchases mora|ototoy [--year Y]
//   store-cli download mora|ototoy PURCHASE_ID FOLDER [--year Y]
//   store-cli signout mora|ototoy
//   store-cli signin e-orvalo                        (the device key is read from standard input)
//   store-cli check e-orvalo                         (the device check)
//   store-cli purchases e-orvalo                     (the device check, then every action's answers)
//   store-cli signout e-orvalo
// OPTIONS: --base URL (the store's address; otherwise the setting, see StoreSettings), --namespace
// URI (e-orvalo's service namespace; likewise), --max-requests N (a lower bound on the requests of
// e-orvalo's listing than the program's, for tests). Without a year the listing covers the last half
// year. Passwords and device keys never appear in an argument, the output or a log; sessions and
// tokens stay in the secret store. Listing and downloading need a sign-in; without one the store is
// not asked. A track whose file is already in FOLDER is left as it is and counts as not
// downloaded. Exit status: 0 done, 1 not signed in, the store or a transfer failed, 2 bad usage.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/Utf8.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"

namespace {

constexpr std::chrono::hours kNoLimit{24 * 365};

int usage() {
  std::fprintf(stderr,
               "usage: store-cli signin mora|ototoy --mail ADDRESS  (password on standard input)\n"
               "       store-cli purchases mora|ototoy [--year Y]\n"
               "       store-cli download mora|ototoy PURCHASE_ID FOLDER [--year Y]\n"
               "       store-cli signout mora|ototoy\n"
               "       store-cli signin|check|purchases|signout e-orvalo  (device key on standard input)\n"
               "       OPTIONS: --base URL, --namespace URI, --max-requests N\n");
  return 2;
}

bool allUTF8(const nlohmann::json& value) {
  if (value.is_string()) return platform::isValidUTF8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (!platform::isValidUTF8(key) || !allUTF8(member)) return false;
  } else if (value.is_array()) {
    for (const nlohmann::json& element : value)
      if (!allUTF8(element)) return false;
  }
  return true;
}

// Prints the output; false when the store's answers held text that is not UTF-8. JSON cannot
// carry such text: it is shown with U+FFFD in its place and the run counts as failed.
bool print(nlohmann::json& out) {
  if (allUTF8(out)) {
    std::printf("%s\n", out.dump(2).c_str());
    return true;
  }
  out["errors"].push_back("the store answered text that is not valid UTF-8");
  out["ok"] = false;
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return false;
}

std::string notSignedIn(const std::string& store) { return "not signed in: run signin " + store; }

// Events of either client, gathered for the output.
struct Events : MoraManagerDelegate, OtotoyManagerDelegate {
  std::mutex mutex;
  std::vector<std::string> errors;
  std::optional<std::string> signin;
  bool signinDone = false, historyDone = false, redownloadDone = false, addressesDone = false;
  // The store called the purchase's downloads off (a refusal, a store that stayed busy): no track
  // reports after it.
  bool calledOff = false;
  std::set<int64_t> finished, cancelled, already;
  int64_t reports = 0;
  std::function<void(int64_t, int64_t)> restart;

  void error(const std::string& message) {
    std::lock_guard lock(mutex);
    errors.push_back(message);
  }
  void moraResultError(const std::string& message) override { error(message); }
  void ototoyResultError(const std::string& message) override { error(message); }
  void moraDidSignin(const std::optional<std::string>& code) override { setSignin(code); }
  void ototoyDidSignin(const std::optional<std::string>& result) override { setSignin(result); }
  void setSignin(const std::optional<std::string>& code) {
    std::lock_guard lock(mutex);
    signin = code;
    signinDone = true;
  }
  void moraDidPurchaseHitory() override { done(historyDone); }
  void ototoyDidPurchaseHitory() override { done(historyDone); }
  void ototoyPurchaseHistoryDidStop() override { done(historyDone); }
  void moraDidRedownloadRequest(const nlohmann::json&) override { done(redownloadDone); }
  void moraDidGetDownloadList() override { done(addressesDone); }
  void downloadAllCancel(int64_t) override {
    done(redownloadDone);
    done(addressesDone);
    done(calledOff);
  }
  void moraDidDownloadComplete(const std::optional<std::string>&) override {
    std::lock_guard lock(mutex);
    ++reports;
  }
  void done(bool& flag) {
    std::lock_guard lock(mutex);
    flag = true;
  }
  void downloadDidFinish(int64_t, int64_t track) override {
    std::lock_guard lock(mutex);
    finished.insert(track);
  }
  void downloadDidFinish(int64_t purchase, int64_t track, bool again) override {
    if (again) {
      if (restart) restart(purchase, track);
      return;
    }
    std::lock_guard lock(mutex);
    finished.insert(track);
  }
  void downloadDidCancel(int64_t, int64_t track) override {
    std::lock_guard lock(mutex);
    cancelled.insert(track);
  }
  void downloadAlreadyExists(int64_t, int64_t track) override {
    std::lock_guard lock(mutex);
    already.insert(track);
  }
  template <typename F>
  bool waitFor(F condition) {
    return platform::RunLoop::main().runUntil(
        [&] {
          std::lock_guard lock(mutex);
          return condition();
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kNoLimit));
  }
};

// The months of a listing: every month of a year (up to this month in the current year), or the
// last six months without one.
std::vector<std::pair<int64_t, int64_t>> periodList(int64_t year) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int64_t thisYear = tm.tm_year + 1900, thisMonth = tm.tm_mon + 1;
  std::vector<std::pair<int64_t, int64_t>> months;
  if (year == 0) {
    int64_t y = thisYear, m = thisMonth;
    for (int n = 0; n < 6; ++n) {
      months.emplace_back(y, m);
      if (--m == 0) m = 12, --y;
    }
  } else {
    for (int64_t m = year == thisYear ? thisMonth : 12; m >= 1; --m) months.emplace_back(year, m);
  }
  return months;
}

nlohmann::json recordJson(const PurchaseRecord& record) {
  return {{"purchaseID", record.purchaseID()},   {"title", record.title()},
          {"artistName", record.artistName()},   {"mediaType", record.mediaType()},
          {"bitPerSample", record.bitPerSample()}, {"samplingRate", record.samplingRate()},
          {"trackCount", record.trackCount()}};
}

template <typename Manager>
nlohmann::json listed(Manager& manager) {
  nlohmann::json list = nlohmann::json::array();
  const auto data = manager.purchasedData();
  for (const int64_t id : manager.purchaseIDList()) list.push_back(recordJson(*data.at(id)));
  return list;
}

bool listMora(MoraManager& mora, Events& events, int64_t year) {
  mora.setRequestPurchasePeriodList(periodList(year));
  mora.moraPurchaseHistory(1);
  // A month that got no answer leaves the listing open: its error ends the wait too.
  events.waitFor([&] { return events.historyDone || !events.errors.empty(); });
  mora.waitUntilIdle();
  std::lock_guard lock(events.mutex);
  return events.historyDone && events.errors.empty();
}

bool listOtotoy(OtotoyManager& ototoy, Events& events, int64_t year) {
  ototoy.ototoyArtistPurchaseHistory();
  ototoy.ototoyTrackPurchaseHistory(year);
  events.waitFor([&] { return events.historyDone; });
  ototoy.waitUntilIdle();
  std::lock_guard lock(events.mutex);
  return events.errors.empty();
}

// e-orvalo's events, gathered for the output.
struct EOrvaloEvents : EOrvaloManagerDelegate {
  std::mutex mutex;
  std::vector<std::string> errors;
  std::optional<std::string> signin;
  bool signinDone = false;
  void eOrvaloResultError(const std::string& message) override {
    std::lock_guard lock(mutex);
    errors.push_back(message);
  }
  void eOrvaloDidSignin(const std::optional<std::string>& code) override {
    std::lock_guard lock(mutex);
    signin = code;
    signinDone = true;
  }
};

// An action's answer, or the reason for none, into the output's errors; true when "OK".
bool answered(const EOrvaloManager::Reply& reply, std::vector<std::string>& errors) {
  if (reply.notConfigured) errors.push_back(platform::localizedString("IDS_LBL_STORE_NOT_CONFIGURED"));
  else if (reply.unsent) errors.push_back(*reply.unsent);
  else if (!reply.answer) errors.push_back(platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
  else if (!reply.answer->isOK()) errors.push_back(EOrvaloManager::errorMessageFromCode(reply.answer->resCode));
  return reply.answer && reply.answer->isOK();
}

// The device check; true when the store took the token.
bool checkEOrvalo(EOrvaloManager& manager) {
  std::atomic<bool> passed{false};
  manager.setListing([&] {
    passed = true;
    manager.setNowDownloading(false);
  });
  manager.getDeviceStatus();
  platform::RunLoop::main().runUntil([&] { return !manager.nowDownloading(); },
                                     std::chrono::duration_cast<std::chrono::milliseconds>(kNoLimit));
  manager.waitUntilIdle();
  manager.setListing(nullptr);
  return passed;
}

// The program's bounds on one listing: a store that keeps answering more is asked no further.
struct ListingBounds {
  size_t maxRequests;
  std::chrono::steady_clock::time_point deadline;
  size_t asked = 0;
  bool overrun = false;

  // Counts the request about to go; false (and for good) once past a bound.
  bool mayAsk() {
    if (!overrun && (++asked > maxRequests || std::chrono::steady_clock::now() > deadline)) overrun = true;
    return !overrun;
  }
};

// Orders, their goods, the goods' items and each item's details and address, as answered. A
// listing past the program's bounds ends with the program's server error, and none of it is kept.
nlohmann::json eOrvaloPurchases(EOrvaloManager& manager, std::vector<std::string>& errors) {
  ListingBounds bounds{manager.maxListingRequests(), std::chrono::steady_clock::now() + EOrvaloManager::kMaxListingTime};
  nlohmann::json orders = nlohmann::json::array();
  bounds.mayAsk();
  const auto list = manager.requestOrderList(" ");
  if (!answered(list, errors)) return orders;
  for (size_t o = 0; o < list.answer->orderIDs.size() && bounds.mayAsk(); ++o) {
    const std::string& orderID = list.answer->orderIDs[o];
    nlohmann::json order{{"orderID", orderID}, {"goods", nlohmann::json::array()}};
    if (o < list.answer->purchaseDates.size()) order["purchaseDate"] = list.answer->purchaseDates[o];
    const auto goods = manager.requestGoodsList(orderID);
    if (answered(goods, errors)) {
      for (size_t g = 0; g < goods.answer->goodsNos.size() && bounds.mayAsk(); ++g) {
        const std::string& goodsNo = goods.answer->goodsNos[g];
        nlohmann::json entry{{"goodsNo", goodsNo}, {"items", nlohmann::json::array()}};
        if (g < goods.answer->goodsTypes.size()) entry["goodsType"] = goods.answer->goodsTypes[g];
        const auto items = manager.requestItemList(orderID, goodsNo);
        if (answered(items, errors)) {
          for (size_t i = 0; i < items.answer->itemNos.size() && bounds.mayAsk(); ++i) {
            const std::string& itemNo = items.answer->itemNos[i];
            nlohmann::json item{{"itemNo", itemNo}};
            if (i < items.answer->itemTypes.size()) item["itemType"] = items.answer->itemTypes[i];
            const auto info = manager.requestItemInfo(orderID, itemNo);
            if (answered(info, errors) && bounds.mayAsk()) {
              const EOrvaloAnswer& a = *info.answer;
              item.update({{"itemID", a.itemID}, {"albumTitle", a.albumTitle}, {"trackTitle", a.trackTitle},
                           {"albumArtist", a.albumArtist}, {"itemExt", a.itemExt}, {"fileTypeName", a.fileTypeName},
                           {"coverArtUrl", a.coverArtUrl}});
              const auto address = manager.requestDlInfo(orderID, itemNo);
              if (answered(address, errors)) item["downloadUrl"] = address.answer->downloadUrl;
            }
            entry["items"].push_back(item);
          }
        }
        order["goods"].push_back(entry);
      }
    }
    orders.push_back(order);
  }
  if (bounds.overrun) {
    errors.push_back(platform::localizedString("IDS_LBL_SERVER_ERROR"));
    return nlohmann::json::array();
  }
  return orders;
}

int runEOrvalo(const std::string& command, size_t maxRequests) {
  EOrvaloEvents events;
  EOrvaloManager& manager = EOrvaloManager::sharedManager();
  if (maxRequests > 0 && maxRequests < manager.maxListingRequests()) manager.setMaxListingRequests(maxRequests);
  manager.setDelegate(&events);
  nlohmann::json out{{"store", "e-orvalo"}, {"command", command}};
  bool ok = false;
  std::vector<std::string> errors;
  if (command == "signin") {
    std::string key;
    std::getline(std::cin, key);
    manager.eOrvaloSignin(key);
    platform::RunLoop::main().runUntil(
        [&] {
          std::lock_guard lock(events.mutex);
          return events.signinDone;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kNoLimit));
    manager.waitUntilIdle();
    ok = manager.isRegistered();
    out["registered"] = ok;
    out["result"] = events.signin ? nlohmann::json(*events.signin) : nlohmann::json();
  } else if (command == "check" || command == "purchases") {
    ok = checkEOrvalo(manager);
    out["registered"] = manager.isRegistered();
    if (!ok && !manager.isRegistered()) errors.push_back("the device is not registered: run signin e-orvalo");
    if (ok && command == "purchases") {
      out["orders"] = eOrvaloPurchases(manager, errors);
      ok = errors.empty();
    }
  } else if (command == "signout") {
    manager.eOrvaloSignout();
    out["registered"] = false;
    ok = true;
  } else {
    manager.setDelegate(nullptr);
    return usage();
  }
  {
    std::lock_guard lock(events.mutex);
    errors.insert(errors.begin(), events.errors.begin(), events.errors.end());
  }
  out["errors"] = errors;
  out["ok"] = ok;
  const bool printed = print(out);
  manager.setDelegate(nullptr);
  return ok && printed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string mail, base, serviceNamespace;
  int64_t year = 0;
  size_t maxRequests = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mail" && i + 1 < argc) mail = argv[++i];
    else if (arg == "--base" && i + 1 < argc) base = argv[++i];
    else if (arg == "--namespace" && i + 1 < argc) serviceNamespace = argv[++i];
    else if (arg == "--year" && i + 1 < argc) year = std::atoll(argv[++i]);
    else if (arg == "--max-requests" && i + 1 < argc) maxRequests = size_t(std::strtoull(argv[++i], nullptr, 10));
    else if (arg.rfind("--", 0) == 0) return usage();
    else args.push_back(arg);
  }
  if (args.size() == 2 && args[1] == "e-orvalo") {
    if (!base.empty()) ::setenv("ORVALO_EORVALO_BASE_URL", base.c_str(), 1);
    if (!serviceNamespace.empty()) ::setenv("ORVALO_EORVALO_NAMESPACE", serviceNamespace.c_str(), 1);
    platform::MainQueue::setMainThread();
    return runEOrvalo(args[0], maxRequests);
  }
  if (args.size() < 2 || (args[1] != "mora" && args[1] != "ototoy")) return usage();
  const std::string& command = args[0];
  const bool isMora = args[1] == "mora";
  if (!base.empty()) ::setenv(isMora ? "ORVALO_MORA_BASE_URL" : "ORVALO_OTOTOY_BASE_URL", base.c_str(), 1);
  platform::MainQueue::setMainThread();

  Events events;
  MoraManager& mora = MoraManager::sharedManager();
  OtotoyManager& ototoy = OtotoyManager::sharedManager();
  mora.setDelegate(&events);
  ototoy.setDelegate(&events);
  nlohmann::json out{{"store", args[1]}, {"command", command}};
  bool ok = false;
  const bool signedIn = isMora ? mora.isSignedIn() : ototoy.isSignedIn();

  if (command == "signin" && args.size() == 2) {
    if (mail.empty()) return usage();
    std::string password;
    std::getline(std::cin, password);
    if (isMora) mora.moraSignin(mail, password);
    else ototoy.ototoySignin(mail, password);
    events.waitFor([&] { return events.signinDone; });
    ok = isMora ? mora.isSignedIn() : ototoy.isSignedIn();
    out["signedIn"] = ok;
    out["result"] = events.signin ? nlohmann::json(*events.signin) : nlohmann::json();
  } else if (command == "signout" && args.size() == 2) {
    if (isMora) {
      mora.moraSignout();
    } else {
      // The log-out request runs on the client's worker: it is waited for before the tool ends.
      ototoy.ototoySignoutInBackground();
      ototoy.waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    }
    ok = true;
    out["signedIn"] = false;
  } else if (command == "purchases" && args.size() == 2) {
    if (!signedIn) events.error(notSignedIn(args[1]));
    else ok = isMora ? listMora(mora, events, year) : listOtotoy(ototoy, events, year);
    out["purchases"] = isMora ? listed(mora) : listed(ototoy);
  } else if (command == "download" && args.size() == 4) {
    const int64_t id = std::atoll(args[2].c_str());
    const std::filesystem::path folder = std::filesystem::absolute(args[3]);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::shared_ptr<PurchaseItem> record;
    // Tracks whose file is there already: the clients start no transfer for them and say nothing.
    const auto setAside = [&] {
      std::lock_guard lock(events.mutex);
      for (auto& [n, track] : record->trackDownloadProgressInfo()) {
        track->setDownloadStatus(kPurchaseDownloadStatusWaiting);
        if (track->downloadComplete()) events.already.insert(n);
      }
    };
    if (!signedIn) {
      events.error(notSignedIn(args[1]));
    } else if (isMora) {
      mora.setDownloadFolder(folder);
      if (listMora(mora, events, year) && (record = mora.purchase(id))) {
        mora.moraRedownloadRequest(id, false);
        events.waitFor([&] { return events.redownloadDone; });
        mora.waitUntilIdle();
        if (!events.calledOff) {
          setAside();
          mora.moraGetDownloadURL(id, record->downloadUrlID(), true);
          events.waitFor([&] { return events.addressesDone; });
        }
      }
    } else {
      ototoy.setDownloadFolder(folder);
      events.restart = [&](int64_t purchase, int64_t track) { ototoy.ototoyDownloadTrackNo(purchase, track); };
      if (listOtotoy(ototoy, events, year) && ototoy.purchase(id)) {
        ototoy.ototoyShowAlbumContents(id);
        record = ototoy.purchase(id);
        setAside();
        ototoy.ototoyDownloadRequest(id, true);
      }
    }
    if (!record) {
      if (signedIn) events.error("no purchase " + args[2]);
    } else {
      const size_t tracks = record->trackDownloadProgressInfo().size();
      events.waitFor([&] {
        return events.calledOff ||
               (events.finished.size() + events.cancelled.size() + events.already.size() >= tracks &&
                (!isMora || events.reports >= int64_t(events.finished.size())));
      });
      if (isMora) mora.waitUntilIdle();
      else ototoy.waitUntilIdle();
      // Error events of downloads arrive on the main queue.
      platform::RunLoop::main().performDueTasks();
      std::lock_guard lock(events.mutex);
      nlohmann::json files = nlohmann::json::array();
      for (const auto& [n, track] : record->trackDownloadProgressInfo()) {
        const bool there = events.already.count(n) > 0;
        const bool downloaded = track->downloadComplete() && !there;
        nlohmann::json file{{"track", n}, {"file", track->fileName()}, {"downloaded", downloaded}};
        if (downloaded) file["bytes"] = std::filesystem::file_size(folder / track->fileName(), ignored);
        if (there) {
          file["alreadyThere"] = true;
          events.errors.push_back(track->fileName() + ": a file of that name is already there; left as it is, not downloaded");
        }
        files.push_back(file);
      }
      out["files"] = files;
      ok = !events.calledOff && events.cancelled.empty() && events.already.empty() && events.finished.size() == tracks;
    }
  } else {
    return usage();
  }
  {
    std::lock_guard lock(events.mutex);
    out["errors"] = events.errors;
  }
  out["ok"] = ok;
  const bool printed = print(out);
  mora.setDelegate(nullptr);
  ototoy.setDelegate(nullptr);
  return ok && printed ? 0 : 1;
}
