// The streaming screens against the fake services run in this process: the services screen
// signed in and out, the sign-out screen with its confirmation, a service's category list (also
// while reordering), the saved songs list with rows, signed out and refused, and an album grid.

#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>

#include "Scenarios.h"
#include "fakes/ManualClock.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/NotificationCenter.h"
#include "platform/net/HttpWorker.h"
#include "screens/library/LibraryScreens.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/StreamingPageSources.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/ui/OvAppleMusicForYouViewController.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

class ShotSession final : public SpotifySessionManager {
 public:
  void setDelegate(SpotifySessionManagerDelegate*) override {}
  void initiateSession(uint64_t) override {}
  void renewSession() override {}
  const std::optional<SpotifySession>& session() const override { return none; }
  void clearSession() override {}
  std::optional<SpotifySession> none;
};

struct StreamingWorld {
  ManualClock clock;
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create(clock);
  std::unique_ptr<FakeSpotify> spotify;
  std::unique_ptr<FakeAppleMusic> apple;
  std::shared_ptr<OvSpotifyRemoteAccount> account;
};

StreamingWorld& streamingWorld() {
  static StreamingWorld w;
  return w;
}

bool settleStreamingUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ui::settle();
  }
  return true;
}

// Both services running here, signed in to both unless told otherwise.
StreamingWorld& signedIn(bool spotify = true, bool apple = true) {
  screens::registerLibraryScreens();
  streamingui::registerStreamingScreens();
  StreamingWorld& w = streamingWorld();
  if (!w.spotify) {
    FakeSpotify::Options options;
    options.libraryTotal = 2000;
    w.spotify = std::make_unique<FakeSpotify>(options);
    w.apple = std::make_unique<FakeAppleMusic>();
    w.account = OvSpotifyRemoteAccount::create(std::make_unique<ShotSession>(), SpotifyTokenStore(),
                                               {w.worker, w.spotify->baseUrl(), platform::Date::now});
    OvSpotifyRemoteManager::setSharedManager(w.account);
    screens::StreamingClients clients;
    clients.spotifyGet = [](const std::string& url, screens::StreamingClients::Handler handler) {
      StreamingWorld& s = streamingWorld();
      OvSpotifyApiClient(s.account, s.worker, s.spotify->baseUrl()).fetchSpotifyData(url, std::move(handler));
    };
    clients.appleMusicGet = [](const std::string& url, screens::StreamingClients::Handler handler) {
      StreamingWorld& s = streamingWorld();
      FetchResponse::Options options;
      options.worker = s.worker;
      options.apiBase = s.apple->apiBase();
      options.serverUrl = s.apple->serverUrl();
      FetchResponse::create(options)->fetchAppleMusicData(url, std::move(handler));
    };
    clients.spotifySignedIn = [] { return streamingWorld().account->isLoggedIn(); };
    clients.appleMusicSignedIn = [] { return AppleMusicTokens().userToken().has_value(); };
    clients.spotifyCountry = [] { return std::string("JP"); };
    screens::registerStreamingPageSources(std::move(clients));
  }
  SpotifyTokenStore tokens;
  if (spotify) {
    tokens.setAccessToken(w.spotify->issueAccessToken());
    tokens.setExpirationDate(platform::Date{platform::Date::now().secondsSince1970 + 3600});
    tokens.setCountryCode("JP");
  } else {
    tokens.clear();
  }
  if (apple)
    AppleMusicTokens().setUserToken(w.apple->userToken());
  else
    AppleMusicTokens().removeUserToken();
  AppleMusicTokens().setStorefront("jp");
  return w;
}

shell::ListContainerViewController* streamingContainer(Stage& stage, int64_t viewType, int64_t source,
                                                       const QString& title) {
  auto* container = new shell::ListContainerViewController(viewType);
  container->setDeviceType(source);
  container->setHeaderTitle(title);
  presentInNavigation(stage, container);
  return container;
}

screens::OvMusicListViewController* savedSongs(Stage& stage, int64_t source) {
  auto* container = streamingContainer(stage, ViewTypeMusicList, source, ui::Strings::ids("IDS_TABTITLE_MUSICLIST"));
  auto* list = qobject_cast<screens::OvMusicListViewController*>(container->contentVC());
  if (list)
    settleStreamingUntil([&] { return !list->streamingSongs().empty() || (list->streamingErrorLabel() && list->streamingErrorLabel()->isVisible()); });
  return list;
}

}  // namespace

void addStreamingScenarios(std::vector<Scenario>& list) {
  list.push_back({"streaming-services", "The streaming services screen, signed in to the second service", [](Stage& s) {
                    signedIn();
                    streamingContainer(s, ViewTypeStreamingView, 0, ui::Strings::ids("IDS_LBL_SETTING_ROW_STREAMING"));
                  }});
  list.push_back({"streaming-services-signed-out", "The streaming services screen, signed out", [](Stage& s) {
                    signedIn(true, false);
                    streamingContainer(s, ViewTypeStreamingView, 0, ui::Strings::ids("IDS_LBL_SETTING_ROW_STREAMING"));
                  }});
  list.push_back({"streaming-signout", "The sign-out screen of the first service", [](Stage& s) {
                    signedIn();
                    streamingContainer(s, ViewTypeSpotifySignin, 5, ui::Strings::ids("IDS_SPOTIFY"));
                  }});
  list.push_back({"streaming-signout-dialog", "The sign-out screen asking for a confirmation", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeSpotifySignin, 5, ui::Strings::ids("IDS_SPOTIFY"));
                    if (auto* screen = qobject_cast<streamingui::SpotifyLogOutViewController*>(c->contentVC()))
                      screen->logoutView()->click();
                    ui::settle();
                  }});
  list.push_back({"streaming-categories", "The first service's categories in their default order", [](Stage& s) {
                    signedIn();
                    streamingContainer(s, ViewTypeStreamingDetailView, 5, ui::Strings::ids("IDS_SPOTIFY"));
                  }});
  list.push_back({"streaming-categories-sorting", "The second service's categories while reordered", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeStreamingDetailView, 6, ui::Strings::ids("IDS_APPLE_MUSIC"));
                    platform::NotificationCenter::defaultCenter().post("sortStreamingListItem", c);
                    ui::settle();
                  }});
  list.push_back({"streaming-songs", "The first service's saved songs, first page", [](Stage& s) {
                    signedIn();
                    savedSongs(s, 5);
                  }});
  list.push_back({"streaming-songs-apple", "The second service's library songs, first page", [](Stage& s) {
                    signedIn();
                    savedSongs(s, 6);
                  }});
  list.push_back({"streaming-songs-signed-out", "The saved songs while signed out", [](Stage& s) {
                    signedIn(false, true);
                    savedSongs(s, 5);
                  }});
  list.push_back({"streaming-songs-refused", "The saved songs when the service refuses", [](Stage& s) {
                    StreamingWorld& w = signedIn();
                    fakehttp::Response busy;
                    busy.status = 429;
                    busy.headers = {{"Content-Type", "application/json"}};
                    busy.body = R"({"error": {"status": 429, "message": "API rate limit exceeded"}})";
                    w.spotify->scriptNext(busy);
                    savedSongs(s, 5);
                  }});
  list.push_back({"streaming-for-you", "The second service's For You sections", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeAppleMusicForYou, 6, ui::Strings::ids("IDS_FORYOU"));
                    auto* screen = qobject_cast<streamingui::OvAppleMusicForYouViewController*>(c->contentVC());
                    if (screen) settleStreamingUntil([&] { return screen->forYouCategoryArray().size() >= 2; });
                    ui::settle();
                  }});
  list.push_back({"streaming-albums", "The first service's saved albums as a grid", [](Stage& s) {
                    signedIn();
                    auto* c = streamingContainer(s, ViewTypeAlbumList, 5, ui::Strings::ids("IDS_TABTITLE_ALBUM"));
                    auto* albums = qobject_cast<screens::OvAlbumListViewController*>(c->contentVC());
                    if (albums) settleStreamingUntil([&] { return albums->paging() && !albums->paging()->tiles().empty(); });
                  }});
}

}  // namespace shots
