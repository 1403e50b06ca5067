// The streaming screens in the program's own window at the desktop's default size and at full
// HD, each reached as a user reaches it: the home screen's service button, the category row, the
// search field typed into and its Return, a result row, a tile. Both services run here as
// fakes, signed in with tokens kept in the window's own home; pictures are drawn here, a colour
// per address. The search as it opens (its field taking the keys), the counted categories, the
// song results with their times, the artist and playlist grids, an artist's albums, an album
// under its header, a playlist, and an Apple Music album whose unplayable track stays greyed in
// its place.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "ReachSteps.h"
#include "Scenarios.h"
#include "app/MainWindow.h"
#include "support/IdleSpotifySession.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "fakes/streaming/FakeSpotify.h"
#include "platform/net/HttpWorker.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/ScreenRegistry.h"
#include "screens/home/HomeCards.h"
#include "screens/library/LibraryScreens.h"
#include "shell/ShellServices.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/services/applemusic/FetchResponse.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/StreamingScreenEnvironment.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/browse/OvSpotifyAlbumListViewController.h"
#include "streaming/ui/browse/StreamingTrackListScreen.h"
#include "streaming/ui/cells/StreamingImageLoader.h"
#include "streaming/ui/search/OvSpotifySearchViewController.h"
#include "streaming/ui/search/StreamingSearchResultList.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace shots {
namespace {

// State shared by the scenarios that go through reachWindow. The two fakes and the account are
// null until signedInWorld first runs, and afterwards the same objects serve the rest of the run.
// Members are destroyed in reverse order, so the account goes before the fakes it was pointed at,
// and this hold on the worker goes last.
struct ReachWorld {
  std::shared_ptr<platform::HttpWorker> worker = platform::HttpWorker::create();
  std::unique_ptr<FakeSpotify> spotify;
  std::unique_ptr<FakeAppleMusic> apple;
  std::shared_ptr<OvSpotifyRemoteAccount> account;
};

ReachWorld& reachWorld() {
  static ReachWorld w;
  return w;
}

// Alternates the condition with ui::settle until the condition holds or 20 seconds have passed.
// The condition is tested first, so one that already holds costs no settle. The deadline is looked
// at only between settles, so a long settle can run past it. A false result means time ran out;
// the callers here don't test it but look at the state they were waiting for.
bool settleUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ui::settle();
  }
  return true;
}

QImage reachCover(const QString& address) {
  // The remainder keeps the hue within 0 to 359: a hash of 725 gives 725 % 360 = 5. Saturation and
  // value are fixed, so covers differ by hue alone, and two addresses may share one.
  const QColor base = QColor::fromHsv(int(qHash(address) % 360), 90, 170);
  QImage image(240, 240, QImage::Format_RGB32);
  QPainter painter(&image);
  // A QImage made from a size starts with undefined pixels, so the whole area is filled before the
  // rest is drawn. The darker band then covers rows 150 to 239.
  painter.fillRect(image.rect(), base);
  painter.fillRect(QRect(0, 150, 240, 90), base.darker(130));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(base.lighter(140), 10));
  painter.drawEllipse(QPoint(120, 110), 60, 60);
  return image;
}

// Both services signed in, their tokens in the window's own home.
ReachWorld& signedInWorld() {
  static QTemporaryDir home;
  // Set on every call and not just the first, because the environment belongs to the whole process
  // and another scenario may have pointed it elsewhere. The directory itself is made once and
  // removed at exit, after the world, which is built later and so destroyed earlier.
  qputenv("ORVALO_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  ReachWorld& w = reachWorld();
  // The fakes and the account are created together, so testing one pointer is enough for all
  // three.
  if (!w.spotify) {
    w.spotify = std::make_unique<FakeSpotify>();
    w.apple = std::make_unique<FakeAppleMusic>();
    w.account = OvSpotifyRemoteAccount::create(std::make_unique<IdleSpotifySession>(), SpotifyTokenStore(),
                                               {w.worker, w.spotify->baseUrl(), platform::Date::now});
  }
  // Installed again on each call: the manager is shared by the whole program, and the scenarios in
  // StreamingScenarios.cpp install an account of their own.
  OvSpotifyRemoteManager::setSharedManager(w.account);
  SpotifyTokenStore tokens;
  tokens.setAccessToken(w.spotify->issueAccessToken());
  // One hour ahead by the real clock, the same one the account was given. Each call issues a new
  // token and moves the expiry, so a long run does not reach a later scenario with an old one.
  tokens.setExpirationDate(platform::Date{platform::Date::now().secondsSince1970 + 3600});
  tokens.setCountryCode("JP");
  AppleMusicTokens().setUserToken(w.apple->userToken());
  AppleMusicTokens().setStorefront("jp");
  installStreamingScreenEnvironment(
      {.networkReachable = [] { return true; },
       .spotifyGet =
           [](const std::string& url, StreamingScreenEnvironment::Handler handler) {
             // The world is looked up when the request is made, so the callback captures nothing.
             // The client is a temporary that ends with this statement, and the handler is moved
             // into the fetch.
             ReachWorld& world = reachWorld();
             OvSpotifyApiClient(world.account, world.worker, world.spotify->baseUrl()).fetchSpotifyData(url, std::move(handler));
           },
       .appleMusicGet =
           [](const std::string& url, bool accept50001, StreamingScreenEnvironment::Handler handler) {
             ReachWorld& world = reachWorld();
             FetchResponse::Options options;
             options.worker = world.worker;
             options.apiBase = world.apple->apiBase();
             options.serverUrl = world.apple->serverUrl();
             options.accept50001 = accept50001;
             auto request = FetchResponse::create(std::move(options));
             // The callback holds its own copy of the request next to the handler, so the request
             // stays referenced for as long as the callback is kept, although the enclosing
             // function has long returned.
             request->fetchAppleMusicData(url, [request, handler](const platform::Value& reply,
                                                                  const std::optional<platform::Error>& error) {
               handler(reply, error);
             });
           },
       .countryCode = [] { return std::string("JP"); },
       .storefront = [] { return std::string("jp"); }});
  StreamingImageLoader::shared().setFetch(reachCover);
  // The work runs at once on the calling thread, so a cover is drawn inside the call that hands it
  // over and no picture is left waiting for another thread.
  StreamingImageLoader::shared().setExecutor([](std::function<void()> work) { work(); });
  return w;
}

MainWindow* reachWindow(Stage& stage, QSize size) {
  // The sample album's player sets a home of its own: the tokens go to the window's after it.
  MusicPlayManager& manager = samplePlaying(stage);
  signedInWorld();
  screens::registerScreens();
  streamingui::registerStreamingScreens();
  // Installed before the window is built, so the window's screens can find the manager from the
  // start. The destroyed handler below clears it again, so the shell keeps no pointer to it once
  // the window is gone.
  shell::installListPlayManager(&manager);
  auto* window = new MainWindow(false, stage.window);
  // A widget with a parent is normally embedded in it. This flag makes the window top-level while
  // stage.window still owns and deletes it. It is set before show() because changing window flags
  // hides a widget.
  window->setWindowFlag(Qt::Window);
  window->setGeometry(QRect(QPoint(0, 0), size));
  window->show();
  stage.captured = window;
  DialogBaseView::setHostWindow(window);
  QObject::connect(window, &QObject::destroyed, [] { shell::installListPlayManager(nullptr); });
  ui::settle();
  return window;
}

// Waits for a visible widget of class W that also passes `ready`; an empty `ready` accepts any
// visible one. If several match, the last one in allWidgets() is taken, so a caller that may meet
// two of a class should tell them apart in `ready`. Returns null when the 20 seconds run out.
template <typename W>
W* shownWidget(const std::function<bool(W*)>& ready = {}) {
  W* found = nullptr;
  settleUntil([&] {
    found = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
      if (auto* w = qobject_cast<W*>(widget); w && w->isVisible() && (!ready || ready(w))) found = w;
    return found != nullptr;
  });
  return found;
}

void clickTile(streamingui::StreamingListScreen* screen, int tile) {
  // A null screen is what the waiting helpers return on a timeout. Ignoring it lets a scenario run
  // on to its end without a click.
  if (!screen || !screen->collectionView() || !screen->collectionView()->model()) return;
  ui::GridView* grid = screen->collectionView();
  const QModelIndex index = grid->model()->index(tile, 0);
  // The tile is scrolled into view first, and its rectangle is read only after settling, because
  // visualRect is relative to the viewport and changes with the scroll.
  grid->scrollTo(index);
  ui::settle();
  reach::click(grid->viewport(), grid->visualRect(index).center());
}

// Keys typed into the field, then Return (offscreen no window is active to route them).
void type(QWidget* field, const QString& text) {
  if (!field) return;
  for (QChar c : text) {
    // The key code is 0 and the character travels as the event's text, so kana can be typed as
    // well as Latin letters. Each QChar is one UTF-16 unit, so a character outside the basic plane
    // would arrive as two events.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field, &ret);
  ui::settle();
}

// The home screen's button of the service (5 or 6), then its categories.
streamingui::OvStreamingDetailViewController* categories(Stage& stage, QSize size, int64_t source) {
  MainWindow* window = reachWindow(stage, size);
  // The home tab is clicked even if it is already showing, so the path starts from the same place.
  reach::click(window->tabs()->itemButton(TabTypeHome), window->tabs()->itemButton(TabTypeHome)->rect().center());
  auto* card = shownWidget<screens::AppleMusicTableViewCell>();
  if (!card) return nullptr;
  // Only 5 selects the Spotify button; any other source falls to Apple Music. The deviceType check
  // below then makes sure the list that appears belongs to the service asked for.
  QPushButton* button = source == 5 ? card->spotifyView() : card->appleMusicView();
  reach::click(button, button->rect().center());
  return shownWidget<streamingui::OvStreamingDetailViewController>(
      [source](streamingui::OvStreamingDetailViewController* c) { return c->deviceType() == source; });
}

// Finds the row by its feature and not by a fixed position, because the row number follows the
// order held in the array: a feature at index 2 is clicked as section 0, row 2. If the feature is
// absent nothing is clicked.
void openCategory(streamingui::OvStreamingDetailViewController* list, int64_t feature) {
  if (!list) return;
  const auto& rows = list->oSelectedServiceArray();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == feature) reach::clickRow(list, {0, int(i)});
}

OvSpotifySearchViewController* searchScreen(Stage& stage, QSize size, int64_t source) {
  openCategory(categories(stage, size, source), FeatureTypeSearch);
  return shownWidget<OvSpotifySearchViewController>();
}

OvSpotifySearchViewController* searched(Stage& stage, QSize size, int64_t source) {
  auto* search = searchScreen(stage, size, source);
  if (!search) return nullptr;
  type(search->searchBar(), stage.text("harbour", "みなと"));
  // Both conditions are needed: no request is in flight before the search has been sent either, so
  // that alone could end the wait too early. The screen is returned even if the wait runs out.
  settleUntil([&] { return !search->isRequestInFlight() && search->isTableShown(); });
  return search;
}

// The Spotify search row of the category titled by `key`.
void openSpotifyRow(OvSpotifySearchViewController* search, const char* key) {
  if (!search) return;
  const QString title = ui::Strings::ids(key);
  // Titles are compared by their beginning because the row may carry a count after the category's
  // name. The loop stops at the first match, since the click can replace what the rows show.
  for (int row = 0; row < search->numberOfRows(0); ++row)
    if (search->cellData({0, row}).value<SpotifySearchCellTableViewCell>().title.startsWith(title)) {
      reach::clickRow(search, {0, row});
      return;
    }
}

// Matches on the kind as well as the class, and accepts either records or tracks, so one helper
// serves songs and grids alike. The three further settles give the filled list time to lay itself
// out.
streamingui::StreamingSearchResultList* results(streamingui::SearchResultKind kind) {
  auto* list = shownWidget<streamingui::StreamingSearchResultList>([kind](streamingui::StreamingSearchResultList* l) {
    return l->kind() == kind && (!l->records().empty() || !l->tracks().empty());
  });
  for (int i = 0; i < 3; ++i) ui::settle();
  return list;
}

// The same wait for screens other than the search results. Screen has to be named by the caller,
// as it cannot be deduced from a generic lambda.
template <class Screen>
Screen* settled(const std::function<bool(Screen*)>& ready) {
  auto* screen = shownWidget<Screen>(ready);
  for (int i = 0; i < 3; ++i) ui::settle();
  return screen;
}

void searchOpened(Stage& stage, QSize size) { searchScreen(stage, size, 5); }

void searchCounts(Stage& stage, QSize size) { searched(stage, size, 5); }

void songResults(Stage& stage, QSize size) {
  openSpotifyRow(searched(stage, size, 5), "IDS_TABTITLE_MUSICLIST");
  results(streamingui::SearchResultKind::Songs);
}

void artistGrid(Stage& stage, QSize size) {
  openSpotifyRow(searched(stage, size, 5), "IDS_TABTITLE_ARTIST");
  results(streamingui::SearchResultKind::Artists);
}

void artistAlbums(Stage& stage, QSize size) {
  openSpotifyRow(searched(stage, size, 5), "IDS_TABTITLE_ARTIST");
  clickTile(results(streamingui::SearchResultKind::Artists), 0);
  settled<OvSpotifyAlbumListViewController>([](auto* l) { return l->tileModel()->rowCount() > 0; });
}

void album(Stage& stage, QSize size) {
  openSpotifyRow(searched(stage, size, 5), "IDS_TABTITLE_ARTIST");
  clickTile(results(streamingui::SearchResultKind::Artists), 0);
  // Evaluated from the inside out: the album list must hold at least one tile before tile 0 is
  // clicked, and only then is the track list waited for.
  clickTile(settled<OvSpotifyAlbumListViewController>([](auto* l) { return l->tileModel()->rowCount() > 0; }), 0);
  settled<OvSpotifyTrackListViewController>([](auto* l) { return !l->tracks().empty(); });
}

void playlistGrid(Stage& stage, QSize size) {
  openSpotifyRow(searched(stage, size, 5), "IDS_TABTITLE_PLAYLIST");
  results(streamingui::SearchResultKind::Playlists);
}

void playlist(Stage& stage, QSize size) {
  openSpotifyRow(searched(stage, size, 5), "IDS_TABTITLE_PLAYLIST");
  clickTile(results(streamingui::SearchResultKind::Playlists), 0);
  settled<OvSpotifyPlayListSongListViewController>([](auto* l) { return !l->tracks().empty(); });
}

void appleSearch(Stage& stage, QSize size) { searched(stage, size, 6); }

// An Apple Music album of five whose third track the service will not play: it stays in its
// place, greyed, and the numbers run on.
void appleAlbumGreyed(Stage& stage, QSize size) {
  auto* search = searched(stage, size, 6);
  if (!search) return;
  // Stays -1 when no section carries the album title, and the scenario then ends on the search
  // results. Section numbers follow appleCategoryArray, so the position cannot be assumed.
  int albumsSection = -1;
  for (size_t i = 0; i < search->appleCategoryArray().size(); ++i)
    if (search->appleCategoryArray()[i] == ui::Strings::ids("IDS_TABTITLE_ALBUM")) albumsSection = int(i);
  if (albumsSection < 0) return;
  std::string data;
  for (int i = 0; i < 5; ++i) {
    const std::string id = "g" + std::to_string(i);
    if (!data.empty()) data += ",";
    // One song per turn. For i = 2 the id is g2, the name Tide Song 3 and the length 185000 + 2 *
    // 7000 = 199000 ms, or 3:19. That turn also leaves out playParams, which is what marks the
    // track as unplayable. The braces around w and h are part of the address text.
    data += R"({"id":")" + id + R"(","type":"songs","href":"/v1/catalog/jp/songs/)" + id +
            R"(","attributes":{"name":"Tide Song )" + std::to_string(i + 1) +
            R"(","artistName":"Mira","albumName":"Harbour Lights","durationInMillis":)" + std::to_string(185000 + i * 7000) +
            R"(,"artwork":{"url":"art/harbour/{w}x{h}.jpg"})" +
            (i == 2 ? std::string() : R"(,"playParams":{"id":")" + id + R"(","kind":"song"})") + "}}";
  }
  // Scripted only now, after the search has finished and just before the click, so that the
  // album's request receives this reply and not one of the search's own.
  reachWorld().apple->scriptNext(fakehttp::Response::json(R"({"data":[)" + data + R"(],"meta":{"total":5}})"));
  reach::clickRow(search, {albumsSection, 1});
  settled<OvSpotifyTrackListViewController>([](auto* l) { return !l->tracks().empty(); });
}

}  // namespace

// Registers ten scenarios for each of the two sizes. Nothing is built here: each entry keeps a
// function that runs later, when its stage is given.
void addStreamingReachScenarios(std::vector<Scenario>& list) {
  struct Size {
    const char* suffix;
    QSize size;
  };
  static const Size sizes[] = {{"1066", QSize(1066, 667)}, {"1920", QSize(1920, 1080)}};
  for (const Size& s : sizes) {
    const QSize size = s.size;
    // Yields names such as streaming-reach-songs-1066. The scenario gets a bare pointer, so the
    // text must outlive this function; the static container is shared by both sizes.
    auto name = [&s](const char* screen) {
      // A deque keeps the names where they are as it grows.
      static std::deque<std::string> names;
      names.push_back(std::string("streaming-reach-") + screen + "-" + s.suffix);
      return names.back().c_str();
    };
    auto add = [&](const char* screen, const char* description, void (*build)(Stage&, QSize)) {
      // The size and the builder are captured by value because the scenario runs after this loop
      // and its locals are gone.
      list.push_back({name(screen), description, [size, build](Stage& st) { build(st, size); }});
    };
    add("search", "Home, Spotify, Search: the field takes the keys as the screen opens", searchOpened);
    add("search-counts", "A Spotify search: each category with its grouped count", searchCounts);
    add("songs", "The search's Songs row: the songs with the library's times", songResults);
    add("artists", "The search's Artists row: a grid across the width", artistGrid);
    add("artist-albums", "An artist's tile: the albums, title and artist captions", artistAlbums);
    add("album", "An album's tile: the header counts and times its songs, numbered rows", album);
    add("playlists", "The search's Playlists row: a grid across the width", playlistGrid);
    add("playlist", "A playlist's tile: its tracks under its header", playlist);
    add("apple-search", "Home, Apple Music, Search: three hits per category", appleSearch);
    add("apple-album-greyed", "An Apple Music album whose unplayable track stays greyed in its place", appleAlbumGreyed);
  }
}

}  // namespace shots
