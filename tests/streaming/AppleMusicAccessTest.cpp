/*
 * Tests Apple Music sign-in, sign-out and developer-token renewal against a local fake service.
 * The fixture points the client at the fake and at a clock the tests move by hand. Its helpers
 * start an asynchronous call and wait until the callback has run. Tests seed and read the stored
 * tokens through the fixture's token store, then judge the client by the requests and token calls
 * the fake recorded. Stored tokens carry over from one table row to the next, so row order and the
 * resets in each loop matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/streaming/FakeAppleMusic.h"
#include "platform/LocalizedString.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"
#include "support/TestSupport.h"
#include "StreamingTestSupport.h"

namespace {

using streamingtest::waitUntil;

// GoogleTest builds a new fixture for each test, so the fake's counters and the notification count
// start afresh there, but not between the rows of a table inside one test.
class AppleMusicAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        sessionUpdatedForAppleMusic, nullptr, [this](const platform::Notification&) { ++notifications_; });
  }
  // Hands over the clock's source rather than a fixed time, so a later change to date_.seconds is
  // seen by the expiry checks.
  FetchResponse::Options options() {
    FetchResponse::Options o;
    o.apiBase = apple_.apiBase();
    o.serverUrl = apple_.serverUrl();
    o.now = date_.source();
    return o;
  }
  // An empty result means the sign-in succeeded. It is also what comes back when the wait gives
  // up, and then the failed EXPECT_TRUE is the sign of it. The callback writes to locals by
  // reference, so the wait has to come before the return.
  std::optional<platform::Error> signIn(const std::string& token) {
    AppleMusicManager manager(options());
    bool done = false;
    std::optional<platform::Error> result;
    manager.loginAppleMusic(token, [&](const std::optional<platform::Error>& error) {
      result = error;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return result;
  }
  // Keeps the error alone and drops the reply, for tests that care about which requests were sent
  // rather than what came back.
  std::optional<platform::Error> fetch(const std::string& path) {
    bool done = false;
    std::optional<platform::Error> result;
    FetchResponse::create(options())->fetchAppleMusicData(path, [&](const platform::Value&, const std::optional<platform::Error>& e) {
      result = e;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return result;
  }

  streamingtest::TestDate date_;
  FakeAppleMusic apple_;
  AppleMusicTokens tokens_;
  platform::ObserverToken observer_;
  int notifications_ = 0;
};

TEST_F(AppleMusicAccessTest, SignInKeepsTheUserTokenSecretAndReadsTheStorefront) {
  ASSERT_FALSE(signIn("  " + apple_.userToken() + "\n"));  // pasted with blanks around it
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(tokens_.userToken(), apple_.userToken());
  EXPECT_EQ(tokens_.storefront(), "jp");
  // Nothing was stored beforehand, so the sign-in has to fetch one developer token before it can
  // ask for the storefront.
  EXPECT_EQ(apple_.developerTokenCalls(), 1);
  // The defaults only say that a token is stored; the file never holds it.
  const std::string marker = platform::UserDefaults::standard().stringForKey("userToken");
  EXPECT_FALSE(marker.empty());
  EXPECT_NE(marker, apple_.userToken());
  // Written out first, so that the search below reads a file with the current values and does not
  // pass just because the file is behind.
  platform::UserDefaults::standard().synchronize();
  EXPECT_EQ(testsupport::readFile(testsupport::testHome() / "Preferences.plist").find(apple_.userToken()), std::string::npos);
  // The storefront request is the last one because it carries the developer token, which had to be
  // fetched before it.
  const auto storefront = apple_.requests().back();
  EXPECT_EQ(storefront.path, "/v1/me/storefront");
  EXPECT_EQ(storefront.header("Authorization"), "Bearer dev-1");
  EXPECT_EQ(storefront.header("Music-User-Token"), apple_.userToken());

  // Sign-out removes the user token only.
  AppleMusicManager manager(options());
  manager.logoutAppleMusic();
  // The second notification is the sign-out's own; the first was counted at sign-in.
  ASSERT_TRUE(waitUntil([&] { return notifications_ == 2; }));
  EXPECT_FALSE(tokens_.userToken());
  EXPECT_FALSE(manager.isSignedIn());
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("userToken").isNull());
  EXPECT_EQ(tokens_.storefront(), "jp");
  EXPECT_EQ(tokens_.developerToken(), "dev-1");
}

TEST_F(AppleMusicAccessTest, FailedSignInsLeaveNoUserToken) {
  struct Case {
    const char* name;
    std::string token;
    bool tokenServerError;
    bool refuseDeveloperTokens;
    long code;
    std::string text;
  };
  // The token-server row stands before the rows in which the fake can issue a developer token.
  // Once one is stored with time left it is reused, and the failing token server would not be
  // asked at all.
  const Case cases[] = {
      {"no token pasted", "   ", false, false, kAppleMusicAccessRestricted,
       platform::localizedString("IDS_LBL_DIALOG_APPLE_ACCESS_DENIED")},
      {"token with a line break inside", "a\r\nX-Evil: 1", false, false, kAppleMusicAccessRestricted,
       platform::localizedString("IDS_LBL_DIALOG_APPLE_ACCESS_DENIED")},
      {"token server down", "fake-music-user-token", true, false, kAppleMusicTokenServer,
       "The token service is down for maintenance."},
      // A refused token is told as every refused request, not by the reply's title ("Forbidden").
      {"user token refused", "someone-elses-token", false, false, kAppleMusicStorefront,
       platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM")},
      {"developer token refused", "fake-music-user-token", false, true, kAppleMusicStorefront,
       platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are set in each pass, to false as well as true, because the fake is shared by
    // the rows and would otherwise keep the previous row's failure.
    apple_.setTokenServerError(c.tokenServerError);
    apple_.setRefuseDeveloperTokens(c.refuseDeveloperTokens);
    const auto error = signIn(c.token);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->description, c.text);
    EXPECT_FALSE(tokens_.userToken());
    // The count is not reset between rows, so zero here covers this sign-in and the ones before
    // it.
    EXPECT_EQ(notifications_, 0);
  }
}

TEST_F(AppleMusicAccessTest, DeveloperTokenIsFetchedAgainOnlyOnceItsTtlHasPassed) {
  // Stored directly instead of through a sign-in, which would fetch a developer token and upset
  // the counts below.
  tokens_.setUserToken(apple_.userToken());
  struct Step {
    const char* name;
    // Added to the clock on top of the earlier steps: the last row stands at 3599 + 2 = 3601 s
    // after the first fetch, one second past the 3600 s lifetime.
    double moveSeconds;
    int tokenCalls;  // after the step
  };
  const Step steps[] = {
      {"nothing stored", 0, 1},
      {"one second before expiry", 3600 - 1, 1},
      {"one second after expiry", 2, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    date_.seconds += s.moveSeconds;
    EXPECT_FALSE(fetch(AppleMusicApi::storefront()));
    EXPECT_EQ(apple_.developerTokenCalls(), s.tokenCalls);
  }
  // The second token was fetched at the present clock time, so its expiry is counted from now and
  // not from the first token's.
  EXPECT_EQ(platform::UserDefaults::standard().doubleForKey("devTokenExpirationTime"), date_.seconds + 3600);

  // A token server that cannot give one: the request is not sent, and the caller hears it.
  date_.seconds += 7200;
  // The 7200 s go past the 3600 s the second token had left, so the fetch has to turn to the
  // failing token server.
  apple_.setTokenServerError(true);
  const size_t before = apple_.requests().size();
  const auto error = fetch(AppleMusicApi::storefront());
  ASSERT_TRUE(error);
  EXPECT_EQ(apple_.requests().size(), before + 1);  // the token server only
  EXPECT_EQ(apple_.requests().back().path, "/token");
}

TEST_F(AppleMusicAccessTest, RefusedDeveloperTokenIsRenewedOnceAndTheRequestSentAgain) {
  tokens_.setUserToken(apple_.userToken());
  struct Case {
    const char* name;
    bool refuseEveryToken;
    bool storedTokenValid;  // else a token the service never issued
    std::string userToken;
    bool fails;
    int tokenCalls;
    std::vector<std::string> bearers;  // of the storefront requests, in order
  };
  const Case cases[] = {
      // A token of an earlier server, not yet expired by its own date.
      {"stored token unknown to the service", false, false, apple_.userToken(), false, 1, {"Bearer stale", "Bearer dev-1"}},
      {"every token refused", true, false, apple_.userToken(), true, 1, {"Bearer stale", "Bearer dev-1"}},
      // A 403 refuses the user's token: a new developer token would not help.
      {"user token refused", false, true, "someone-elses-token", true, 1, {"Bearer dev-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate fake for each row starts its call count at zero and its token names at dev-1. The
    // options therefore have to be pointed at it instead of at the fixture's fake.
    FakeAppleMusic apple;
    apple.setRefuseDeveloperTokens(c.refuseEveryToken);
    tokens_.setUserToken(c.userToken);
    // The expiry lies an hour ahead, so by its date the token looks good and is sent; just the
    // service's refusal can show that it is not.
    tokens_.setDeveloperToken("stale", date_.seconds + 3600);
    FetchResponse::Options o = options();
    o.apiBase = apple.apiBase();
    o.serverUrl = apple.serverUrl();
    // Replaces the stale token with an issued one before the fetch. This is the single token call
    // the last row expects, which leaves none for the fetch itself.
    if (c.storedTokenValid) {
      bool issued = false;
      FetchResponse::create(o)->requestDeveloperToken([&](const auto& token, const auto&) { issued = bool(token); });
      ASSERT_TRUE(waitUntil([&] { return issued; }));
    }
    bool done = false;
    platform::Value reply;
    std::optional<platform::Error> error;
    FetchResponse::create(o)->fetchAppleMusicData(AppleMusicApi::storefront(), [&](const platform::Value& r, const std::optional<platform::Error>& e) {
      reply = r;
      error = e;
      done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(bool(error), c.fails);
    EXPECT_EQ(apple.developerTokenCalls(), c.tokenCalls);
    std::vector<std::string> bearers;
    // Leaves out the token server's requests. A storefront request without the header would show
    // up as an empty string instead of vanishing from the list.
    for (const auto& request : apple.requests())
      if (request.path == "/v1/me/storefront") bearers.push_back(request.header("Authorization").value_or(""));
    EXPECT_EQ(bearers, c.bearers);
    if (!c.fails) {
      EXPECT_EQ(StreamingReply::text(StreamingReply::member(reply, "data").arrayValue().front(), "id"), "jp");
      EXPECT_EQ(tokens_.developerToken(), "dev-1");
    }
  }

  // Once renewed, the next request uses the new token straight away.
  FakeAppleMusic apple;
  tokens_.setUserToken(apple.userToken());
  tokens_.setDeveloperToken("stale", date_.seconds + 3600);
  FetchResponse::Options o = options();
  o.apiBase = apple.apiBase();
  o.serverUrl = apple.serverUrl();
  // Each pass creates its own FetchResponse, so the second relies on the renewed token having been
  // stored.
  for (int i = 0; i < 2; ++i) {
    bool done = false;
    std::optional<platform::Error> error;
    FetchResponse::create(o)->fetchAppleMusicData(AppleMusicApi::storefront(), [&](const platform::Value&, const std::optional<platform::Error>& e) {
      error = e;
      done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(error);
  }
  EXPECT_EQ(apple.developerTokenCalls(), 1);
  EXPECT_EQ(apple.requests().size(), 4u);  // refused, token, accepted, accepted
}

}  // namespace
