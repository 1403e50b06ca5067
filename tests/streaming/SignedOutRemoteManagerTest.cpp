/*
 * Checks the shared Spotify manager while nobody is signed in. Sign-out must post its notification
 * before it calls the completion, and neither may run inside the logout call itself. Sign-in must
 * answer with the not-configured error and no token. The main run loop is driven by the test,
 * since the queued work runs there.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/StreamingKeys.h"

namespace {

using namespace std::chrono_literals;

TEST(SignedOutRemoteManager, SignOutNotifiesOnTheMainQueueThenCompletesAndSignInFailsClearly) {
  auto manager = OvSpotifyRemoteManager::sharedManager();
  ASSERT_TRUE(manager);
  EXPECT_FALSE(manager->isLoggedIn());
  EXPECT_FALSE(manager->getCountryCode());

  std::vector<std::string> events;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      sessionUpdatedForSpotify, manager.get(), [&](const auto&) { events.push_back("notification"); });
  manager->logout([&] { events.push_back("completion"); });
  EXPECT_TRUE(events.empty());  // not before the main queue runs it
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return events.size() == 2; }, 30s));
  EXPECT_EQ(events, (std::vector<std::string>{"notification", "completion"}));

  bool called = false;
  manager->login([&](const std::optional<std::string>& accessToken, const std::optional<platform::Error>& error) {
    // Set before the checks: the ASSERT below leaves just this callback, and the wait after it
    // should still end.
    called = true;
    EXPECT_FALSE(accessToken);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, OvSpotifyRemoteManagerErrorDomain);
    EXPECT_EQ(error->code, OvSpotifyRemoteManagerNotConfiguredErrorCode);  // what the screens tell apart
  });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return called; }, 30s));
}

}  // namespace
