/*
 * Runs an EOrvaloManager against a fake store and checks three things: what the user is told, what
 * is kept on the device and what was sent. The fixture points the manager at the fake through
 * environment settings and gives it a worker that runs on a hand-moved clock. A test usually
 * registers first, because the later actions send the token that registration stored. It then
 * scripts an answer, starts an action and waits for the delegate's log or the downloading flag
 * before it reads results. The log is shared by the whole fixture, so tests that register again
 * clear it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/stores/FakeEOrvaloStore.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "stores/StoreTestSupport.h"
#include "stores/account/StoreAccounts.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/net/StoreNotifications.h"
#include "support/TestSupport.h"

namespace {

using storetest::EventLog;

// Ends in a slash because the SOAPAction header is this text with the action's name put directly
// behind it.
const std::string kNamespace = "http://dl.store.example/dlws/4.0/";
// Every character the form encoding and the envelope must carry safely.
const std::string kDeviceKey = "Ab1+/= é&<";

// Turns each callback into one line, so a single vector comparison covers the order of the calls
// as well as their arguments. A missing code is written as "signin nil" and an empty one as
// "signin " with nothing after the blank, which keeps the two cases apart.
class LoggingEOrvaloDelegate : public EOrvaloManagerDelegate {
 public:
  EventLog log;
  void eOrvaloDidSignin(const std::optional<std::string>& code) override { log.add("signin " + code.value_or("nil")); }
  void eOrvaloResultError(const std::string& message) override { log.add("error " + message); }
  void eOrvaloPurchaseHistoryDidStop() override { log.add("stopped"); }
};

// Builds the line the delegate logs for an error with this key's text, so the expectations follow
// the localized wording instead of repeating it.
std::string message(const char* key) { return "error " + platform::localizedString(key); }

class EOrvaloManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<EOrvaloManager>();
    manager_->setHttpWorker(worker_);
    manager_->setDelegate(&delegate_);
    // The thread check sits inside the observer, so each test that causes this notification also
    // proves that it is delivered on the main thread.
    signinPosts_ = platform::NotificationCenter::defaultCenter().addObserver(
        EOrvaloSigninNotification, nullptr, [this](const platform::Notification&) {
          EXPECT_TRUE(platform::MainQueue::isMainThread());
          ++signinNotifications_;
        });
  }
  void TearDown() override {
    // The manager goes first, while the delegate, the worker and the store it was given are still
    // alive.
    manager_.reset();
    // The streamed part runs only when the expectation fails, and the list then has at least one
    // entry, so front() has something to return.
    EXPECT_TRUE(store_.formErrors().empty()) << store_.formErrors().front();
  }

  bool waitFor(const std::function<bool()>& done) { return storetest::runUntil(clock_, done); }

  // A stalled answer ends only by the idle time-out: the client's clock moves on a time-out at a
  // time until it has given up (it may take the answer's head in between).
  bool timeOutUntil(const std::function<bool()>& done) {
    // The limit is measured on the real clock, not on clock_, so a client that never gives up
    // fails the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      // Each pass moves the client's clock by one full time-out, then gives the main run loop up
      // to 20 ms of real time to deliver the outcome. One jump may not be enough, since the client
      // can make progress between two of them and start waiting afresh.
      clock_.advance(EOrvaloManager::kRequestTimeout);
      platform::RunLoop::main().runUntil(done, std::chrono::milliseconds(20));
    }
    // Asks once more, because the condition may have come true in the last pass before the limit
    // ran out.
    return done();
  }

  // Registers and waits for exactly one "signin " line, which failed registrations log too, so
  // this also serves the failure cases. The log must hold no such line on entry: an old one would
  // end the wait before the new answer came. A failed ASSERT leaves only this helper, and the
  // calling test runs on.
  void signIn(const std::string& key = kDeviceKey) {
    manager_->eOrvaloSignin(key);
    ASSERT_TRUE(waitFor([&] { return delegate_.log.countPrefix("signin ") == 1; }));
    manager_->waitUntilIdle();
  }

  // Runs the device check to its end (the main queue included).
  void checkDevice(bool stalls = false) {
    // The end of the check is seen by the downloading flag alone. A test whose listing is reached
    // must therefore clear that flag in its listing, or the wait below fails at its limit.
    manager_->getDeviceStatus();
    if (stalls) {
      // The clock may move only once the server is holding the answer back. The count grows
      // through the test: the first stalled check waits for stall 1, a second one would wait for
      // stall 2.
      ASSERT_TRUE(store_.server().waitForStalls(++stalls_, testsupport::kHangLimit));
    }
    const auto ended = [&] { return !manager_->nowDownloading(); };
    // Only a stalled answer may see the clock jump: any other answer must end on its own.
    ASSERT_TRUE(stalls ? timeOutUntil(ended) : waitFor(ended));
    // Idle first, main queue second: work that is still running could post another main-queue task
    // after the queue had been emptied.
    manager_->waitUntilIdle();
    platform::RunLoop::main().performDueTasks();
  }

  // An order of one album goods (two tracks and a booklet) and one track goods.
  static FakeEOrvaloStore::Order order(const std::string& id) {
    // The identifiers are built from the order's number: "200" gives the goods G200A and G200T and
    // the items A2001, A2002, A2003 and T2004. Item numbers run from 1 to 4 across both goods, so
    // order and item number together name one item. The titles carry markup characters and
    // non-ASCII text to exercise escaping in both directions.
    FakeEOrvaloStore::Order o{id, "2024-05-06T07:08:09", {}};
    FakeEOrvaloStore::Goods album{"G" + id + "A", "Album", "Sky & Sea <Live>", "Artist é", {}};
    album.items.push_back({"1", "Primary", "A" + id + "1", "Dawn", "flac", "FLAC 96kHz/24bit", "flac-bytes-1"});
    album.items.push_back({"2", "Secondary", "A" + id + "2", "Booklet", "pdf", "PDF", "pdf"});
    album.items.push_back({"3", "Primary", "A" + id + "3", "Dusk", "flac", "FLAC 96kHz/24bit", "flac-bytes-3"});
    FakeEOrvaloStore::Goods track{"G" + id + "T", "Track", "Single", "Artist é", {}};
    track.items.push_back({"4", "Primary", "T" + id + "4", "夜の歌", "dsf", "DSF 5.6MHz/1bit", std::string(3000, 'd')});
    o.goods = {album, track};
    return o;
  }

  // The order of these members matters. The address setting needs the running store and the worker
  // needs the clock, so each is declared after what it uses and destroyed before it.
  FakeEOrvaloStore store_{kNamespace, kDeviceKey};
  storetest::ScopedEnv base_{"ORVALO_EORVALO_BASE_URL", store_.baseUrl()};
  storetest::ScopedEnv namespace_{"ORVALO_EORVALO_NAMESPACE", kNamespace};
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  LoggingEOrvaloDelegate delegate_;
  std::unique_ptr<EOrvaloManager> manager_;
  platform::ObserverToken signinPosts_;
  std::atomic<int> signinNotifications_{0};
  size_t stalls_ = 0;
};

TEST_F(EOrvaloManagerTest, RegistrationStoresTheTokenInTheSecretStoreWithAFreshSerial) {
  signIn();
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{"signin OK"}));
  EXPECT_TRUE(manager_->isRegistered());
  EXPECT_EQ(StoreAccounts::eOrvaloToken(), store_.issuedToken());
  // The token never lands in the preferences file.
  EXPECT_TRUE(PreferenceManager::sharedManager().prefObjectForKey("dPrefKeyEOrvaloSessionInfo").isNull());
  auto calls = store_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].action, "RegDevice");
  // The key is percent-encoded before it enters the envelope: + becomes %2B, / %2F, = %3D, the
  // blank %20, & %26 and < %3C, while é becomes its two UTF-8 bytes %C3%A9. Letters and digits
  // stay as they are.
  EXPECT_EQ(calls[0].parameters["AccessKey"], "Ab1%2B%2F%3D%20%C3%A9%26%3C");
  EXPECT_EQ(calls[0].parameters["DeviceName"], "Linux");
  const std::string firstSerial = calls[0].parameters["DeviceSerialNo"];
  EXPECT_EQ(PreferenceManager::sharedManager().prefObjectForKey(EOrvaloManager::kDeviceInfoKey).stringValue(), "Linux");
  EXPECT_EQ(PreferenceManager::sharedManager().prefObjectForKey(EOrvaloManager::kUUIDInfoKey).stringValue(), firstSerial);

  // Without this, signIn() would find the first registration's line and return before the second
  // one had ended.
  delegate_.log.clear();
  signIn();
  calls = store_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // A second registration must draw a new serial number, and the stored one must follow it.
  // Otherwise the device would remember a number that its current token was not issued for.
  EXPECT_NE(calls[1].parameters["DeviceSerialNo"], firstSerial);
  EXPECT_EQ(PreferenceManager::sharedManager().prefObjectForKey(EOrvaloManager::kUUIDInfoKey).stringValue(),
            calls[1].parameters["DeviceSerialNo"]);
  // The request form: one POST per action to the service path, the body's bytes counted.
  const auto requests = store_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, EOrvaloManager::kServicePath);
  EXPECT_EQ(requests[0].header("SOAPAction"), kNamespace + "RegDevice");
  EXPECT_FALSE(requests[0].header("Cookie"));
}

// All cases share one manager, so anything a failed registration left behind would show up in its
// own case or the next. Each failure logs the message first and the sign-in result second.
TEST_F(EOrvaloManagerTest, FailedRegistrationsSayWhyAndStoreNothing) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> events;
  };
  // With nullopt the store answers without a result code. Such an answer was still readable, so
  // the delegate gets an empty code ("signin "), whereas an unreadable answer gives it none at all
  // ("signin nil").
  const auto resCode = [&](std::optional<std::string> code) { return [this, code] { store_.scriptResCode("RegDevice", code); }; };
  const Case cases[] = {
      {"wrong key", [] {}, {message("IDS_LBL_INVALID_DEVICE_KEY"), "signin ParameterError"}},
      {"RegDeviceError", resCode("RegDeviceError"), {message("IDS_LBL_FAILURE_DEVICE_ENTRY"), "signin RegDeviceError"}},
      {"Maintenance", resCode("Maintenance"), {message("IDS_LBL_EORVALO_MAINTENANCE"), "signin Maintenance"}},
      {"unknown code", resCode("DataError"), {message("IDS_LBL_DIALOG_NO_GET_LIST"), "signin DataError"}},
      {"no ResCode", resCode(std::nullopt), {message("IDS_LBL_DIALOG_NO_GET_LIST"), "signin "}},
      // "OK" without a token registers nothing, so it must not read as success.
      {"OK without token", resCode("OK"), {message("IDS_LBL_FAILURE_DEVICE_ENTRY"), "signin nil"}},
      {"not XML", [this] { store_.scriptResponse("RegDevice", fakehttp::Response::text(502, "<html>Bad gateway")); },
       {message("IDS_LBL_NETWORK_ERROR_RECONFIRM"), "signin nil"}},
      {"cut answer",
       [this] {
         // 400 blanks and the 4 characters of the element make a body of 404 bytes, so a
         // connection reset at 100 can never deliver it whole.
         auto cut = fakehttp::Response::text(200, std::string(400, ' ') + "<x/>", "text/xml");
         cut.resetAt = 100;
         store_.scriptResponse("RegDevice", cut);
       },
       {message("IDS_LBL_NETWORK_ERROR_RECONFIRM"), "signin nil"}},
      // A token that cannot travel back whole is no registration.
      {"token with a line break", [this] { store_.setIssuedToken("T0k3n\r\nX-Injected: 1"); },
       {message("IDS_LBL_FAILURE_DEVICE_ENTRY"), "signin nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_.log.clear();
    c.script();
    // The name is wrapped in a std::string to compare the text; two plain character pointers would
    // compare addresses.
    signIn(std::string(c.name) == "wrong key" ? "wrong" : kDeviceKey);
    EXPECT_EQ(delegate_.log.lines(), c.events);
    EXPECT_FALSE(manager_->isRegistered());
    // The serial number may be stored only together with a successful registration, so it must
    // still be absent here.
    EXPECT_TRUE(PreferenceManager::sharedManager().prefObjectForKey(EOrvaloManager::kUUIDInfoKey).isNull());
  }
}

TEST_F(EOrvaloManagerTest, AStalledRegistrationEndsAtTheTimeOut) {
  auto stall = fakehttp::Response::text(200, "<a/>", "text/xml");
  // Holds the answer back from its very start, so only the client's time-out can end the request.
  stall.stallAt = 0;
  store_.scriptResponse("RegDevice", stall);
  // Called directly, because signIn() would wait for the outcome before this test had moved the
  // clock.
  manager_->eOrvaloSignin(kDeviceKey);
  // Moving the clock before the request has reached the server would not test a stalled answer.
  ASSERT_TRUE(store_.server().waitForStalls(1, testsupport::kHangLimit));
  ASSERT_TRUE(timeOutUntil([&] { return delegate_.log.countPrefix("signin ") == 1; }));
  EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{message("IDS_LBL_NETWORK_ERROR_RECONFIRM"), "signin nil"}));
  store_.server().releaseStalls();
}

// A request the loaded libcurl cannot make tells the user the option and the libcurl version,
// not the network; nothing is sent.
TEST_F(EOrvaloManagerTest, ARequestLibcurlCannotMakeNamesTheOptionAndItsVersion) {
  {
    // The refusal covers only this block, so it is over before the results are examined.
    storetest::RefusedCurlOption refused;
    signIn();
  }
  const std::vector<std::string> lines = delegate_.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(lines[0].rfind("error ", 0), 0u) << lines[0];
  EXPECT_TRUE(storetest::RefusedCurlOption::named(lines[0])) << lines[0];
  EXPECT_EQ(lines[1], "signin nil");
  EXPECT_TRUE(store_.requests().empty());
}

TEST_F(EOrvaloManagerTest, AnUnconfiguredStoreSendsNothing) {
  // A fresh configuration directory keeps settings of the machine that runs the test from filling
  // in for the missing address.
  storetest::ScopedEnv config("XDG_CONFIG_HOME", testsupport::makeTempDir("config").string());
  // No address, or a namespace that would break the SOAPAction header into more.
  const std::pair<const char*, std::string> settings[] = {{"ORVALO_EORVALO_BASE_URL", ""},
                                                          {"ORVALO_EORVALO_NAMESPACE", kNamespace + "\r\nX-Injected: 1"}};
  for (const auto& [name, value] : settings) {
    SCOPED_TRACE(name);
    // Overrides one of the fixture's two settings at a time, so the other stays usable and the
    // refusal must come from this one. The manager already exists by now, so it has to read the
    // settings when a request is made, not when it is built.
    storetest::ScopedEnv setting(name, value);
    delegate_.log.clear();
    signIn();
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{message("IDS_LBL_STORE_NOT_CONFIGURED"), "signin nil"}));
    EXPECT_TRUE(store_.requests().empty());
  }
}

TEST_F(EOrvaloManagerTest, AGoodDeviceCheckGoesOnToTheListingOffTheMainThread) {
  signIn();
  // These are atomic because the listing writes them on another thread than the one that checks
  // them.
  std::atomic<int> listings{0};
  std::atomic<bool> onMain{true};
  std::atomic<bool> flagged{false};
  manager_->setListing([&] {
    // The listing runs under the flag the screens test before starting another.
    flagged = manager_->nowDownloading();
    onMain = platform::MainQueue::isMainThread();
    ++listings;
    // Cleared last, since checkDevice() waits for this flag: by the time it returns, the values
    // above have been set.
    manager_->setNowDownloading(false);
  });
  checkDevice();
  EXPECT_EQ(listings, 1);
  EXPECT_TRUE(flagged);
  EXPECT_FALSE(onMain);
  EXPECT_TRUE(manager_->isRegistered());
  EXPECT_EQ(signinNotifications_, 0);
  const auto calls = store_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].action, "GetDeviceStatus");
  EXPECT_EQ(calls[1].parameters.at("Token"), store_.issuedToken());
}

// The endings come in two kinds. Either the token is dropped, one notification is posted and the
// delegate hears nothing, or the token stays and the delegate gets a message followed by
// "stopped". In neither kind may the listing run or the flag stay set.
TEST_F(EOrvaloManagerTest, DeviceCheckEndingsClearTheListingFlag) {
  struct Case {
    const char* name;
    std::function<void()> script;
    bool tokenKept;
    int notifications;
    std::vector<std::string> events;
  };
  const std::string network = message("IDS_LBL_NETWORK_ERROR_RECONFIRM");
  const Case cases[] = {
      {"rejected token", [this] { store_.revokeTokens(); }, false, 1, {}},
      // Every other code the store gives sends the user back to registration too.
      {"RegDeviceError", [this] { store_.scriptResCode("GetDeviceStatus", "RegDeviceError"); }, false, 1, {}},
      {"DataError", [this] { store_.scriptResCode("GetDeviceStatus", "DataError"); }, false, 1, {}},
      {"Maintenance", [this] { store_.scriptResCode("GetDeviceStatus", "Maintenance"); }, true, 0,
       {message("IDS_LBL_EORVALO_MAINTENANCE"), "stopped"}},
      // An answer without a code is told with the client's text for an empty code.
      {"no ResCode", [this] { store_.scriptResCode("GetDeviceStatus", std::nullopt); }, true, 0,
       {message("IDS_LBL_DIALOG_NO_GET_LIST"), "stopped"}},
      {"not XML", [this] { store_.scriptResponse("GetDeviceStatus", fakehttp::Response::text(500, "oops")); }, true, 0,
       {network, "stopped"}},
      {"stalled",
       [this] {
         auto stall = fakehttp::Response::text(200, "<a/>", "text/xml");
         stall.stallAt = 0;
         store_.scriptResponse("GetDeviceStatus", stall);
       },
       true, 0, {network, "stopped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_.log.clear();
    signinNotifications_ = 0;
    // Registers anew for each case, because the one before may have dropped the token. The log is
    // cleared again afterwards so that only the check's own lines are compared.
    signIn();
    delegate_.log.clear();
    bool listed = false;
    manager_->setListing([&] { listed = true; });
    c.script();
    checkDevice(std::string(c.name) == "stalled");
    store_.server().releaseStalls();
    EXPECT_FALSE(listed);
    EXPECT_FALSE(manager_->nowDownloading());
    EXPECT_EQ(manager_->isRegistered(), c.tokenKept);
    EXPECT_EQ(signinNotifications_, c.notifications);
    // A rejected token is told by the registration screen; anything else by its message.
    EXPECT_EQ(delegate_.log.lines(), c.events);
  }
}

// A passing fault of the store keeps the device registered:
// otherwise the user must fetch a new key from the store's page and register again.
TEST_F(EOrvaloManagerTest, APassingStoreFaultKeepsTheDeviceRegistered) {
  // A well-formed envelope that simply has no result code, sent with status 500. It is read like
  // any other answer, so the user gets the text for a missing code and not the network error.
  const std::string soapFault =
      R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)"
      R"(<soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server was unable to process request.)"
      R"(</faultstring></soap:Fault></soap:Body></soap:Envelope>)";
  // Told with the client's text for an answer without a code.
  const std::string noAnswer = message("IDS_LBL_DIALOG_NO_GET_LIST");
  const auto answer = [this](fakehttp::Response r) { return [this, r] { store_.scriptResponse("GetDeviceStatus", r); }; };
  const auto resCode = [this](std::optional<std::string> code) {
    return [this, code] { store_.scriptResCode("GetDeviceStatus", code); };
  };
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string message;
  };
  // What counts is whether the body can be read as XML, not the HTTP status. The 503 page closes
  // all its tags and so passes for an answer without a code, while the bare "oops" in the test
  // above is told as a network error.
  const Case cases[] = {
      {"503 page", answer(fakehttp::Response::text(503, "<html><body><h1>Service Unavailable</h1></body></html>", "text/html")),
       noAnswer},
      {"SOAP fault", answer(fakehttp::Response::text(500, soapFault, "text/xml; charset=utf-8")), noAnswer},
      {"Maintenance", resCode("Maintenance"), message("IDS_LBL_EORVALO_MAINTENANCE")},
      {"no ResCode", resCode(std::nullopt), message("IDS_LBL_DIALOG_NO_GET_LIST")},
  };
  signIn();
  const auto token = StoreAccounts::eOrvaloToken();
  // The later comparisons mean something only if there was a token to keep; two missing ones would
  // compare equal.
  ASSERT_TRUE(token);
  bool listed = false;
  manager_->setListing([&] {
    listed = true;
    manager_->setNowDownloading(false);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_.log.clear();
    listed = false;
    // A scripted answer serves one request. That is why the second check in this round reaches the
    // store's normal reply without any reset.
    c.script();
    checkDevice();
    EXPECT_FALSE(listed);
    EXPECT_EQ(StoreAccounts::eOrvaloToken(), token);
    EXPECT_EQ(signinNotifications_, 0);
    EXPECT_EQ(delegate_.log.lines(), (std::vector<std::string>{c.message, "stopped"}));
    // The store back, the same registration lists again.
    checkDevice();
    EXPECT_TRUE(listed);
  }
  int registrations = 0;
  // The comparison adds 1 for a registration and 0 for any other call. A total of 1 proves that no
  // fault made the client register again behind the user's back.
  for (const auto& call : store_.calls()) registrations += call.action == "RegDevice";
  EXPECT_EQ(registrations, 1);
}

TEST_F(EOrvaloManagerTest, ACheckWithoutRegistrationGoesStraightToRegistration) {
  // Without a token there is nothing to ask the store, so the check must end by itself: flag
  // cleared, one notification, no request.
  checkDevice();
  EXPECT_EQ(signinNotifications_, 1);
  EXPECT_TRUE(store_.requests().empty());
}

TEST_F(EOrvaloManagerTest, EveryActionIsAnsweredWithAlbumAndTrackGoods) {
  store_.addOrder(order("100"));
  store_.addOrder(order("200"));
  signIn();
  // A single blank asks for the orders from the beginning. An order number asks for those after
  // it, so "100" leaves only "200" below.
  const auto orders = manager_->requestOrderList(" ");
  ASSERT_TRUE(orders.answer);
  EXPECT_TRUE(orders.answer->isOK());
  EXPECT_EQ(orders.answer->orderIDs, (std::vector<std::string>{"100", "200"}));
  EXPECT_EQ(orders.answer->purchaseDates, (std::vector<std::string>{"2024-05-06T07:08:09", "2024-05-06T07:08:09"}));
  EXPECT_EQ(manager_->requestOrderList("100").answer->orderIDs, (std::vector<std::string>{"200"}));

  const auto goods = manager_->requestGoodsList("200");
  ASSERT_TRUE(goods.answer);
  EXPECT_EQ(goods.answer->goodsNos, (std::vector<std::string>{"G200A", "G200T"}));
  EXPECT_EQ(goods.answer->goodsTypes, (std::vector<std::string>{"Album", "Track"}));

  const auto items = manager_->requestItemList("200", "G200A");
  ASSERT_TRUE(items.answer);
  EXPECT_EQ(items.answer->itemNos, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(items.answer->itemTypes, (std::vector<std::string>{"Primary", "Secondary", "Primary"}));

  // Item 3 is asked for by order and item number, without its goods number, and comes back with
  // the album's title and the track's own.
  const auto album = manager_->requestItemInfo("200", "3");
  ASSERT_TRUE(album.answer);
  EXPECT_TRUE(album.answer->isOK());
  EXPECT_EQ(album.answer->itemID, "A2003");
  EXPECT_EQ(album.answer->albumTitle, "Sky & Sea <Live>");
  EXPECT_EQ(album.answer->trackTitle, "Dusk");
  EXPECT_EQ(album.answer->albumArtist, "Artist é");
  EXPECT_EQ(album.answer->itemExt, "flac");
  EXPECT_EQ(album.answer->fileTypeName, "FLAC 96kHz/24bit");
  EXPECT_EQ(album.answer->coverArtUrl, store_.baseUrl() + "/cover/G200A.jpg");

  const auto track = manager_->requestItemInfo("200", "4");
  ASSERT_TRUE(track.answer);
  EXPECT_EQ(track.answer->trackTitle, "夜の歌");
  EXPECT_EQ(track.answer->fileTypeName, "DSF 5.6MHz/1bit");
  const auto address = manager_->requestDlInfo("200", "4");
  ASSERT_TRUE(address.answer);
  EXPECT_TRUE(address.answer->isOK());
  // The details answer and the address answer must agree on the address. The file is then fetched
  // from it through the same worker, and its 3000 bytes are compared.
  EXPECT_EQ(address.answer->downloadUrl, track.answer->downloadUrl);
  platform::HttpRequest get;
  get.url = address.answer->downloadUrl;
  const platform::HttpResult file = worker_->perform(get);
  EXPECT_EQ(file.body, std::string(3000, 'd'));

  // Unknown numbers and a revoked token are answered with their codes.
  EXPECT_EQ(manager_->requestGoodsList("999").answer->resCode, "DataNotFound");
  EXPECT_EQ(manager_->requestItemInfo("200", "99").answer->resCode, "DataNotFound");
  // The manager is not told about this and goes on sending its stored token, so the refusal comes
  // back as an ordinary answer with a code.
  store_.revokeTokens();
  EXPECT_EQ(manager_->requestItemList("200", "G200A").answer->resCode, "InvalidToken");

  // Each action went with the stored token (escaped on the way, whole on arrival).
  for (const auto& call : store_.calls()) {
    if (call.action == "RegDevice") continue;
    EXPECT_EQ(call.parameters.at("Token"), store_.issuedToken()) << call.action;
  }
}

TEST_F(EOrvaloManagerTest, ScriptedResultCodesReachTheCaller) {
  signIn();
  // The codes are passed on letter by letter, so their unusual spellings have to stay exactly as
  // they are here.
  for (const char* code : {"CannotDownload", "StopDownload", "CannnotCreateDownloadUrl", "DataError", "AcccesDenied"}) {
    store_.scriptResCode("GetDlInfo", std::string(code));
    const auto reply = manager_->requestDlInfo("1", "1");
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->resCode, code);
    EXPECT_FALSE(reply.answer->isOK());
    EXPECT_TRUE(reply.answer->downloadUrl.empty());
  }
  manager_->eOrvaloDownloadLimitOver();
  EXPECT_EQ(delegate_.log.lines().back(), message("IDS_LBL_DOWNLOAD_UPPER_LIMIT"));
}

}  // namespace
