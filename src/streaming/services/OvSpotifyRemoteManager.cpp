/*
 * Chooses the account manager that the shell gets from the shared slot and supplies the signed-out
 * one. The first use of the slot builds a default: the real account when no required setting is
 * missing, otherwise a manager that refuses sign-in. Later calls go through that same slot, which
 * is also where a replacement is installed. The signed-out answers are queued on the main queue
 * instead of being given inside the call.
 */
#include "streaming/services/OvSpotifyRemoteManager.h"

#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ServiceSlot.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifySignInPage.h"
#include "streaming/services/web/StreamingSettings.h"


namespace {

class SignedOutRemoteManager final : public OvSpotifyRemoteManager,
                                     public std::enable_shared_from_this<SignedOutRemoteManager> {
 public:
  bool isLoggedIn() const override { return false; }
  std::optional<std::string> getCountryCode() const override { return std::nullopt; }
  void login(LoginHandler handler) override {
    platform::MainQueue::async([handler = std::move(handler)] {
      if (handler)
        handler(std::nullopt, platform::Error{OvSpotifyRemoteManagerErrorDomain, OvSpotifyRemoteManagerNotConfiguredErrorCode,
                                              "Spotify is not configured on this computer.", {}});
    });
  }
  void logout(std::function<void()> completion) override {
    // Holding a strong reference keeps the sender alive until the queued block has run.
    // shared_from_this() needs an owning shared_ptr, so this class must be created through one, as
    // makeDefaultManager() does.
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

std::shared_ptr<OvSpotifyRemoteManager> makeDefaultManager() {
  // Made at the program's start: the page of a sign-in that a killed program left goes now.
  SpotifySignInPage::removeLeftPages();
  // Without an accounts address and a client id the service is not configured here.
  if (StreamingSettings::missingSpotifySettings().empty())
    return OvSpotifyRemoteAccount::createDefault(OvSpotifyRemoteAccount::openInDesktopBrowser);
  return std::make_shared<SignedOutRemoteManager>();
}

// The function-local static runs makeDefaultManager() once, on the first call, even if several
// threads arrive together.
platform::ServiceSlot<OvSpotifyRemoteManager>& slot() {
  static platform::ServiceSlot<OvSpotifyRemoteManager> slot(makeDefaultManager());
  return slot;
}

}  // namespace

// The answer for a manager that does not override this. Its code is 0, so callers can tell it from
// the not-configured refusal, which is 1.
void OvSpotifyRemoteManager::getRefreshedToken(TokenHandler handler) {
  platform::MainQueue::async([handler = std::move(handler)] {
    if (handler) handler(std::nullopt, platform::Error{OvSpotifyRemoteManagerErrorDomain, 0, "Not signed in.", {}});
  });
}

std::shared_ptr<OvSpotifyRemoteManager> OvSpotifyRemoteManager::sharedManager() { return slot().get(); }

void OvSpotifyRemoteManager::setSharedManager(std::shared_ptr<OvSpotifyRemoteManager> manager) {
  slot().install(std::move(manager));
}
