// The streaming screens against the fake Spotify and Apple Music services run in this process:
// the search screen of each service with its results, without hits and offline, a service's
// full song, album and artist lists, an artist's albums, an album under its header and a
// playlist. Pictures are drawn here, a colour per address, in place of the services' covers.
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <chrono>
#include <memory>

#include "Scenarios.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/UserDefaults.h"
#include "platform/net/HttpWorker.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/ui/StreamingScreenEnvironment.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "streaming/ui/screens/StreamingListScreen.h"
#include "streaming/ui/search/OvSpotifySearchViewController.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// Builds scenarios for the screenshot run: each entry pairs a name with a function that brings up
// the fake services, opens one screen and pumps events until it has its data. One StreamingWorld
// is shared by the scenarios of a process, so the fakes and the token outlive each picture.
// Requests leave a screen through the installed environment, reach a fake over its local address
// and come back through the handler while events are pumped. Search texts and item ids travel
// through UserDefaults, so they are stored before the screen that needs them is opened.
struct StreamingWorld {
  std::unique_ptr<FakeSpotify> spotify;
  std::unique_ptr<FakeAppleMusic> apple;
  // One worker carries the requests of both services.
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create();
  // Issued once, when the fakes are first made, and sent with each Spotify request after that.
  std::string spotifyToken;
  // Read afresh at each reachability question, so a change takes effect without installing the
  // environment again.
  bool online = true;
};

// Built on the first call, so a run without streaming scenarios creates no worker here. The
// environment's callbacks call this rather than capture a reference.
StreamingWorld& streamingWorld() {
  static StreamingWorld w;
  return w;
}

// Pumps events until done() holds, and returns false after 20 seconds. The callers here ignore the
// result: a request that hangs costs the wait, and the picture then shows whatever state the
// screen is in.
bool settleStreaming(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    // Tested between rounds only, so a long settle can run past the limit.
    if (std::chrono::steady_clock::now() > end) return false;
    ui::settle();
  }
  return true;
}

// A cover: two tones of a colour chosen by the address, with a ring.
QImage drawnCover(const QString& address) {
  // The remainder is taken before the cast, while the hash is still unsigned, so the hue stays
  // within 0 to 359: a hash of 725 gives hue 5.
  const QColor base = QColor::fromHsv(int(qHash(address) % 360), 90, 170);
  QImage image(240, 240, QImage::Format_RGB32);
  QPainter painter(&image);
  // A new QImage holds undefined pixels; this fill covers all of them before anything else is
  // drawn.
  painter.fillRect(image.rect(), base);
  painter.fillRect(QRect(0, 150, 240, 90), base.darker(130));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(base.lighter(140), 10));
  // With radius 60 around y 110 the ring spans y 50 to 170, so it crosses the edge of the darker
  // band at 150 and has to be painted after it.
  painter.drawEllipse(QPoint(120, 110), 60, 60);
  return image;
}

// Each scenario calls this first. Repeated calls keep the fakes and only set the network state and
// install the hooks again.
void streamingWorldUp(bool online = true) {
  StreamingWorld& w = streamingWorld();
  w.online = online;
  // The Spotify pointer stands for the pair: both fakes are made together or not at all.
  if (!w.spotify) {
    w.spotify = std::make_unique<FakeSpotify>();
    w.apple = std::make_unique<FakeAppleMusic>();
    w.spotifyToken = w.spotify->issueAccessToken();
    AppleMusicTokens().setUserToken(w.apple->userToken());
    AppleMusicTokens().setStorefront("jp");
  }
  installStreamingScreenEnvironment(
      {.networkReachable = [] { return streamingWorld().online; },
       .spotifyGet =
           [](const std::string& url, StreamingScreenEnvironment::Handler handler) {
             StreamingWorld& world = streamingWorld();
             OvSpotifyApiClient(nullptr, world.worker, world.spotify->baseUrl())
                 .fetchSpotifyDataWithToken(url, world.spotifyToken, std::move(handler));
           },
       .appleMusicGet =
           [](const std::string& url, bool accept50001, StreamingScreenEnvironment::Handler handler) {
             StreamingWorld& world = streamingWorld();
             FetchResponse::Options options;
             options.worker = world.worker;
             options.apiBase = world.apple->apiBase();
             options.serverUrl = world.apple->serverUrl();
             options.accept50001 = accept50001;
             auto request = FetchResponse::create(std::move(options));
             // The callback captures the request besides the handler, because the local handle
             // goes when this function returns, which may be before the reply.
             request->fetchAppleMusicData(url, [request, handler](const platform::Value& reply,
                                                                  const std::optional<platform::Error>& error) {
               handler(reply, error);
             });
           },
       .countryCode = [] { return std::string("JP"); },
       .storefront = [] { return std::string("jp"); }});
  StreamingImageLoader::shared().setFetch(drawnCover);
  // Runs the work at once on the calling thread, so no cover is left waiting for a background
  // thread when the picture is taken.
  StreamingImageLoader::shared().setExecutor([](std::function<void()> work) { work(); });
  streamingui::registerStreamingScreens();
}

// A streaming screen of `viewType` for `source`, titled, shown once its first page is in.
streamingui::StreamingListScreen* streamingScreen(Stage& stage, int64_t viewType, int64_t source, const QString& title,
                                                  bool waitForRows = true) {
  auto* container = new shell::ListContainerViewController(viewType);
  // Source and title are set before the container is presented; its content is asked for only
  // afterwards.
  container->setDeviceType(source);
  container->setHeaderTitle(title);
  presentInNavigation(stage, container);
  // Null when the content is another kind of screen. The wait is then skipped and the caller gets
  // null.
  auto* screen = dynamic_cast<streamingui::StreamingListScreen*>(container->contentVC());
  if (screen && waitForRows) settleStreaming([&] { return !screen->isRequestInFlight(); });
  // The pictures of the rows in sight arrive after their first paint.
  for (int i = 0; i < 3; ++i) ui::settle();
  return screen;
}

// Opens the search screen without waiting for rows, since the search starts only with the button
// call below, and waits for the hits afterwards.
void searchFor(Stage& stage, int64_t source, const QString& text) {
  auto* screen = dynamic_cast<OvSpotifySearchViewController*>(
      streamingScreen(stage, ViewTypeSpotifySearchListView, source, ui::Strings::ids("IDS_BTN_SEARCH"), false));
  if (!screen) return;
  screen->searchBar()->setText(text);
  screen->searchBarSearchButtonClicked();
  settleStreaming([&] { return !screen->isRequestInFlight(); });
  for (int i = 0; i < 3; ++i) ui::settle();
}

// Hands the search text to the full result lists, which are opened here without a search bar. Call
// it before streamingScreen.
void storeSearchText(const QString& text) {
  platform::UserDefaults::standard().setInteger(1, "SelectedTabType");
  platform::UserDefaults::standard().setString(text.toStdString(), "searchTextStreaming");
}

}  // namespace

// Only registers: the bodies run later, when the scenario is built. A name is also the name of the
// PNG file, so it must be unique, or one picture overwrites another.
void addStreamingSearchScenarios(std::vector<Scenario>& list) {
  list.push_back({"streaming-search-spotify", "Spotify search: one row per category with its number of hits", [](Stage& s) {
                    streamingWorldUp();
                    // The source is 5 in the Spotify scenarios and 6 in the Apple Music ones.
                    searchFor(s, 5, s.text("night drive", "夜のドライブ"));
                  }});
  list.push_back({"streaming-search-apple", "Apple Music search: three hits per category under a header with See all",
                  [](Stage& s) {
                    streamingWorldUp();
                    searchFor(s, 6, s.text("blue hour", "青い時間"));
                  }});
  list.push_back({"streaming-search-empty", "Apple Music search without hits: the empty-list text", [](Stage& s) {
                    streamingWorldUp();
                    searchFor(s, 6, QStringLiteral("nothing"));
                  }});
  list.push_back({"streaming-search-offline", "Spotify search without a network: the network text", [](Stage& s) {
                    streamingWorldUp(false);
                    searchFor(s, 5, s.text("night drive", "夜のドライブ"));
                    // Set back only after searchFor has finished, so the whole search sees no
                    // network.
                    streamingWorld().online = true;
                  }});
  list.push_back({"streaming-search-songs", "Spotify's full song results, 50 at a time, playable songs only", [](Stage& s) {
                    streamingWorldUp();
                    storeSearchText(s.text("night drive", "夜のドライブ"));
                    streamingScreen(s, ViewTypeSpotifySearchSongListView, 5, ui::Strings::ids("IDS_TABTITLE_MUSICLIST"));
                  }});
  list.push_back({"streaming-search-albums", "Apple Music's full album results as tiles", [](Stage& s) {
                    streamingWorldUp();
                    storeSearchText(s.text("blue hour", "青い時間"));
                    streamingScreen(s, ViewTypeSpotifySearchAlbumListView, 6, ui::Strings::ids("IDS_TABTITLE_ALBUM"));
                  }});
  list.push_back({"streaming-search-artists", "Apple Music's full artist results as rows", [](Stage& s) {
                    streamingWorldUp();
                    storeSearchText(s.text("blue hour", "青い時間"));
                    streamingScreen(s, ViewTypeSpotifySearchArtistDetailView, 6, ui::Strings::ids("IDS_TABTITLE_ARTIST"));
                  }});
  list.push_back({"streaming-artist-albums", "a Spotify artist's albums, one tile per title", [](Stage& s) {
                    streamingWorldUp();
                    // setString takes the value first and the key second: "artist1" is stored
                    // under artistId.
                    platform::UserDefaults::standard().setString("artist1", artistId);
                    streamingScreen(s, ViewTypeSpotifyPlayListView, 5, s.text("Aya Mori", "森 彩"));
                  }});
  list.push_back({"streaming-album", "an Apple Music album's tracks under its header with the song count and time",
                  [](Stage& s) {
                    streamingWorldUp();
                    // The Apple Music album goes under the same id key despite its name; the entry
                    // stored next accompanies it.
                    platform::UserDefaults::standard().setString("album1", spotifyAlbumID);
                    platform::UserDefaults::standard().setString("FromAppleSearchAlbum", AlbumType);
                    streamingScreen(s, ViewTypeSpotifyAlbumListDetailView, 6, s.text("Harbour Lights", "港の灯り"));
                  }});
  list.push_back({"streaming-playlist", "a Spotify playlist of 230 entries, its first page", [](Stage& s) {
                    streamingWorldUp();
                    platform::UserDefaults::standard().setString("pl230", playListId);
                    // The wait ends with the first request, so later pages are not waited for.
                    streamingScreen(s, ViewTypeSpotifyPlaylistDetailView, 5, s.text("Late Night Mix", "深夜のミックス"));
                  }});
  list.push_back({"streaming-playlist-missing", "an Apple Music playlist the service no longer has: its message",
                  [](Stage& s) {
                    streamingWorldUp();
                    // Replaces the id that the Spotify playlist scenario stores under this key;
                    // stored values last beyond one scenario, so each sets its own.
                    platform::UserDefaults::standard().setString("missing", playListId);
                    platform::UserDefaults::standard().setString("AppleSearchPlaylist", PlaylistType);
                    streamingScreen(s, ViewTypeSpotifyPlaylistDetailView, 6, s.text("Late Night Mix", "深夜のミックス"));
                  }});
}

}  // namespace shots
