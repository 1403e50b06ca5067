#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakes/streaming/FakeSpotify.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyPkceSessionManager.h"
#include "support/TestSupport.h"
#include "StreamingTestSupport.h"

namespace {

using streamingtest::waitUntil;

// The address a sign-in page leads to, taken from its refresh as a browser takes it.
std::string addressIn(const std::string& page) {
  const std::string start = "http-equiv=\"refresh\" content=\"0;url=";
  const size_t at = page.find(start);
  if (at == std::string::npos) return {};
  const size_t end = page.find('"', at + start.size());
  std::string address = page.substr(at + start.size(), end - at - start.size());
  for (size_t amp; (amp = address.find("&amp;")) != std::string::npos;) address.replace(amp, 5, "&");
  return address;
}

// A query value of an address.
std::string valueIn(const std::string& address, const std::string& name) {
  const size_t at = address.find(name + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 1;
  return address.substr(start, address.find('&', start) - start);
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The desktop sign-in against the fake accounts service, in a runtime folder of the test's own.
class SpotifySignInPageTest : public ::testing::Test {
 protected:
  struct Events final : SpotifySessionManagerDelegate {
    void sessionManagerDidInitiate(const SpotifySession& session) override { initiated = session; }
    void sessionManagerDidRenew(const SpotifySession&) override {}
    void sessionManagerDidFail(const platform::Error& error) override { failed = error; }
    std::optional<SpotifySession> initiated;
    std::optional<platform::Error> failed;
  };

  std::unique_ptr<SpotifyPkceSessionManager> make(const FakeSpotify& spotify,
                                                  std::function<bool(const std::filesystem::path&)> openPage) {
    SpotifyPkceSessionManager::Config config;
    config.accountsBase = spotify.accountsBase();
    config.clientId = spotify.clientId();
    config.openPage = std::move(openPage);
    config.now = date_.source();
    auto manager = std::make_unique<SpotifyPkceSessionManager>(std::move(config));
    manager->setDelegate(&events_);
    return manager;
  }

  const std::filesystem::path runtime_ = testsupport::makeTempDir("runtime");
  streamingtest::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.string()};
  streamingtest::TestDate date_;
  streamingtest::ScriptedBrowser browser_;
  Events events_;
};

// What the desktop's browser is started with, seen as every local user sees a command line: a
// stand-in xdg-open writes down its arguments.
TEST_F(SpotifySignInPageTest, TheBrowserGetsAPrivatePageThatLeadsToTheAddressAndGoesOnceSignedIn) {
  const auto bin = testsupport::makeTempDir("bin");
  const auto arguments = bin / "arguments";
  testsupport::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" +
                                               arguments.string() + "'\n");
  ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  streamingtest::ScopedEnv onPath("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

  FakeSpotify spotify;
  auto manager = make(spotify, OvSpotifyRemoteAccount::openInDesktopBrowser);
  manager->initiateSession(0);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(arguments); }));
  ASSERT_FALSE(events_.failed) << events_.failed->description;
  const std::set<std::string> names = testsupport::namesIn(runtime_);
  ASSERT_EQ(names.size(), 1u);
  const auto page = runtime_ / *names.begin();
  EXPECT_EQ(testsupport::readFile(arguments), page.string() + "\n");
  EXPECT_EQ(modeOf(page), mode_t(0600));

  const std::string address = addressIn(testsupport::readFile(page));
  EXPECT_EQ(address.rfind(spotify.accountsBase() + "/authorize?", 0), 0u) << address;
  const std::string state = valueIn(address, "state"), challenge = valueIn(address, "code_challenge");
  ASSERT_FALSE(state.empty());
  ASSERT_FALSE(challenge.empty());
  EXPECT_EQ(testsupport::readFile(arguments).find(state), std::string::npos);
  EXPECT_EQ(testsupport::readFile(arguments).find(challenge), std::string::npos);

  // The browser follows the page; the sign-in ends and the page goes with it.
  browser_.open(address);
  EXPECT_EQ(browser_.landingStatus, 200);
  ASSERT_TRUE(waitUntil([&] { return events_.initiated || events_.failed; }));
  EXPECT_TRUE(events_.initiated) << events_.failed->description;
  EXPECT_EQ(spotify.tokenGrants("authorization_code"), 1);
  EXPECT_TRUE(testsupport::namesIn(runtime_).empty());
}

// However a sign-in ends, its page does not stay behind.
TEST_F(SpotifySignInPageTest, ThePageGoesWhenTheSignInFailsOrIsLeft) {
  struct Case {
    const char* name;
    bool denied, browserTakesIt;
    std::function<void(std::unique_ptr<SpotifyPkceSessionManager>&, const std::filesystem::path& page)> end;
  };
  const Case cases[] = {
      {"the user declines", true, true,
       [&](auto&, const std::filesystem::path& page) {
         browser_.open(addressIn(testsupport::readFile(page)));
         ASSERT_TRUE(waitUntil([&] { return events_.failed.has_value(); }));
         EXPECT_EQ(events_.failed->code, kSpotifySessionDenied);
       }},
      {"no browser takes the page", false, false,
       [&](auto&, const std::filesystem::path&) {
         ASSERT_TRUE(waitUntil([&] { return events_.failed.has_value(); }));
         EXPECT_EQ(events_.failed->code, kSpotifySessionBrowser);
       }},
      {"a new sign-in replaces it", false, true,
       [&](auto& manager, const std::filesystem::path& page) {
         manager->initiateSession(0);
         EXPECT_FALSE(std::filesystem::exists(page));
         EXPECT_EQ(testsupport::namesIn(runtime_).size(), 1u);  // the new sign-in's own
         manager.reset();
       }},
      {"the program ends during the sign-in", false, true, [&](auto& manager, const std::filesystem::path&) { manager.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_ = {};
    FakeSpotify::Options options;
    options.denySignIn = c.denied;
    FakeSpotify spotify(options);
    std::vector<std::filesystem::path> pages;
    auto manager = make(spotify, [&](const std::filesystem::path& page) {
      pages.push_back(page);
      return c.browserTakesIt;
    });
    manager->initiateSession(0);
    ASSERT_EQ(pages.size(), 1u);
    const std::filesystem::path page = pages[0];  // a new sign-in adds to the list
    EXPECT_EQ(page.parent_path(), runtime_);
    c.end(manager, page);
    EXPECT_TRUE(testsupport::namesIn(runtime_).empty());
  }
}

}  // namespace
