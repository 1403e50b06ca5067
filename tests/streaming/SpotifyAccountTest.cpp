/*
 * Tests the Spotify account: when a stored token may be used, when a session is renewed, and what
 * a failed premium check or renewal leaves behind. The first group replaces the session manager
 * with one the tests complete by hand, so they can look at the account between a request and its
 * answer. The second runs the real sign-in through a scripted browser against a fake accounts
 * service. The third holds connections open on the sign-in's local listener to test its deadlines.
 * Time for token expiry comes from a test clock, whereas the listener's limits run in real time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fakes/http/DrippingClient.h"

#include "fakes/streaming/FakeSpotify.h"
#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyPkceSessionManager.h"
#include "streaming/services/web/StreamingReply.h"
#include "streaming/services/web/StreamingPaths.h"
#include "support/TestSupport.h"
#include "StreamingTestSupport.h"

namespace {

using streamingtest::waitUntil;

// A session the test completes by hand.
class HandDrivenSession final : public SpotifySessionManager {
 public:
  void setDelegate(SpotifySessionManagerDelegate* d) override { delegate = d; }
  // Records the request and does nothing else; the sign-in stays open until the test calls
  // complete() or reports a failure to the delegate.
  void initiateSession(uint64_t mask) override {
    ++initiated;
    scopeMask = mask;
  }
  // Leaves the current session as it was, as a renewal still under way would.
  void renewSession() override { ++renewed; }
  const std::optional<SpotifySession>& session() const override { return current; }
  void clearSession() override { current.reset(); }

  // The session is stored before the delegate is told, so a delegate that asks for session()
  // during the callback gets the new one. The delegate is used unchecked, so an account must
  // already be attached.
  void complete(const SpotifySession& session, bool renewal = false) {
    current = session;
    if (renewal) delegate->sessionManagerDidRenew(session);
    else delegate->sessionManagerDidInitiate(session);
  }

  SpotifySessionManagerDelegate* delegate = nullptr;
  int initiated = 0, renewed = 0;
  uint64_t scopeMask = 0;
  std::optional<SpotifySession> current;
};

// Keeps the account's events in the order they arrive, so a test can compare the whole list and
// notice an extra one. It is not emptied by make().
class RecordingEvents final : public OvSpotifyAppEventDelegate {
 public:
  void detectedLoginFailedWithUnexpectedError() override { events.push_back("unexpected"); }
  void detectedNonPremiumAccount() override { events.push_back("nonPremium"); }
  void detectedSpotifyAppNotInstalled() override { events.push_back("notInstalled"); }
  std::vector<std::string> events;
};

// The remote player as the account sees it: told when playback ends.
class RecordingPlayer final : public OvSpotifyPlayerDelegate {
 public:
  void didPlayerStateChanged() override {}
  void didFinishPlaying() override { ++finished; }
  int finished = 0;
};

// Holds the answer to one token request. The called flag tells a request still waiting from one
// that was answered without a token.
struct TokenAnswer {
  bool called = false;
  std::optional<std::string> token;
  std::optional<platform::Error> error;
  // The handler points back at this object, which must therefore stay in place until the answer
  // has come or can no longer come.
  OvSpotifyRemoteManager::TokenHandler handler() {
    return [this](const std::optional<std::string>& t, const std::optional<platform::Error>& e) {
      called = true;
      token = t;
      error = e;
    };
  }
};

class SpotifyAccountTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }
  // Builds a new fake and account, also in the middle of a test. The old account goes first,
  // because it talks to the old fake and refers to its session. The notification count, the events
  // and the stored tokens are not reset.
  void make(FakeSpotify::Options options = {}) {
    account_.reset();
    spotify_ = std::make_unique<FakeSpotify>(options);
    auto session = std::make_unique<HandDrivenSession>();
    // Taken before the session moves into the account, which owns it from then on; the pointer is
    // good until the account is dropped.
    session_ = session.get();
    account_ = OvSpotifyRemoteAccount::create(std::move(session), SpotifyTokenStore(),
                                              {nullptr, spotify_->baseUrl(), date_.source()});
    account_->setEventDelegate(&events_);
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        sessionUpdatedForSpotify, nullptr, [this](const platform::Notification&) { ++notifications_; });
  }
  // The token comes from the fake, so the fake knows it when the account presents it. The lifetime
  // counts from the test clock, not from real time.
  SpotifySession freshSession(double lifetime = 3600) {
    return SpotifySession{spotify_->issueAccessToken(), std::string("refresh"), platform::Date{date_.seconds + lifetime}};
  }

  streamingtest::TestDate date_;
  std::unique_ptr<FakeSpotify> spotify_;
  HandDrivenSession* session_ = nullptr;
  RecordingEvents events_;
  // Declared after the fake and the event recorder, so the fixture lets go of the account before
  // either of them is destroyed.
  std::shared_ptr<OvSpotifyRemoteAccount> account_;
  // A store object separate from the one given to the account, but reaching the same stored
  // values: tests seed and clear the account's tokens through it.
  SpotifyTokenStore tokens_;
  platform::ObserverToken observer_;
  int notifications_ = 0;
};

TEST_F(SpotifyAccountTest, StoredTokenIsUsedOnlyWithMoreThanThreeHundredSecondsLeft) {
  struct Case {
    const char* name;
    std::optional<double> expiresIn;
    bool storedTokenUsed;
  };
  const Case cases[] = {{"301 s left", 301, true}, {"300 s left", 300, false}, {"no expiry stored", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one session object, so its counter starts again for each.
    session_->initiated = 0;
    tokens_.setAccessToken("stored-token");
    tokens_.setExpirationDate(c.expiresIn ? std::optional(platform::Date{date_.seconds + *c.expiresIn}) : std::nullopt);
    // Holds in all three rows: being logged in depends on a stored token, not on the time it has
    // left.
    EXPECT_TRUE(account_->isLoggedIn());
    TokenAnswer answer;
    account_->getRefreshedToken(answer.handler());
    // Lets any queued answer arrive first, so that an unanswered request below is really waiting
    // for the new sign-in.
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(answer.called, c.storedTokenUsed);
    if (c.storedTokenUsed) {
      EXPECT_EQ(answer.token, "stored-token");
    }
    EXPECT_EQ(session_->initiated, c.storedTokenUsed ? 0 : 1);
  }
  EXPECT_EQ(session_->scopeMask, 27741u);
  // A stored token is handed out without asking the service about it.
  EXPECT_TRUE(spotify_->requests().empty());
}

TEST_F(SpotifyAccountTest, PremiumSessionIsStoredInTheSecretStoreAndAnswersOnlyTheLastRequest) {
  TokenAnswer first, second;
  account_->getRefreshedToken(first.handler());
  // The second request starts another sign-in and takes the first one's place as the one to be
  // answered.
  account_->getRefreshedToken(second.handler());
  EXPECT_EQ(session_->initiated, 2);
  const SpotifySession session = freshSession();
  session_->complete(session);
  // Waits for the answer and the notification together, since either may come first. The drain
  // after it gives a stray answer to the first request time to show itself.
  ASSERT_TRUE(waitUntil([&] { return second.called && notifications_ == 1; }));
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_FALSE(first.called);
  EXPECT_EQ(second.token, session.accessToken);
  EXPECT_EQ(account_->getToken(), session.accessToken);
  EXPECT_EQ(account_->getExpirationDate(), session.expirationDate);
  EXPECT_EQ(account_->getCountryCode(), "JP");
  // Kept out of the preferences file, in a file only the user reads.
  platform::UserDefaults::standard().synchronize();
  EXPECT_EQ(testsupport::readFile(testsupport::testHome() / "Preferences.plist").find(session.accessToken), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(platform::SecretStore::shared().filePath().c_str(), &info), 0);
  // The mask drops the file-type bits and leaves the permissions; 0600 lets the owner read and
  // write and gives others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // One request in all, the premium check, made with the new token.
  ASSERT_EQ(spotify_->requests().size(), 1u);
  EXPECT_EQ(spotify_->requests()[0].path, "/v1/me");
  EXPECT_EQ(spotify_->requests()[0].header("Authorization"), "Bearer " + session.accessToken);

  // Sign-out clears everything and tells the screens.
  bool completed = false;
  account_->logout([&] { completed = true; });
  ASSERT_TRUE(waitUntil([&] { return completed; }));
  // Read without a further wait, so the sign-out's notification must have been posted by the time
  // its completion runs.
  EXPECT_EQ(notifications_, 2);
  EXPECT_FALSE(account_->isLoggedIn());
  EXPECT_FALSE(account_->getCountryCode());
  EXPECT_FALSE(account_->getExpirationDate());
}

TEST_F(SpotifyAccountTest, PremiumCheckOutcomes) {
  struct Case {
    const char* name;
    std::string product;
    bool country;
    std::optional<std::string> scripted;  // the "/v1/me" answer instead of the account
    // Whether the account ends up signed in, which is also whether the request is answered with a
    // token.
    bool stored;
    std::vector<std::string> events;
  };
  // The two scripted rows differ in what the user is told: an error object raises an event, while
  // a body that is not JSON fails the sign-in without one.
  const Case cases[] = {
      {"premium without country", "premium", false, std::nullopt, true, {}},
      {"free account", "free", true, std::nullopt, false, {"nonPremium"}},
      {"error object", "premium", true, std::string(R"({"error": {"status": 503, "message": "down"}})"), false, {"unexpected"}},
      {"not json", "premium", true, std::string("<html>"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSpotify::Options options;
    options.product = c.product;
    if (!c.country) options.country.reset();
    make(options);
    if (c.scripted) spotify_->scriptNext(fakehttp::Response::json(*c.scripted, 503));
    TokenAnswer answer;
    account_->login(answer.handler());
    session_->complete(freshSession());
    ASSERT_TRUE(waitUntil([&] { return answer.called; }));
    EXPECT_EQ(account_->isLoggedIn(), c.stored);
    // True for each row for two reasons: the stored account has no country, and the others stored
    // nothing.
    EXPECT_FALSE(account_->getCountryCode());
    EXPECT_EQ(events_.events, c.events);
    EXPECT_EQ(answer.token.has_value(), c.stored);
    if (c.product == "free") {
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.error->domain, OvSpotifyRemoteAccount::kAppErrorDomain);
      EXPECT_EQ(answer.error->code, -1);
      EXPECT_EQ(answer.error->description, platform::localizedString("IDS_LBL_DIALOG_NON_PREMIUM"));
    }
    // Events and stored tokens outlive make(), so they are cleared by hand; a token left over
    // would start the next row signed in.
    events_.events.clear();
    tokens_.clear();
  }
}

// A play that needs a renewed session waits for its premium check; when the check fails the
// player must hear that playback ended, or it waits for ever.
TEST_F(SpotifyAccountTest, APlayWaitingOnARenewedSessionEndsWhenThePremiumCheckFails) {
  struct Case {
    const char* name;
    std::string product;                  // the account's, at renewal
    std::optional<std::string> scripted;  // the "/v1/me" answer instead of the account
    std::vector<std::string> events;
    int finished;
  };
  const Case cases[] = {
      {"premium", "premium", std::nullopt, {}, 0},
      {"free account", "free", std::nullopt, {"nonPremium"}, 1},
      {"error object", "premium", std::string(R"({"error": {"status": 503, "message": "down"}})"), {"unexpected"}, 1},
  };
  RecordingPlayer player;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    account_->setPlayerDelegate(&player);
    player.finished = 0;
    events_.events.clear();
    TokenAnswer signIn;
    account_->login(signIn.handler());
    session_->complete(freshSession(3600));
    ASSERT_TRUE(waitUntil([&] { return signIn.called && account_->isLoggedIn(); }));

    date_.seconds += 3600 - 250;  // too little left: the play must renew the session first
    // Changed after the sign-in, so the first premium check passes and just the one after the
    // renewal sees the new product. A scripted answer is queued here for the same reason, as the
    // sign-in's own check would have used it up.
    spotify_->setProduct(c.product);
    if (c.scripted) spotify_->scriptNext(fakehttp::Response::json(*c.scripted, 503));
    account_->playWithIndex("spotify:playlist:p", 0, "spotify:track:a");
    ASSERT_TRUE(testsupport::drainMainQueue());
    // The play is now held back: it has asked for a renewal, and the player has not been told
    // anything.
    ASSERT_EQ(session_->renewed, 1);
    EXPECT_EQ(player.finished, 0);

    const SpotifySession renewed = freshSession(3600);
    session_->complete(renewed, true);
    // The rows finish in different ways: a failed check raises an event, a passed one stores the
    // renewed token. The drain that follows lets a call to the player that comes after the event
    // be counted too.
    ASSERT_TRUE(waitUntil([&] { return !events_.events.empty() || account_->getToken() == renewed.accessToken; }));
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(events_.events, c.events);
    EXPECT_EQ(player.finished, c.finished);
    EXPECT_EQ(spotify_->requests().back().path, "/v1/me");
    tokens_.clear();
  }
  // The player is a local of this test, while the account lives on in the fixture.
  account_->setPlayerDelegate(nullptr);
}

// A failed renewal that keeps the session (the service not reached for a moment) answers the
// waiting request with the error and nothing else: the account stays signed in and the next
// request renews again. (A refused renewal, which drops the session, signs out: the sign-in test.)
TEST_F(SpotifyAccountTest, ExpiringSessionIsRenewedAndAFailedRenewalOnlyFailsTheRequest) {
  TokenAnswer signIn;
  account_->login(signIn.handler());
  session_->complete(freshSession(3600));
  ASSERT_TRUE(waitUntil([&] { return signIn.called && notifications_ == 1; }));

  date_.seconds += 3600 - 250;  // 250 s left: the session counts as expired
  TokenAnswer renewed;
  account_->getRefreshedToken(renewed.handler());
  EXPECT_EQ(session_->renewed, 1);
  const SpotifySession next = freshSession(3600);
  session_->complete(next, true);
  ASSERT_TRUE(waitUntil([&] { return renewed.called; }));
  EXPECT_EQ(renewed.token, next.accessToken);
  EXPECT_EQ(account_->getToken(), next.accessToken);

  // Leaves 100 s of the renewed session, again under the limit of 300 s.
  date_.seconds += 3600 - 100;
  TokenAnswer failed;
  account_->getRefreshedToken(failed.handler());
  EXPECT_EQ(session_->renewed, 2);
  const int before = notifications_;
  // Sent straight to the delegate, so the session object keeps its current session; that is what
  // makes this a passing failure and not a sign-out.
  session_->delegate->sessionManagerDidFail(platform::Error{"test", 7, "unreachable", {}});
  ASSERT_TRUE(waitUntil([&] { return failed.called; }));
  EXPECT_FALSE(failed.token);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->description, "unreachable");
  EXPECT_TRUE(account_->isLoggedIn());
  EXPECT_TRUE(account_->sessionManager().session());

  TokenAnswer again;
  account_->getRefreshedToken(again.handler());
  // The old session is still there, so the account tries to renew it again instead of opening a
  // new sign-in.
  EXPECT_EQ(session_->renewed, 3);
  const SpotifySession later = freshSession(3600);
  session_->complete(later, true);
  ASSERT_TRUE(waitUntil([&] { return again.called && notifications_ == before + 1; }));
  EXPECT_EQ(again.token, later.accessToken);
  // Only the renewal's own news: the failure posted no sign-out before it.
  EXPECT_EQ(notifications_, before + 1);
}

// The desktop sign-in against the fake accounts service, with a browser that follows the page.
class SpotifySignInTest : public ::testing::Test {
 protected:
  // Not run by SetUp, since each test chooses its own options. The sign-in talks to the accounts
  // address and the account to the web API address. Both read the same clock and so agree on when
  // a session expires.
  void make(FakeSpotify::Options options = {}) {
    spotify_ = std::make_unique<FakeSpotify>(options);
    SpotifyPkceSessionManager::Config config;
    config.accountsBase = spotify_->accountsBase();
    config.clientId = spotify_->clientId();
    config.openBrowser = [this](const std::string& url) { return browser_.open(url); };
    config.now = date_.source();
    account_ = OvSpotifyRemoteAccount::create(std::make_unique<SpotifyPkceSessionManager>(std::move(config)),
                                              SpotifyTokenStore(), {nullptr, spotify_->baseUrl(), date_.source()});
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        sessionUpdatedForSpotify, nullptr, [this](const platform::Notification&) { ++notifications_; });
  }
  // Returns its result through the pointer because ASSERT_TRUE can be used only in a function that
  // returns void. The error is overwritten on each call, so one variable serves several fetches.
  void fetchMe(std::optional<platform::Error>* error) {
    bool done = false;
    OvSpotifyApiClient(account_, nullptr, spotify_->baseUrl()).fetchSpotifyData(SpotifyWebApi::me(), [&](const platform::Value&, const std::optional<platform::Error>& e) {
      *error = e;
      done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }

  streamingtest::TestDate date_;
  streamingtest::ScriptedBrowser browser_;
  std::unique_ptr<FakeSpotify> spotify_;
  std::shared_ptr<OvSpotifyRemoteAccount> account_;
  platform::ObserverToken observer_;
  int notifications_ = 0;
};

TEST_F(SpotifySignInTest, SignsInThroughTheBrowserAndRenewsThreeHundredSecondsBeforeExpiry) {
  make();
  TokenAnswer answer;
  account_->login(answer.handler());
  ASSERT_TRUE(waitUntil([&] { return answer.called; }));
  // The message is evaluated only when the check fails, so the description is not read from an
  // empty optional.
  ASSERT_FALSE(answer.error) << answer.error->description;
  // The sign-in page answers with a redirect, and following it reaches the local listener, which
  // answers 200 with its closing page.
  EXPECT_EQ(browser_.pageStatus, 302);
  EXPECT_EQ(browser_.landingStatus, 200);
  EXPECT_NE(browser_.landingBody.find("signed in"), std::string::npos);
  EXPECT_TRUE(account_->isLoggedIn());
  EXPECT_EQ(account_->getToken(), answer.token);
  EXPECT_EQ(account_->getExpirationDate()->secondsSince1970, date_.seconds + 3600);
  EXPECT_EQ(spotify_->tokenGrants("authorization_code"), 1);
  ASSERT_TRUE(waitUntil([&] { return notifications_ == 1; }));
  const std::string first = *account_->getToken();

  std::optional<platform::Error> error;
  // Leaves 301 s, one more than the limit, so the fetch goes out with the first token and no
  // refresh is granted.
  date_.seconds += 3600 - 301;
  fetchMe(&error);
  EXPECT_FALSE(error) << error->description;
  EXPECT_EQ(spotify_->tokenGrants("refresh_token"), 0);

  date_.seconds += 2;  // 299 s left
  fetchMe(&error);
  EXPECT_FALSE(error);
  EXPECT_EQ(spotify_->tokenGrants("refresh_token"), 1);
  ASSERT_TRUE(account_->getToken());
  EXPECT_NE(*account_->getToken(), first);
  // The fetch waited for the renewal and went out with the new token, not the one it replaced.
  EXPECT_EQ(spotify_->requests().back().header("Authorization"), "Bearer " + *account_->getToken());

  // A refused renewal leaves no session: a plain signed-out state, and the request learns it.
  spotify_->setRefuseRefresh(true);
  // Leaves 10 s of the renewed session, so the next fetch must ask for a refresh, which the fake
  // now refuses.
  date_.seconds += 3600 - 10;
  const int before = notifications_;
  fetchMe(&error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kStreamingErrorNotSignedIn);
  EXPECT_FALSE(account_->isLoggedIn());
  // One notification more than before the fetch: losing the session is announced to the screens.
  ASSERT_TRUE(waitUntil([&] { return notifications_ == before + 1; }));
}

TEST_F(SpotifySignInTest, DeclinedAndForgedRedirectsStoreNothing) {
  FakeSpotify::Options denied;
  denied.denySignIn = true;
  make(denied);
  TokenAnswer answer;
  account_->login(answer.handler());
  ASSERT_TRUE(waitUntil([&] { return answer.called; }));
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, kSpotifySessionDenied);
  EXPECT_FALSE(account_->isLoggedIn());

  // A redirect with another state is refused and does not end the sign-in.
  make();
  // Keeps the address up to "state=" and puts a value there that the sign-in did not hand out.
  browser_.tamper = [](const std::string& location) {
    return location.substr(0, location.find("state=")) + "state=forged";
  };
  TokenAnswer forged;
  account_->login(forged.handler());
  // Read with no wait in between, so the scripted browser must have made the whole round trip
  // before login() returned.
  EXPECT_EQ(browser_.landingStatus, 400);
  // Lets a queued answer come through first. The request is then still open, and no code was
  // exchanged for a token.
  ASSERT_TRUE(testsupport::drainMainQueue());
  EXPECT_FALSE(forged.called);
  EXPECT_EQ(spotify_->tokenGrants("authorization_code"), 0);
  EXPECT_FALSE(account_->isLoggedIn());
  account_.reset();  // the waiting listener closes without a hang
}

// The loopback listener of the sign-in against a local process that drips its request head.
class SpotifyListenerTest : public ::testing::Test {
 protected:
  // Holds the outcome of a sign-in; both fields stay empty while it is still open.
  struct Events final : SpotifySessionManagerDelegate {
    void sessionManagerDidInitiate(const SpotifySession& session) override { initiated = session; }
    void sessionManagerDidRenew(const SpotifySession&) override {}
    void sessionManagerDidFail(const platform::Error& error) override { failed = error; }
    std::optional<SpotifySession> initiated;
    std::optional<platform::Error> failed;
  };

  // The first limit covers the whole sign-in, the second the time a single connection may take to
  // send its request head. The browser callback just notes the address and reports success, so the
  // listener gets no redirect until a test opens that address.
  std::unique_ptr<SpotifyPkceSessionManager> make(std::chrono::milliseconds signInLimit,
                                                  std::chrono::milliseconds headLimit = std::chrono::seconds(10)) {
    SpotifyPkceSessionManager::Config config;
    config.accountsBase = spotify_.accountsBase();
    config.clientId = spotify_.clientId();
    config.openBrowser = [this](const std::string& url) {
      urls_.push_back(url);
      return true;
    };
    config.now = date_.source();
    config.signInLimit = signInLimit;
    config.requestHeadLimit = headLimit;
    auto manager = std::make_unique<SpotifyPkceSessionManager>(std::move(config));
    manager->setDelegate(&events_);
    return manager;
  }
  static uint16_t port(const SpotifyPkceSessionManager& manager) {
    const std::string uri = manager.redirectUri();  // http://127.0.0.1:PORT/...
    return uint16_t(std::stoi(uri.substr(uri.rfind(':') + 1)));
  }
  // A head that never ends: a byte every 20 ms would take minutes to reach its size limit.
  static fakehttp::DrippingClient drip(uint16_t port) {
    // The head lacks the blank line that would end it. Its 16000 filler bytes at 20 ms each take
    // about 320 s.
    return fakehttp::DrippingClient(port, "GET /callback?state=x HTTP/1.1\r\n" + std::string(16000, 'a'),
                                    std::chrono::milliseconds(20));
  }

  FakeSpotify spotify_;
  streamingtest::TestDate date_;
  streamingtest::ScriptedBrowser browser_;
  std::vector<std::string> urls_;
  Events events_;
};

TEST_F(SpotifyListenerTest, ADrippingConnectionHoldsNeitherTheSignInNorItsRestart) {
  // Ten minutes for the sign-in, so its deadline has no part in what follows.
  auto manager = make(std::chrono::minutes(10));
  manager->initiateSession(0);
  ASSERT_EQ(urls_.size(), 1u);
  fakehttp::DrippingClient first = drip(port(*manager));
  // Some bytes must have gone out before the restart, so that the old listener has an unfinished
  // connection to deal with.
  ASSERT_TRUE(first.waitForSent(3, testsupport::kHangLimit));
  // Starting again ends the old listener at once, whatever its connection does.
  auto restart = std::async(std::launch::async, [&] { manager->initiateSession(0); });
  // The outcome is kept and the dripping stopped before it is asserted. A future from std::async
  // waits for its task when destroyed, so if the restart hung on that connection, leaving the test
  // early would hang as well.
  const bool returned = restart.wait_for(testsupport::kHangLimit) == std::future_status::ready;
  first.stop();
  ASSERT_TRUE(returned);
  ASSERT_EQ(urls_.size(), 2u);
  // The browser's redirect is answered while another connection drips.
  fakehttp::DrippingClient second = drip(port(*manager));
  ASSERT_TRUE(second.waitForSent(3, testsupport::kHangLimit));
  // Opens the address of the second sign-in; the first one ended with the restart.
  browser_.open(urls_[1]);
  EXPECT_EQ(browser_.landingStatus, 200);
  // A failure ends the wait too, so it is reported at once with its description instead of as a
  // timeout.
  ASSERT_TRUE(waitUntil([&] { return events_.initiated || events_.failed; }));
  EXPECT_TRUE(events_.initiated) << events_.failed->description;
  EXPECT_EQ(spotify_.tokenGrants("authorization_code"), 1);
}

// Small limits, and only the outcome is checked: the limit ends the connection, never a pause.
TEST_F(SpotifyListenerTest, ADrippingConnectionIsLetGoByItsOwnAndTheSignInsDeadline) {
  struct Case {
    const char* name;
    std::chrono::milliseconds signIn, head;
    bool signInEnds;
  };
  // Each row makes one limit short and leaves the other at ten minutes, so the connection can be
  // closed in time by the short one alone.
  for (const Case& c : {Case{"the sign-in's deadline", std::chrono::seconds(1), std::chrono::minutes(10), true},
                        Case{"the head's deadline", std::chrono::minutes(10), std::chrono::milliseconds(200), false}}) {
    SCOPED_TRACE(c.name);
    // The recorder is shared by the rows, and a failure left from the first would break the
    // second.
    events_ = {};
    auto manager = make(c.signIn, c.head);
    manager->initiateSession(0);
    fakehttp::DrippingClient dripper = drip(port(*manager));
    EXPECT_TRUE(dripper.waitForClosedByServer(testsupport::kHangLimit));
    if (c.signInEnds) {
      // When the whole sign-in runs out of time, its delegate hears of it as well.
      ASSERT_TRUE(waitUntil([&] { return events_.failed.has_value(); }));
      EXPECT_EQ(events_.failed->code, kSpotifySessionTimedOut);
    } else {
      // Just the connection was dropped. After the drain a queued failure would be visible, so an
      // empty field means the sign-in is still waiting for its redirect.
      ASSERT_TRUE(testsupport::drainMainQueue());
      EXPECT_FALSE(events_.failed);
    }
  }
}

}  // namespace
