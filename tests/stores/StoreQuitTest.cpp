// The store clients at the program's quit: stopping them cancels the requests and downloads on
// their way, ends a listing before its next action and starts nothing new, so the wait for them
// is short; and the program, quitting while a store drips an answer or lists thousands of orders,
// ends by itself and cleanly (the quit runs in a child process: it is for good, and what is
// tested is that the process ends).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"
#include "fakes/stores/FakeEOrvaloStore.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/DispatchQueue.h"
#include "stores/StoreShutdown.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"
#include "support/ChildTest.h"
#include "support/TestSupport.h"

namespace {

using storetest::EventLog;

const std::string kQuitNamespace = "http://dl.store.example/dlws/4.0/";
const std::string kQuitToken = "quit-token";
constexpr const char* kQuitCaseVariable = "ORVALO_STORE_QUIT_CASE";

std::chrono::steady_clock::time_point hangDeadline() { return std::chrono::steady_clock::now() + testsupport::kHangLimit; }

// An answer whose bytes keep coming and which never ends.
fakehttp::Response dripping() {
  fakehttp::Response drip = fakehttp::Response::text(200, std::string(1 << 20, ' '), "text/xml");
  drip.stallAt = 16;
  drip.stallTrickle = std::chrono::milliseconds(50);
  return drip;
}

// Every listing starts from scratch and takes the orders of 2024.
void prepareListing() {
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  for (const char* key : {EOrvaloManager::kOldestOrderDateKey, EOrvaloManager::kOldestOrderIdKey, EOrvaloManager::kListNumberKey})
    preferences.setPrefObject(platform::Value(), key);
  preferences.setPrefObject(platform::Value(int64_t(2024)), EOrvaloManager::kImportFilterYearKey);
  StoreAccounts::setEOrvaloToken(kQuitToken);
}

// `count` orders of one track goods each (files long enough to drip).
void addOrders(FakeEOrvaloStore& store, int count) {
  for (int n = 1; n <= count; ++n) {
    const std::string id = std::to_string(n);
    FakeEOrvaloStore::Goods track{"G" + id, "Track", "Single " + id, "Artist", {}};
    track.items.push_back({"1", "Primary", "T" + id, "Song " + id, "flac", "FLAC 96kHz/24bit", std::string(64, 'f')});
    store.addOrder({id, "2024-05-06T07:08:09", {track}});
  }
}

size_t callsOf(const FakeEOrvaloStore& store, const std::string& action) {
  size_t n = 0;
  for (const auto& call : store.calls()) n += call.action == action;
  return n;
}

class SigninLog : public EOrvaloManagerDelegate, public MoraManagerDelegate, public OtotoyManagerDelegate {
 public:
  EventLog log;
  void eOrvaloDidSignin(const std::optional<std::string>& code) override { log.add("signin " + code.value_or("nil")); }
  void eOrvaloResultError(const std::string& message) override { log.add("error " + message); }
  void eOrvaloPurchaseHistoryDidStop() override { log.add("stopped"); }
  void eOrvaloDidPurchaseHitory(const std::vector<int64_t>& ids) override { log.add("history " + std::to_string(ids.size())); }
  void eOrvaloDidDownloadRequest() override { log.add("request"); }
  void downloadDidCancel(int64_t, int64_t) override { log.add("cancel"); }
  void moraDidSignin(const std::optional<std::string>& code) override { log.add("signin " + code.value_or("nil")); }
  void moraResultError(const std::string& message) override { log.add("error " + message); }
  void ototoyDidSignin(const std::optional<std::string>& result) override { log.add("signin " + result.value_or("nil")); }
  void ototoyResultError(const std::string& message) override { log.add("error " + message); }
};

TEST(StoreWorkStop, EachClientsRequestOnItsWayIsCancelledAndNothingNewStarts) {
  fakehttp::LoopbackHttpServer peer([](const fakehttp::Request&) { return dripping(); });
  storetest::ScopedEnv eOrvaloBase("ORVALO_EORVALO_BASE_URL", peer.baseUrl());
  storetest::ScopedEnv eOrvaloNamespace("ORVALO_EORVALO_NAMESPACE", kQuitNamespace);
  storetest::ScopedEnv moraBase("ORVALO_MORA_BASE_URL", peer.baseUrl());
  storetest::ScopedEnv moraToken("ORVALO_MORA_CLIENT_TOKEN", storetest::kToken);
  storetest::ScopedEnv ototoyBase("ORVALO_OTOTOY_BASE_URL", peer.baseUrl() + "/nas/");
  // Time stands still: only the stop can end an answer that drips.
  ManualClock clock;
  auto worker = platform::HttpWorker::create(clock);
  SigninLog delegate;
  EOrvaloManager eOrvalo;
  MoraManager mora;
  OtotoyManager ototoy;
  eOrvalo.setHttpWorker(worker);
  mora.setHttpWorker(worker);
  ototoy.setHttpWorker(worker);
  eOrvalo.setDelegate(&delegate);
  mora.setDelegate(&delegate);
  ototoy.setDelegate(&delegate);
  struct Client {
    const char* name;
    std::function<void()> signIn, stop;
    std::function<bool(std::chrono::steady_clock::time_point)> waitUntilIdle;
  };
  const Client clients[] = {
      {"e-orvalo", [&] { eOrvalo.eOrvaloSignin("KEY"); }, [&] { eOrvalo.stopAllWork(); },
       [&](auto deadline) { return eOrvalo.waitUntilIdle(deadline); }},
      {"mora", [&] { mora.moraSignin(storetest::kMail, "secret"); }, [&] { mora.stopAllWork(); },
       [&](auto deadline) { return mora.waitUntilIdle(deadline); }},
      {"OTOTOY", [&] { ototoy.ototoySignin(storetest::kMail, "secret"); }, [&] { ototoy.stopAllWork(); },
       [&](auto deadline) { return ototoy.waitUntilIdle(deadline); }},
  };
  size_t requests = 0;
  for (const Client& client : clients) {
    SCOPED_TRACE(client.name);
    client.signIn();
    ++requests;
    ASSERT_TRUE(peer.waitForStalls(requests, testsupport::kHangLimit));
    client.stop();
    EXPECT_TRUE(client.waitUntilIdle(hangDeadline()));
    // Nobody is left to hear how it ended.
    EXPECT_EQ(delegate.log.lines(), std::vector<std::string>{});
    // A request after the stop sends nothing.
    client.signIn();
    EXPECT_TRUE(client.waitUntilIdle(hangDeadline()));
    EXPECT_EQ(peer.requests().size(), requests);
  }
}

TEST(StoreWorkStop, AListingStopsBeforeItsNextActionAndADownloadOnItsWayIsCancelled) {
  FakeEOrvaloStore store{kQuitNamespace, "KEY"};
  storetest::ScopedEnv base("ORVALO_EORVALO_BASE_URL", store.baseUrl());
  storetest::ScopedEnv space("ORVALO_EORVALO_NAMESPACE", kQuitNamespace);
  store.acceptToken(kQuitToken);
  addOrders(store, 3);
  store.setFileFault("T2", dripping());
  prepareListing();
  ManualClock clock;
  auto worker = platform::HttpWorker::create(clock);
  SigninLog delegate;
  EOrvaloManager manager;
  manager.setHttpWorker(worker);
  manager.setDelegate(&delegate);
  const auto folder = testsupport::makeTempDir("Documents");
  manager.setDownloadFolder(folder);
  manager.setImportPorts(std::make_shared<storetest::FolderImportPorts>());
  manager.setNowDownloading(true);
  manager.getOrderList();
  ASSERT_EQ(delegate.log.count("history 3"), 1u);
  int64_t dripped = 0;
  for (const auto& [id, record] : manager.purchasedData())
    if (record->orderID() == "2") dripped = id;
  ASSERT_NE(dripped, 0);

  // A download whose file drips, and a fresh listing held at its first goods list.
  manager.eOrvaloDownloadTrackNo(dripped, 1);
  ASSERT_TRUE(store.server().waitForStalls(1, testsupport::kHangLimit));
  manager.clearListingCaches();
  store.holdAction("GetGoodsList");
  const size_t goodsBefore = callsOf(store, "GetGoodsList");
  manager.getDeviceStatus();
  ASSERT_TRUE(store.waitForHeld(1, testsupport::kHangLimit));
  delegate.log.clear();

  manager.stopAllWork();
  EXPECT_TRUE(manager.waitUntilIdle(hangDeadline()));
  EXPECT_EQ(callsOf(store, "GetGoodsList"), goodsBefore + 1);
  EXPECT_EQ(delegate.log.lines(), std::vector<std::string>{});
  EXPECT_FALSE(manager.nowDownloading());
  EXPECT_FALSE(std::filesystem::exists(folder / "T2.flac"));
  // Nothing starts afterwards: no download, no device check.
  const size_t requests = store.requests().size();
  manager.eOrvaloDownloadTrackNo(dripped, 1);
  manager.getDeviceStatus();
  EXPECT_TRUE(manager.waitUntilIdle(hangDeadline()));
  EXPECT_EQ(store.requests().size(), requests);
  store.releaseAction();
  StoreAccounts::clearEOrvaloToken();
}

// The child of TheProgramEndsByItselfWhileAStoreDripsAnAnswerOrListsThousandsOfOrders: the
// program's own store client and HTTP worker, and its quit.
TEST(StoreQuitChild, QuitWhileTheStoreIsBusy) {
  const char* busy = std::getenv(kQuitCaseVariable);
  if (!busy) GTEST_SKIP() << "only runs as the child of StoreQuit.TheProgramEndsByItself...";
  prepareListing();
  EOrvaloManager& manager = EOrvaloManager::sharedManager();
  if (std::string_view(busy) == "registration") manager.eOrvaloSignin("KEY");
  else manager.getDeviceStatus();
  // The parent tells when the store is busy with it.
  char byte = 0;
  ASSERT_EQ(::read(STDIN_FILENO, &byte, 1), 1);
  // The quit, as the program runs it.
  EXPECT_TRUE(stores::stopStoreWork(testsupport::kHangLimit));
  EXPECT_TRUE(platform::shutdownWorkers(testsupport::kHangLimit));
}

TEST(StoreQuit, TheProgramEndsByItselfWhileAStoreDripsAnAnswerOrListsThousandsOfOrders) {
  struct Case {
    const char* busy;
    std::function<void(FakeEOrvaloStore&)> prepare;
    // Waits until the child keeps the store busy.
    std::function<bool(FakeEOrvaloStore&)> isBusy;
  };
  const Case cases[] = {
      {"registration", [](FakeEOrvaloStore& store) { store.scriptResponse("RegDevice", dripping()); },
       [](FakeEOrvaloStore& store) { return store.server().waitForStalls(1, testsupport::kHangLimit); }},
      // Past its first orders (records made), the listing waits at a goods list the store holds.
      {"listing", [](FakeEOrvaloStore& store) { addOrders(store, 5000); },
       [](FakeEOrvaloStore& store) {
         if (!store.server().waitForRequests(20, testsupport::kHangLimit)) return false;
         store.holdAction("GetGoodsList");
         return store.waitForHeld(1, testsupport::kHangLimit);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    FakeEOrvaloStore store{kQuitNamespace, "KEY"};
    storetest::ScopedEnv base("ORVALO_EORVALO_BASE_URL", store.baseUrl());
    storetest::ScopedEnv space("ORVALO_EORVALO_NAMESPACE", kQuitNamespace);
    store.acceptToken(kQuitToken);
    c.prepare(store);
    const testsupport::ChildEnd child = testsupport::runTestInChild("StoreQuitChild.QuitWhileTheStoreIsBusy", {std::string(kQuitCaseVariable) + "=" + c.busy},
                                    [&](int input) {
                                      ASSERT_TRUE(c.isBusy(store));
                                      ASSERT_EQ(::write(input, "q", 1), 1);
                                    });
    EXPECT_FALSE(child.hung) << child.output;
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_FALSE(testsupport::hasSanitizerReport(child.output)) << child.output;
    store.releaseAction();
  }
}

}  // namespace
