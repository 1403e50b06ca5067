// streaming-window: the streaming screens in the program's real window against the fake
// streaming service and the fake music app on a private session bus. A fresh home; the home
// screen's service button signs in through the desktop browser (a stand-in xdg-open that loads
// the authorisation page and follows its redirect, as a browser does); the button then opens
// the service's categories. The saved songs (2,000, a page at a time) scroll by the wheel until
// later pages have come; a search, typed after a click in its field (the screen opens without
// focus there; Ctrl+F gives it later), lists its categories with their counts; an artist opens its
// albums, an album its tracks; a playlist of 230 entries scrolls to its end; one of its songs
// is clicked and the music app is told to play it; the sign-out screen signs out after its
// confirmation. At each step the rows shown are read against what the fake serves, and each
// step's screen is saved with --out.
//   streaming-window [--out DIR]   (under xvfb-run and dbus-run-session; CTest runs it)
// Exit status 0 when every step holds, 77 without XTest, a session bus or curl.
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/streaming/FakeMprisApp.h"
#include "fakes/streaming/FakeSpotify.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvMusicListViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/PlayerPanel.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/SpotifyLogOutViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/browse/OvSpotifyAlbumListViewController.h"
#include "streaming/ui/browse/StreamingTrackListScreen.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "streaming/ui/search/OvSpotifySearchViewController.h"
#include "streaming/ui/search/StreamingSearchResultList.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/NavStack.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/table/GridView.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "streaming-window";
constexpr int kSkip = 77;
constexpr int64_t kSource = 5;
constexpr const char* kTerm = "harbour";  // letters only: what the test keyboard map types
constexpr int kSavedTotal = 2000;
constexpr int kPlaylistSize = 230;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The fake's rules: every 7th track cannot play (the lists leave it out), every 10th playlist
// entry has no track.
bool playable(int i) { return (i + 1) % 7 != 0; }
std::vector<std::string> savedTitles() {
  std::vector<std::string> titles;
  for (int i = 0; i < kSavedTotal; ++i)
    if (playable(i)) titles.push_back("Saved " + std::to_string(i));
  return titles;
}
std::vector<int> playlistEntries() {
  std::vector<int> entries;
  for (int i = 0; i < kPlaylistSize; ++i)
    if ((i + 1) % 10 != 0 && playable(i)) entries.push_back(i);
  return entries;
}

template <class Screen>
Screen* shownScreen(MainWindow& window, const std::function<bool(Screen*)>& ready = {}) {
  Screen* screen = nullptr;
  waitFor([&] {
    screen = windowcheck::visible<Screen>(window);
    return screen && (!ready || ready(screen));
  });
  return screen && (!ready || ready(screen)) ? screen : nullptr;
}

// A click goes where the widget is seen, once it stays put and nothing lies over it. The
// widget is looked up again at every look: a list reloading may make its cells anew.
bool clickWidget(windowcheck::Hands& hands, const std::function<QWidget*()>& find) {
  return windowcheck::clickWhenSteady(hands, find);
}
bool clickWidget(windowcheck::Hands& hands, QWidget* widget) {
  QPointer<QWidget> guard(widget);
  return clickWidget(hands, [&]() -> QWidget* { return guard.data(); });
}

QString rowLabel(shell::OvTableViewController* list, int row) {
  return list->cellData({0, row}).value<SpotifySongListCell>().trackLabel;
}

// Every row the list's viewport shows, read against `expected` by its place in the list.
std::string checkRowsShown(shell::OvTableViewController* list, const std::function<std::string(int)>& expected) {
  QAbstractItemView* view = list->tableView()->view();
  windowcheck::settle();
  int read = 0;
  for (int y = 1; y < view->viewport()->height(); y += 10) {
    const QModelIndex index = view->indexAt(QPoint(view->viewport()->width() / 2, y));
    if (!index.isValid()) continue;
    const ui::IndexPath path = ui::TableModel::pathOf(index);
    // Song rows only: an album's header row is read on its own.
    if (path.section != 0 || list->cellKind(path) != QLatin1String(streamingui::kSongListCellKind)) continue;
    ++read;
    const QString shown = rowLabel(list, path.row);
    if (shown.toStdString() != expected(path.row))
      return "row " + std::to_string(path.row) + " shows \"" + shown.toStdString() + "\", the service sent \"" +
             expected(path.row) + "\"";
  }
  return read ? "" : "no row in view";
}

// The wheel over the list, a notch at a time, until `done` (or the bound).
// The wheel turns on until `done` holds: on a busy machine a page can come after the list was
// already scrolled to the end of the rows it had, and only a further turn reaches the new end.
bool wheelUntil(windowcheck::Hands& hands, QWidget* viewport, const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    hands.moveTo(viewport->mapToGlobal(viewport->rect().center()));
    hands.button(true, 5);
    hands.button(false, 5);
    windowcheck::settle();
  }
  return true;
}

// Escape goes back one screen; true once `arrived` holds.
bool goBack(windowcheck::Hands& hands, const std::function<bool()>& arrived) {
  for (int i = 0; i < 3 && !arrived(); ++i) {
    hands.key(XK_Escape);
    if (waitFor(arrived, std::chrono::seconds(10))) return true;
  }
  return arrived();
}

bool clickTile(windowcheck::Hands& hands, streamingui::StreamingListScreen* screen, int tile) {
  ui::GridView* grid = screen->collectionView();
  if (!grid || !grid->isVisible() || !grid->model()) return false;
  const QModelIndex index = grid->model()->index(tile, 0);
  grid->scrollTo(index);
  windowcheck::settle();
  const QRect rect = grid->visualRect(index);
  if (!rect.isValid()) return false;
  hands.click(grid->viewport(), rect.center());
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  if (!windowcheck::onPath("curl")) {
    std::fprintf(stderr, "%s: SKIPPED: no curl to stand in for the browser of the sign-in\n", kWho);
    return kSkip;
  }
  const std::string busName = "org.mpris.MediaPlayer2.orvalocheck" + std::to_string(::getpid());
  auto app = fakes::FakeMprisApp::start(busName);
  if (!app) {
    std::fprintf(stderr, "%s: SKIPPED: no session bus for the fake music app (run under dbus-run-session)\n", kWho);
    return kSkip;
  }
  FakeSpotify::Options options;
  options.libraryTotal = kSavedTotal;
  options.playlistSize = kPlaylistSize;
  FakeSpotify spotify(options);
  if (!windowcheck::installSignInBrowser(std::filesystem::path(home.root()) / "bin")) return fail("cannot install the browser stand-in");
  ::setenv("ORVALO_SPOTIFY_ACCOUNTS_BASE_URL", spotify.accountsBase().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_CLIENT_ID", spotify.clientId().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_API_BASE_URL", spotify.baseUrl().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_DESKTOP_BUS_NAME", busName.c_str(), 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  streamingui::registerStreamingScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  // Sign-in from the home screen's service button, through the browser.
  std::function<QWidget*()> spotifyButton = [&]() -> QWidget* {
    auto* card = windowcheck::visible<screens::AppleMusicTableViewCell>(*window);
    return card ? card->spotifyView() : nullptr;
  };
  if (!waitFor([&] { return spotifyButton() != nullptr; })) return fail("the home screen shows no streaming card");
  windowcheck::screenshot(out, "1-home");
  if (!clickWidget(hands, spotifyButton)) return fail("the service button could not be clicked");
  auto account = OvSpotifyRemoteManager::sharedManager();
  if (!waitFor([&] { return account->isLoggedIn(); })) return fail("the sign-in through the browser did not sign in");
  if (spotify.tokenGrants("authorization_code") != 1) return fail("the sign-in did not exchange one code");
  // A sign-in started from the window says it is done; its dialog is answered before going on.
  {
    const QString complete = ui::Strings::ids("IDS_LOGIN_COMPLETE");
    const auto doneDialog = [&]() -> OKCancelDialogView* {
      return windowcheck::shown<OKCancelDialogView>([&](OKCancelDialogView* d) {
        return !d->isDisimised() && !qobject_cast<LogOutDialogView*>(d) && d->oTitleLbl()->text() == complete;
      });
    };
    if (!waitFor([&] { return doneDialog() != nullptr; })) return fail("no dialog said the sign-in was done");
    QPointer<OKCancelDialogView> dialog(doneDialog());
    if (!clickWidget(hands, [&]() -> QWidget* { return dialog ? dialog->oOnlyBtn() : nullptr; }) ||
        !waitFor([&] { return !dialog || !dialog->isVisible(); }))
      return fail("the sign-in's completion dialog could not be closed");
  }

  // The button now opens the service's categories.
  if (!clickWidget(hands, spotifyButton)) return fail("the service button could not be clicked again");
  auto* categories = shownScreen<streamingui::OvStreamingDetailViewController>(
      *window, [](auto* c) { return c->deviceType() == kSource; });
  if (!categories) return fail("the service button did not open the categories");
  if (categories->oSelectedServiceArray() != streamingui::OvStreamingDetailViewController::defaultCategories(kSource))
    return fail("the categories are not the service's default ones");
  windowcheck::screenshot(out, "2-categories");
  auto openCategory = [&](int64_t feature) {
    const auto& rows = categories->oSelectedServiceArray();
    const auto at = std::find(rows.begin(), rows.end(), feature);
    return at != rows.end() && windowcheck::clickRow(hands, categories, {0, int(at - rows.begin())});
  };

  // Saved songs: the first page, then later pages as the wheel scrolls.
  if (!openCategory(FeatureTypeMusicList)) return fail("the songs category could not be clicked");
  auto* songs = shownScreen<screens::OvMusicListViewController>(
      *window, [](auto* l) { return l->deviceType() == kSource && !l->streamingSongs().empty(); });
  if (!songs) return fail("the saved songs did not show");
  const auto saved = savedTitles();
  auto savedAt = [&](int row) { return size_t(row) < saved.size() ? saved[size_t(row)] : std::string("(nothing)"); };
  if (songs->streamingPaging()->received() != 50) return fail("the first page is not 50 songs");
  if (auto wrong = checkRowsShown(songs, savedAt); !wrong.empty()) return fail("saved songs, first page: " + wrong);
  windowcheck::screenshot(out, "3-saved-songs");
  QWidget* songsViewport = songs->tableView()->view()->viewport();
  if (!wheelUntil(hands, songsViewport, [&] { return songs->streamingPaging()->received() >= 200; }))
    return fail("scrolling did not bring later pages of the saved songs (" +
                std::to_string(songs->streamingPaging()->received()) + " received)");
  if (auto wrong = checkRowsShown(songs, savedAt); !wrong.empty()) return fail("saved songs, later pages: " + wrong);
  for (size_t i = 0; i < songs->streamingSongs().size(); ++i)
    if (songs->streamingSongs()[i]->title().value_or("") != savedAt(int(i)))
      return fail("saved song " + std::to_string(i) + " is not the service's");
  {
    std::set<std::string> offsets;
    size_t asked = 0;
    for (const auto& request : spotify.requests())
      if (request.path == "/v1/me/tracks") {
        ++asked;
        offsets.insert(request.queryItems()["offset"]);
      }
    if (offsets.size() != asked) return fail("a page of the saved songs was asked for twice");
  }
  windowcheck::screenshot(out, "4-saved-songs-later");

  // Search: one row per category with the service's count.
  if (!goBack(hands, [&] { return windowcheck::visible<streamingui::OvStreamingDetailViewController>(*window) == categories; }))
    return fail("Escape did not go back to the categories");
  if (!openCategory(FeatureTypeSearch)) return fail("the search category could not be clicked");
  auto* search = shownScreen<OvSpotifySearchViewController>(*window);
  if (!search) return fail("the search screen did not show");
  // The field waits for a click, as the bar waits for a tap: opening the screen gives it no focus.
  windowcheck::settle();
  if (search->searchBar()->hasFocus()) return fail("the search field took the focus when its screen opened");
  windowcheck::screenshot(out, "5a-search-opened");
  hands.click(search->searchBar());
  if (!waitFor([&] { return search->searchBar()->hasFocus(); })) return fail("a click in the search field gave it no focus");
  if (!hands.type(kTerm) || !waitFor([&] { return search->searchBar()->text() == QString::fromLatin1(kTerm); }))
    return fail("the search field could not be typed into");
  hands.key(XK_Return);
  if (!waitFor([&] { return search->numberOfRows(0) == 4; })) return fail("the search did not list four categories");
  if (search->searchBar()->hasFocus()) return fail("the search field kept the focus after its search");
  std::map<QString, int> searchRows;
  for (int row = 0; row < 4; ++row) searchRows[search->cellData({0, row}).value<SpotifySearchCellTableViewCell>().title] = row;
  // The service counts a thousand of each: the label directly followed by the count in parentheses.
  if (options.searchTotal != 1000) return fail("the fake no longer counts a thousand hits");
  const bool english = ui::Strings::ids("IDS_TABTITLE_MUSICLIST") == QStringLiteral("Songs");
  auto countRow = [](const char* key) { return ui::Strings::ids(key) + QStringLiteral("(1000)"); };
  if (english && !searchRows.count(QStringLiteral("Songs(1000)")))
    return fail("the songs row does not read \"Songs(1000)\"");
  const QString artistsRow = countRow("IDS_TABTITLE_ARTIST");
  const QString playlistsRow = countRow("IDS_TABTITLE_PLAYLIST");
  for (const QString& expected : {playlistsRow, countRow("IDS_TABTITLE_ALBUM"), artistsRow, countRow("IDS_TABTITLE_MUSICLIST")})
    if (!searchRows.count(expected)) return fail("the search shows no row \"" + expected.toStdString() + "\"");
  windowcheck::screenshot(out, "5-search");

  // An artist: its albums, one tile per title; an album: its tracks.
  if (!windowcheck::clickRow(hands, search, {0, searchRows[artistsRow]})) return fail("the artists row could not be clicked");
  auto* artists = shownScreen<streamingui::StreamingSearchResultList>(
      *window, [](auto* l) { return l->kind() == streamingui::SearchResultKind::Artists && !l->records().empty(); });
  if (!artists) return fail("the artist results did not show");
  for (size_t i = 0; i < artists->records().size(); ++i)
    if (artists->records()[i].playListName != std::string(kTerm) + " " + std::to_string(i))
      return fail("artist result " + std::to_string(i) + " is not the service's");
  if (!clickTile(hands, artists, 0)) return fail("the first artist's tile could not be clicked");
  auto* albums = shownScreen<OvSpotifyAlbumListViewController>(*window, [](auto* l) {
    return l->artistAlbumListMutableArray().size() >= 5 && l->tileModel()->rowCount() >= 5;
  });
  if (!albums) return fail("the artist's albums did not show");
  for (size_t i = 0; i < albums->artistAlbumListMutableArray().size(); ++i) {
    if (albums->artistAlbumListMutableArray()[i].playListName != "Release " + std::to_string(i))
      return fail("the artist's album " + std::to_string(i) + " is not the service's (a title twice?)");
    if (albums->tileModel()->item(int(i)) &&
        !albums->tileModel()->item(int(i))->text().contains(QStringLiteral("Release %1").arg(i)))
      return fail("the artist's tile " + std::to_string(i) + " does not show its title");
  }
  windowcheck::screenshot(out, "6-artist");
  // The tiles' row reaches across the grid: less than one cell stays empty at its end.
  {
    ui::GridView* grid = albums->collectionView();
    windowcheck::settle();
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    int right = first.right();
    for (int i = 1; i < grid->model()->rowCount(); ++i)
      if (const QRect tile = grid->visualRect(grid->model()->index(i, 0)); tile.top() == first.top()) right = std::max(right, tile.right());
    if (grid->viewport()->width() - right > grid->gridSize().width())
      return fail("the albums' grid leaves " + std::to_string(grid->viewport()->width() - right) + " px empty at the right");
  }
  if (!clickTile(hands, albums, 0)) return fail("the first album's tile could not be clicked");
  auto* album = shownScreen<OvSpotifyTrackListViewController>(*window, [](auto* l) { return l->tracks().size() == 11; });
  if (!album) return fail("the album did not show its eleven playable tracks");
  std::vector<std::string> albumTracks;
  for (int i = 0; i < 12; ++i)
    if (playable(i)) albumTracks.push_back("Song " + std::to_string(i));
  // The header row first, then the tracks.
  const std::string albumId = albums->artistAlbumListMutableArray().front().playListID;
  if (album->cellData({0, 0}).value<SpotifyAlbumCell>().albumTitle.toStdString() != "Album " + albumId)
    return fail("the album's header does not name the album " + albumId);
  if (auto wrong = checkRowsShown(album, [&](int row) { return row >= 1 && size_t(row) <= albumTracks.size() ? albumTracks[size_t(row) - 1] : ""; });
      !wrong.empty())
    return fail("album tracks: " + wrong);
  // The track that cannot play is left out and the numbers run on without a gap; the header
  // counts the songs and sums their times in the rows' duration text (11 x 03:05).
  for (int row = 1; row <= int(albumTracks.size()); ++row) {
    const auto cell = album->cellData({0, row}).value<SpotifySongListCell>();
    if (cell.trackNumber != QString::number(row) || cell.durationLabel != QStringLiteral("03:05"))
      return fail("album row " + std::to_string(row) + " reads number \"" + cell.trackNumber.toStdString() + "\", duration \"" +
                  cell.durationLabel.toStdString() + "\"");
  }
  if (const QString info = album->cellData({0, 0}).value<SpotifyAlbumCell>().albumInfoLabel;
      info != QStringLiteral("11") + ui::Strings::ids(ui::Strings::pluralKey("IDS_ALBUM_MUSIC_TITLE", {11}).c_str()) +
                  QStringLiteral("/33:55"))
    return fail("the album's header reads \"" + info.toStdString() + "\"");
  windowcheck::screenshot(out, "7-album");

  // A playlist of 230 entries, scrolled to its end.
  if (!goBack(hands, [&] { return windowcheck::visible<OvSpotifySearchViewController>(*window) == search; }))
    return fail("Escape did not go back to the search");
  // Ctrl+F puts the keys into the search field.
  windowcheck::settle();
  if (search->searchBar()->hasFocus()) return fail("the search field has the focus back before Ctrl+F");
  hands.chord(XK_f, true);
  if (!waitFor([&] { return search->searchBar()->hasFocus(); })) return fail("Ctrl+F gave the search field no focus");
  if (!windowcheck::clickRow(hands, search, {0, searchRows[playlistsRow]})) return fail("the playlists row could not be clicked");
  auto* playlists = shownScreen<streamingui::StreamingSearchResultList>(
      *window, [](auto* l) { return l->kind() == streamingui::SearchResultKind::Playlists && !l->records().empty(); });
  if (!playlists) return fail("the playlist results did not show");
  const SpotifyPlayListModel chosen = playlists->records().front();
  if (chosen.playListName != std::string(kTerm) + " 0") return fail("the first playlist is not the service's");
  if (!clickTile(hands, playlists, 0)) return fail("the first playlist's tile could not be clicked");
  auto* playlist = shownScreen<OvSpotifyPlayListSongListViewController>(*window, [](auto* l) { return !l->tracks().empty(); });
  if (!playlist) return fail("the playlist did not show its tracks");
  const auto entries = playlistEntries();
  auto entryAt = [&](int row) { return size_t(row) < entries.size() ? "Entry " + std::to_string(entries[size_t(row)]) : std::string(); };
  if (auto wrong = checkRowsShown(playlist, entryAt); !wrong.empty()) return fail("playlist, first page: " + wrong);
  QAbstractItemView* playlistView = playlist->tableView()->view();
  if (!wheelUntil(hands, playlistView->viewport(), [&] {
        const QScrollBar* bar = playlistView->verticalScrollBar();
        return playlist->received() == uint64_t(kPlaylistSize) && !playlist->isRequestInFlight() && bar->value() == bar->maximum();
      }))
    return fail("scrolling did not reach the playlist's end (" + std::to_string(playlist->received()) + " received)");
  if (playlist->tracks().size() != entries.size()) return fail("the playlist lists " + std::to_string(playlist->tracks().size()) + " tracks");
  if (auto wrong = checkRowsShown(playlist, entryAt); !wrong.empty()) return fail("playlist, its end: " + wrong);
  {
    const QModelIndex last = playlistView->indexAt(QPoint(playlistView->viewport()->width() / 2, playlistView->viewport()->height() - 5));
    const QModelIndex lastRow = playlist->tableView()->model()->indexFor({0, int(entries.size()) - 1});
    if (!playlistView->viewport()->rect().intersects(playlistView->visualRect(lastRow)))
      return fail("the playlist's last entry is not in view at its end");
    (void)last;
  }
  windowcheck::screenshot(out, "8-playlist-end");

  // One song of it played by the music app.
  const std::string context = "spotify:playlist:" + chosen.playListID;
  // The app's tracks are the service's ("pl0-2"), found by their addresses.
  auto appTrackId = [&](int entry) { return chosen.playListID + "-" + std::to_string(entry); };
  std::vector<fakes::FakeMprisApp::Track> queue;
  for (int entry : entries)
    queue.push_back({appTrackId(entry), "Entry " + std::to_string(entry), 185000, "Artist of Entry " + std::to_string(entry),
                     "Album of Entry " + std::to_string(entry)});
  app->addContext(context, queue);
  constexpr int kPlayedRow = 2;
  if (!windowcheck::clickRow(hands, playlist, {0, kPlayedRow})) return fail("the song's row could not be clicked");
  // The event loop runs meanwhile: the click and the app's connection go through the main queue.
  auto heard = [&](const std::string& call) {
    const auto calls = app->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  };
  if (!waitFor([&] { return heard("OpenUri " + context); })) {
    std::string calls;
    for (const auto& call : app->calls()) calls += " [" + call + "]";
    return fail("the music app was not asked to open the playlist; it heard:" + calls);
  }
  const std::string playedId = appTrackId(entries[kPlayedRow]);
  if (!waitFor([&] { return app->currentTrackId() == playedId && app->playbackStatus() == "Playing"; }))
  {
    std::string calls;
    for (const auto& call : app->calls()) calls += " [" + call + "]";
    return fail("the music app does not play the clicked song (it is at " + app->currentTrackId() + ", " +
                app->playbackStatus() + "); it heard:" + calls);
  }
  windowcheck::screenshot(out, "9-playing");
  // The played list opened now playing over it: closed, back to the list beside the panel.
  if (std::string wrong = windowcheck::closeNowPlaying(hands, *window); !wrong.empty()) return fail(wrong);

  // Sign-out: the service's sign-out screen as the library settings open it, its area clicked
  // and the confirmation answered.
  ui::NavStack* stack = playlist->navStack();
  if (!stack) return fail("the playlist is in no navigation stack");
  auto* container = new shell::ListContainerViewController(ViewTypeSpotifySignin);
  container->setDeviceType(kSource);
  container->setHeaderTitle(ui::Strings::ids("IDS_SPOTIFY"));
  stack->push(container, true);
  auto* signOut = shownScreen<streamingui::SpotifyLogOutViewController>(*window);
  if (!signOut || !clickWidget(hands, signOut->logoutView())) return fail("the sign-out screen's area could not be clicked");
  if (!windowcheck::clickDialogButton<LogOutDialogView>(hands, "oDeleteBtn")) return fail("the sign-out could not be confirmed");
  if (!waitFor([&] { return !account->isLoggedIn(); })) return fail("the session stayed after the sign-out");
  // The player panel no longer names the signed-out service's song.
  {
    auto* panel = windowcheck::visible<shell::PlayerPanel>(*window);
    auto* title = panel ? panel->findChild<TickerLabel*>(QStringLiteral("oSongTitleLbl")) : nullptr;
    if (!title) return fail("no player panel beside the list");
    if (!waitFor([&] { return title->text().isEmpty(); }))
      return fail("the player panel still shows \"" + title->text().toStdString() + "\" after the sign-out");
  }
  windowcheck::screenshot(out, "10-signed-out");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  program.quit();
  return 0;
}
