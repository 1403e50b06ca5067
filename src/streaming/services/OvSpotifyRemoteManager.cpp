#include "streaming/services/OvSpotifyRemoteManager.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ServiceSlot.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/web/StreamingSettings.h"

extern char** environ;

namespace {

class SignedOutRemoteManager final : public OvSpotifyRemoteManager,
                                     public std::enable_shared_from_this<SignedOutRemoteManager> {
 public:
  bool isLoggedIn() const override { return false; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler handler) override {
    platform::MainQueue::async([handler = std::move(handler)] {
      if (handler)
        handler(std::nullopt, platform::Error{OvSpotifyRemoteManagerErrorDomain, 0,
                                              "Streaming sign-in is not available in this build.", {}});
    });
  }
  void logout(std::function<void()> completion) override {
    platform::MainQueue::async([self = shared_from_this(), completion = std::move(completion)] {
      platform::NotificationCenter::defaultCenter().post(sessionUpdatedForSpotify, self.get());
      if (completion) completion();
    });
  }
  bool handleUrlOpen(const platform::Url&) override { return false; }
  void applicationWillResignActive() override {}
  void applicationDidBecomeActive() override {}
  void setEventDelegate(OvSpotifyAppEventDelegate*) override {}
};

// The desktop's browser through xdg-open, the address as one argument (no shell reads it).
bool openInDesktopBrowser(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://127.0.0.1", 0) != 0) return false;
  pid_t child = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  // Reap it off the main thread; the browser lives on after xdg-open returns.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  return true;
}

std::shared_ptr<OvSpotifyRemoteManager> makeDefaultManager() {
  // Without an accounts address and a client id the service is not configured here.
  if (StreamingSettings::spotifyAccountsBaseUrl() && StreamingSettings::spotifyClientId() &&
      StreamingSettings::spotifyApiBaseUrl())
    return OvSpotifyRemoteAccount::createDefault(openInDesktopBrowser);
  return std::make_shared<SignedOutRemoteManager>();
}

platform::ServiceSlot<OvSpotifyRemoteManager>& slot() {
  static platform::ServiceSlot<OvSpotifyRemoteManager> slot(makeDefaultManager());
  return slot;
}

}  // namespace

void OvSpotifyRemoteManager::getRefreshedToken(TokenHandler handler) {
  platform::MainQueue::async([handler = std::move(handler)] {
    if (handler) handler(std::nullopt, platform::Error{OvSpotifyRemoteManagerErrorDomain, 0, "Not signed in.", {}});
  });
}

std::shared_ptr<OvSpotifyRemoteManager> OvSpotifyRemoteManager::sharedManager() { return slot().get(); }

void OvSpotifyRemoteManager::setSharedManager(std::shared_ptr<OvSpotifyRemoteManager> manager) {
  slot().install(std::move(manager));
}
