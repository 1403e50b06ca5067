/*
 * Builds the surroundings a streaming list needs before it can be shown, and takes them down
 * again. The constructor stores tokens, makes the account and hands the lists callbacks that lead
 * to the fakes; show() puts one list on a host, and waitFor() turns the event loop until a reply
 * has reached it. The account, play manager and page sources are installed globally, so the
 * destructor withdraws them before the members behind them die.
 */
#include "StreamingFixture.h"

#include <chrono>

#include "platform/RunLoop.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/StreamingPageSources.h"
#include "shell/list/OvTableViewController.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/ui/StreamingScreens.h"
#include "support/Waits.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/Settle.h"
#include "support/IdleSpotifySession.h"

namespace streamingscreens {
namespace {

}  // namespace

StreamingScreenTest::StreamingScreenTest(FakeSpotify::Options spotifyOptions, FakeAppleMusic::Options appleOptions)
    : spotify(spotifyOptions), apple(appleOptions) {
  screens::registerLibraryScreens();
  streamingui::registerStreamingScreens();
  shell::installListPlayManager(controller.manager.get());
  // The tokens go in before the account is made over a separate store object, so it finds them
  // whenever it reads them.
  signInSpotify();
  account = OvSpotifyRemoteAccount::create(std::make_unique<IdleSpotifySession>(), SpotifyTokenStore(),
                                           {worker, spotify.baseUrl(), platform::Date::now});
  OvSpotifyRemoteManager::setSharedManager(account);
  AppleMusicTokens().setUserToken(apple.userToken());
  AppleMusicTokens().setStorefront("jp");

  // The callbacks capture this and read account and online when called, so a test can log out or
  // go offline after construction.
  screens::StreamingClients clients;
  clients.spotifyGet = [this](const std::string& url, screens::StreamingClients::Handler handler) {
    OvSpotifyApiClient(account, worker, spotify.baseUrl()).fetchSpotifyData(url, std::move(handler));
  };
  clients.appleMusicGet = [this](const std::string& url, screens::StreamingClients::Handler handler) {
    FetchResponse::Options options;
    options.worker = worker;
    options.apiBase = apple.apiBase();
    options.serverUrl = apple.serverUrl();
    FetchResponse::create(options)->fetchAppleMusicData(url, std::move(handler));
  };
  clients.spotifySignedIn = [this] { return account->isLoggedIn(); };
  clients.appleMusicSignedIn = [] { return AppleMusicTokens().userToken().has_value(); };
  clients.spotifyCountry = [this] { return account->getCountryCode().value_or(""); };
  clients.networkReachable = [this] { return online; };
  screens::registerStreamingPageSources(std::move(clients));
}

StreamingScreenTest::~StreamingScreenTest() {
  // The screen goes first, while its page sources and account are still installed; settling then
  // runs what its removal queued.
  shown = {};
  settle();
  screens::unregisterStreamingPageSources();
  OvSpotifyRemoteManager::setSharedManager(nullptr);
  shell::installListPlayManager(nullptr);
  settle();
}

void StreamingScreenTest::signInSpotify() {
  SpotifyTokenStore tokens;
  tokens.setAccessToken(spotify.issueAccessToken());
  // One hour ahead on platform::Date, the clock the account is given, not the ManualClock.
  tokens.setExpirationDate(platform::Date{platform::Date::now().secondsSince1970 + 3600});
  tokens.setCountryCode("JP");
}

void StreamingScreenTest::settle() { ui::settle({.finishAnimations = true}); }

// The condition runs repeatedly, so it should only look, not change anything.
bool StreamingScreenTest::waitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (std::chrono::steady_clock::now() < end) {
    settle();
    if (condition()) return true;
    // Returns as soon as a reply's task made the condition true.
    platform::RunLoop::main().runUntil(condition, std::chrono::milliseconds(20));
  }
  // A condition that came true during the last 20 ms wait, just past the limit, still counts.
  return condition();
}

Shown StreamingScreenTest::show(int64_t viewType, int64_t source, int height) {
  // With shown = show(...), the old screen would otherwise live until the assignment; pointers
  // taken from it end here.
  shown = {};
  settle();
  Shown out;
  out.container = new shell::ListContainerViewController(viewType);
  out.container->setDeviceType(source);
  out.stack = new shell::TabContentsNavigationController(out.container);
  out.host = std::make_unique<ui::PresentationHost>();
  out.host->setRoot(out.stack);
  out.host->resize(390, height);
  out.host->show();
  DialogBaseView::setHostWindow(out.host.get());
  out.container->beginAppearanceTransition(true, false);
  out.container->endAppearanceTransition();
  settle();
  return out;
}

}  // namespace streamingscreens
