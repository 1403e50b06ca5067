// keyboard-window: the window driven as desktop programs are, in a real window with real key and
// pointer events (XTest). A fresh home whose imported library holds one album of four short
// songs starts the program as main() does.
//   keys:  the keyboard alone: the welcome dialog closed by Escape and by Return; Alt+2, the
//          arrows and Enter open the albums and the album, Enter plays a song (now playing opens),
//          Space pauses and plays again, Escape goes back; Ctrl+F focuses the search field,
//          the typed text finds the song, Escape ends the search; the playlists opened, the
//          create row's name dialog typed into at once and saved with Return, the song chooser
//          left with Escape; Ctrl+Q closes the window. The player's state and the library's
//          database (SQL) are read after each step.
//   backs: the mouse alone: the album opened and left by its back button, a song clicked, and
//          every screen now playing's settings menu opens (the playback settings, the
//          equaliser and surround switches below them, quick play's settings, the equaliser,
//          the surround) left by its own back or close control, back to now playing.
//   keyboard-window keys|backs [--out DIR]   (under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <sqlite3.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Before Xlib's macros.
#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/StartupDialogs.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/search/SearchResultView.h"
#include "settings/ui/playback/OvSettingPlaybackViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/list/SearchCell.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

#include <X11/keysym.h>

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "keyboardcapture";
constexpr const char* kWho = "keyboard-window";
constexpr const char* kAlbum = "Four Woods";
constexpr const char* kPlaylistName = "Night Keys";

struct Song {
  const char* title;
  double hz;
};
// Long enough to be still playing through every step that follows the first one.
constexpr uint32_t kFrames = kRateHz * 120;
constexpr Song kSongs[] = {{"Amber Tone", 330.0}, {"Birch Tone", 495.0}, {"Cedar Tone", 660.0}, {"Dune Tone", 880.0}};

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;

int64_t queryInt(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

// The content screen on top of the shown tab's stack.
shell::OvTableViewController* topOfTab(MainWindow& window) {
  shell::TabContentsNavigationController* stack = window.tabs()->currentStack();
  auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
  return container ? dynamic_cast<shell::OvTableViewController*>(container->contentVC()) : nullptr;
}

ui::IndexPath currentPath(shell::OvTableViewController& list) {
  return ui::TableModel::pathOf(list.tableView()->view()->currentIndex());
}

// Down pressed until the list's current row is `target` (the list must hold the focus).
bool arrowTo(Hands& hands, shell::OvTableViewController& list, ui::IndexPath target) {
  if (!waitFor([&] { return list.tableView()->view()->hasFocus(); })) {
    std::fprintf(stderr, "%s: the list has no focus (focus on %s)\n", kWho,
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    return false;
  }
  for (int press = 0; press < 40; ++press) {
    const ui::IndexPath before = currentPath(list);
    if (before == target) return true;
    hands.key(XK_Down);
    // One row a key: the next press only once this one has moved the row.
    if (!waitFor([&] { return currentPath(list) != before; }, std::chrono::seconds(10))) break;
    ui::settle();
  }
  if (currentPath(list) == target) return true;
  QWidget* focus = QApplication::focusWidget();
  std::fprintf(stderr, "%s: the current row is %d/%d, not %d/%d (focus on %s)\n", kWho, currentPath(list).section,
               currentPath(list).row, target.section, target.row, focus ? focus->metaObject()->className() : "nothing");
  return false;
}

std::optional<ui::IndexPath> rowOf(shell::OvTableViewController& list, const std::function<bool(ui::IndexPath)>& matches) {
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row)
      if (matches({section, row})) return ui::IndexPath{section, row};
  return std::nullopt;
}

std::optional<ui::IndexPath> titledRow(shell::OvTableViewController& list, const std::string& title) {
  return rowOf(list, [&](ui::IndexPath path) {
    if (list.optionSection().isOptionRow(path)) return false;
    const auto item = list.mediaItemAtIndexPath(path);
    return item && (item->title() == title || item->albumTitle() == title);
  });
}

// Alt+2, waited for until the window has acted on it: the X server passes the keys on to the
// program's own connection later, and a list reloaded by a late Alt+2 loses the row the arrows
// had reached.
bool altTwo(Hands& hands, MainWindow& window) {
  auto* shortcut = window.findChild<QShortcut*>(QStringLiteral("oTabKey1"));
  if (!shortcut) return false;
  int activated = 0;
  const QMetaObject::Connection counting = QObject::connect(shortcut, &QShortcut::activated, [&] { ++activated; });
  const bool done = hands.chord(XK_2, false, true) && waitFor([&] { return activated > 0; });
  QObject::disconnect(counting);
  ui::settle();
  return done;
}

// The library tab's category list of the imported library, by Alt+2. The tab opens on the Music
// folder at every launch, so the imported library's source button is the one click of the session.
screens::OvLibraryViewController* libraryByKeys(Hands& hands, MainWindow& window) {
  screens::OvLibraryViewController* categories = nullptr;
  const auto imported = [&] {
    categories = dynamic_cast<screens::OvLibraryViewController*>(topOfTab(window));
    return categories && categories->isVisible() && categories->deviceType() == DeviceTypeDocument &&
           !categories->oServiceFeaturesArray().empty();
  };
  if (!altTwo(hands, window)) return nullptr;
  if (waitFor([&] { return (categories = dynamic_cast<screens::OvLibraryViewController*>(topOfTab(window))) &&
                           categories->isVisible(); }) &&
      categories->deviceType() != DeviceTypeDocument) {
    if (!windowcheck::openLibrary(hands, window, DeviceTypeDocument, kWho)) return nullptr;
    if (!altTwo(hands, window)) return nullptr;
    // The click left the focus on the source button; the keys go on from the list.
    if (waitFor(imported)) categories->tableView()->view()->setFocus(Qt::TabFocusReason);
  }
  waitFor(imported);
  return categories;
}

// A category row reached by the arrows and opened by Enter; the list it opened.
shell::OvTableViewController* categoryByKeys(Hands& hands, MainWindow& window, screens::OvLibraryViewController& categories,
                                             int64_t feature) {
  const auto& rows = categories.oServiceFeaturesArray();
  const auto at = std::find(rows.begin(), rows.end(), feature);
  if (at == rows.end() || !arrowTo(hands, categories, {0, int(at - rows.begin())})) return nullptr;
  hands.key(XK_Return);
  shell::OvTableViewController* list = nullptr;
  waitFor([&] {
    list = topOfTab(window);
    return list && list != &categories && list->isVisible() && list->numberOfSections() > 0;
  });
  return list;
}

std::string keyboardSession(Hands& hands, MainWindow& window, ui::PresentationHost& host, MusicPlayManager& player,
                            const windowcheck::FreshHome& home, const QString& out) {
  // The welcome: Escape closes it, Return starts from it.
  for (unsigned long key : {XK_Escape, XK_Return}) {
    int answered = 0;
    screens::StartUpDialogView::showWithHandler([&](DialogBaseView&, int64_t) { ++answered; });
    screens::StartUpDialogView* welcome = nullptr;
    if (!waitFor([&] { return (welcome = shown<screens::StartUpDialogView>()) && welcome->isEnabled(); }))
      return "the welcome dialog did not show";
    ui::settle();
    if (key == XK_Return) windowcheck::screenshot(out, "keys-1-welcome");
    QPointer<screens::StartUpDialogView> open(welcome);
    hands.key(key);
    if (!waitFor([&] { return !open || !open->isVisible(); }))
      return key == XK_Escape ? "Escape left the welcome dialog open" : "Return left the welcome dialog open";
    if (answered != 1) return "the welcome dialog closed without starting";
  }

  // An album opened and a song played by the arrows and Enter.
  auto* categories = libraryByKeys(hands, window);
  if (!categories) return "Alt+2 did not show the library's categories";
  auto* albums = categoryByKeys(hands, window, *categories, FeatureTypeAlbum);
  if (!albums || albums->viewType() != ViewTypeAlbumList) return "Enter on the albums row opened no album list";
  std::optional<ui::IndexPath> album;
  if (!waitFor([&] { return (album = titledRow(*albums, kAlbum)).has_value(); })) return "the album list does not show the album";
  if (!arrowTo(hands, *albums, *album)) return "the arrows did not reach the album";
  windowcheck::screenshot(out, "keys-2-album-focused");
  hands.key(XK_Return);
  shell::OvTableViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = topOfTab(window);
        return songs && songs != albums && songs->isVisible() && titledRow(*songs, kSongs[1].title);
      }))
    return "Enter on the album opened no list of its songs";
  const auto song = titledRow(*songs, kSongs[1].title);
  if (!arrowTo(hands, *songs, *song)) return "the arrows did not reach the song";
  hands.key(XK_Return);
  if (!waitFor([&] {
        return player.selectedMediaItem() && player.selectedMediaItem()->title() == kSongs[1].title && player.isPlaying();
      }))
    return "Enter on the song did not play it";
  ui::settle();
  windowcheck::screenshot(out, "keys-3-playing");
  hands.key(XK_space);
  if (!waitFor([&] { return !player.isPlaying(); })) return "Space did not pause";
  hands.key(XK_space);
  if (!waitFor([&] { return player.isPlaying(); })) return "Space did not play again";
  if (player.selectedMediaItem()->title() != kSongs[1].title) return "Space changed the song";
  std::printf("keys: album opened, song played, paused and played again\n");

  // Back to the album's songs (now playing first, when it opened).
  if (visible<MusicViewController>(window)) {
    hands.key(XK_Escape);
    if (!waitFor([&] { return !visible<MusicViewController>(window); })) return "Escape did not leave now playing";
  }
  if (!waitFor([&] { return topOfTab(window) == songs && songs->isVisible(); })) return "the album's songs are not in front";

  // Search: Ctrl+F, the text typed, Escape ends it.
  hands.chord(XK_f, true);
  QLineEdit* field = nullptr;
  if (!waitFor([&] {
        field = songs->searchCell() ? songs->searchCell()->field() : nullptr;
        return field && field->hasFocus();
      }))
    return "Ctrl+F focused no search field";
  if (!hands.type("Birch")) return "the keyboard map cannot type the search";
  screens::SearchResultView* results = nullptr;
  if (!waitFor([&] {
        results = shown<screens::SearchResultView>();
        if (!results) return false;
        const auto found = results->results().allSongs();
        return found.size() == 1 && found[0] && found[0]->title() == kSongs[1].title;
      }))
    return "the typed search did not find the one song";
  ui::settle();
  windowcheck::screenshot(out, "keys-4-search");
  hands.key(XK_Escape);
  // The list may make its search cell anew when the search ends: the field is looked up again.
  if (!waitFor([&] {
        QLineEdit* now = songs->searchCell() ? songs->searchCell()->field() : nullptr;
        return !shown<screens::SearchResultView>() && (!now || (now->text().isEmpty() && !now->hasFocus()));
      }))
    return "Escape did not end the search";
  if (topOfTab(window) != songs) return "Escape in the search field also went back";
  std::printf("keys: searched and the search ended\n");

  // Back to the categories, then a playlist made from the create row.
  for (int back = 0; back < 2; ++back) hands.key(XK_Escape);
  if (!waitFor([&] { return topOfTab(window) == categories && categories->isVisible(); }))
    return "Escape twice did not go back to the categories";
  auto* playlists = dynamic_cast<screens::OvPlaylistListViewController*>(
      categoryByKeys(hands, window, *categories, FeatureTypePlaylist));
  if (!playlists) return "Enter on the playlists row opened no playlist list";
  std::optional<ui::IndexPath> create;
  waitFor([&] { return (create = rowOf(*playlists, [&](ui::IndexPath path) { return playlists->isCreateRow(path); })).has_value(); });
  if (!create || !arrowTo(hands, *playlists, *create)) return "the arrows did not reach the create row";
  hands.key(XK_Return);
  CreatePlaylistDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = shown<CreatePlaylistDialogView>()) && dialog->isEnabled(); }))
    return "Enter on the create row opened no name dialog";
  if (!waitFor([&] { return dialog->oTextField()->hasFocus(); })) return "the name field is not focused";
  if (!hands.type(kPlaylistName)) return "the keyboard map cannot type the name";
  if (!waitFor([&] { return dialog->oTextField()->text() == QString::fromLatin1(kPlaylistName); }))
    return "the typed name did not reach the field";
  QPointer<CreatePlaylistDialogView> open(dialog);
  hands.key(XK_Return);
  if (!waitFor([&] { return !open || !open->isVisible(); })) return "Return left the name dialog open";
  const std::filesystem::path database = home.documents() / DatabaseManager::kUserDatabaseName;
  const std::string count = std::string("SELECT count(*) FROM tblPlaylist WHERE name = '") + kPlaylistName + "'";
  if (!waitFor([&] { return queryInt(database, count) == 1; })) return "the library holds no playlist of the typed name";
  // The song chooser that follows a new playlist, left with Escape.
  if (!waitFor([&] { return !host.presented().empty(); })) return "no song chooser followed the new playlist";
  ui::settle();
  hands.key(XK_Escape);
  if (!waitFor([&] { return host.presented().empty(); })) return "Escape did not close the song chooser";
  if (queryInt(database, count) != 1) return "closing the chooser lost the playlist";
  std::printf("keys: playlist \"%s\" made\n", kPlaylistName);

  // Escape goes back to the categories; Ctrl+Q ends the program's window.
  hands.key(XK_Escape);
  if (!waitFor([&] { return topOfTab(window) == categories; })) return "Escape did not go back from the playlists";
  if (!player.isPlaying()) return "the song stopped on the way";
  hands.chord(XK_q, true);
  if (!waitFor([&] { return !window.isVisible(); })) return "Ctrl+Q left the window open";
  return {};
}

// The back (or close) control of the screen in front, as the user sees it: the shown
// navigation bar's back button, else its left button.
QAbstractButton* backControl(ui::NavStack& stack) {
  if (!stack.bar() || !stack.bar()->isVisible()) return nullptr;
  for (auto* button : stack.bar()->findChildren<QToolButton*>())
    if (button->isVisible() && button->isEnabled() && button->objectName() == QLatin1String("oBackBtn")) return button;
  // A screen presented at its own root: its Close (or Cancel) leads back.
  const QString closes[] = {windowcheck::plain(ui::Strings::ids("IDS_LBL_CLOSE")),
                            windowcheck::plain(ui::Strings::ids("IDS_BTN_CANCEL"))};
  for (auto* button : stack.bar()->findChildren<QToolButton*>())
    if (button->isVisible() && button->isEnabled() &&
        (std::find(std::begin(closes), std::end(closes), windowcheck::plain(button->text())) != std::end(closes) ||
         button->objectName() == QLatin1String("btn_close_portrait")))
      return button;
  return nullptr;
}

// The stack whose top is `screen`.
ui::NavStack* stackOf(QWidget* screen) {
  for (QObject* p = screen ? screen->parent() : nullptr; p; p = p->parent())
    if (auto* stack = qobject_cast<ui::NavStack*>(p); stack && stack->topScreen() && stack->topScreen()->isAncestorOf(screen))
      return stack;
  return nullptr;
}

// `screen`'s back control clicked; true once `screen` is gone and `then` holds.
std::string leaveByBack(Hands& hands, QWidget* screen, const char* what, const QString& out, const std::function<bool()>& then) {
  QPointer<QWidget> guard(screen);
  ui::settle();
  ui::NavStack* stack = nullptr;
  QAbstractButton* back = nullptr;
  if (!waitFor([&] {
        stack = guard ? stackOf(guard) : nullptr;
        back = stack ? backControl(*stack) : nullptr;
        return back != nullptr;
      }))
    return std::string(what) + " shows no back control";
  windowcheck::screenshot(out, (std::string("backs-") + what).c_str());
  hands.click(back);
  if (!waitFor([&] { return (!guard || !guard->isVisible()) && then(); }))
    return std::string("the back control of ") + what + " did not leave it";
  ui::settle();
  std::printf("backs: %s left by its back control\n", what);
  return {};
}

// A list container of `viewType` in front.
shell::ListContainerViewController* shownContainer(int64_t viewType) {
  return shown<shell::ListContainerViewController>(
      [&](shell::ListContainerViewController* c) { return c->viewType() == viewType && c->contentVC() && c->contentVC()->isVisible(); });
}

std::string mouseSession(Hands& hands, MainWindow& window, ui::PresentationHost& host, MusicPlayManager& player,
                         const QString& out) {
  // The album pushed in the library tab and left by its back button.
  auto* albums = windowcheck::openCategory(
      hands, window, DeviceTypeDocument, FeatureTypeAlbum,
      [](shell::OvTableViewController* l) { return l->viewType() == ViewTypeAlbumList && titledRow(*l, kAlbum); }, kWho);
  if (!albums) return "the album list did not open";
  if (!windowcheck::clickRow(hands, albums, *titledRow(*albums, kAlbum))) return "the album could not be clicked";
  shell::OvTableViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = topOfTab(window);
        return songs && songs != albums && songs->isVisible() && titledRow(*songs, kSongs[0].title);
      }))
    return "the album opened no list of its songs";
  if (auto wrong = leaveByBack(hands, songs, "album", out, [&] { return topOfTab(window) == albums && albums->isVisible(); });
      !wrong.empty())
    return wrong;

  // A song clicked: now playing opens (in the wide layout beside the lists too).
  if (!windowcheck::clickRow(hands, albums, *titledRow(*albums, kAlbum))) return "the album could not be clicked again";
  if (!waitFor([&] {
        songs = topOfTab(window);
        return songs && songs != albums && songs->isVisible() && titledRow(*songs, kSongs[0].title);
      }))
    return "the album opened no list of its songs again";
  if (!windowcheck::clickRow(hands, songs, *titledRow(*songs, kSongs[0].title))) return "the song could not be clicked";
  if (!waitFor([&] { return player.selectedMediaItem() && player.selectedMediaItem()->title() == kSongs[0].title; }))
    return "the clicked song did not start";
  MusicViewController* music = nullptr;
  if (!waitFor([&] { return (music = visible<MusicViewController>(window)) != nullptr; })) return "now playing did not open";
  auto nowPlayingInFront = [&] {
    return host.presented().empty() && visible<MusicViewController>(window) == music &&
           !shown<shell::ListContainerViewController>([](auto* c) {
             return c->viewType() >= ViewTypeSettingsPlayback && c->viewType() <= ViewTypeSettingsExternalDeviceDetail;
           });
  };

  // The screens of now playing's settings menu, each left by its back or close control.
  struct Entry {
    const char* key;
    const char* what;
    int64_t viewType;  // -1: a presented screen of its own
  };
  const Entry entries[] = {
      {"IDS_LBL_SETTING_PLAYSETTING", "playback-settings", ViewTypeSettingsPlayback},
      {"IDS_LBL_MENU_QUICK_PLAY_SETTING", "quick-play-settings", ViewTypeSettingsQuickPlay},
      {"IDS_LBL_EQUALIZER_SETTING", "equalizer", -1},
      {"IDS_LBL_SURROUND_SETTING", "surround", -1},
  };
  for (const Entry& entry : entries) {
    if (!waitFor(nowPlayingInFront)) return std::string("now playing is not in front before ") + entry.what;
    if (!windowcheck::chooseFromNowPlayingMenu(hands, *music, entry.key)) return std::string("now playing's menu has no entry for ") + entry.what;
    QWidget* screen = nullptr;
    if (entry.viewType >= 0) {
      shell::ListContainerViewController* container = nullptr;
      if (!waitFor([&] { return (container = shownContainer(entry.viewType)) != nullptr; }))
        return std::string("the menu did not open ") + entry.what;
      screen = container;
      if (entry.viewType == ViewTypeSettingsPlayback) {
        // The equaliser and surround switches below the playback settings, and back.
        auto* settings = dynamic_cast<settingsui::OvSettingPlaybackViewController*>(container->contentVC());
        const auto row = settings ? settings->indexPathFromSettingRow(settingsui::OvSettingPlaybackViewController::SettingRowEqualizerSurround)
                                  : std::nullopt;
        if (!row || !windowcheck::clickRow(hands, settings, *row)) return "the equaliser and surround row could not be clicked";
        shell::ListContainerViewController* switches = nullptr;
        if (!waitFor([&] { return (switches = shownContainer(ViewTypeSurroundEqualizer)) != nullptr; }))
          return "the equaliser and surround row opened nothing";
        if (auto wrong = leaveByBack(hands, switches, "equalizer-surround-switches", out,
                                     [&] { return shownContainer(ViewTypeSettingsPlayback) == container; });
            !wrong.empty())
          return wrong;
      }
    } else {
      if (!waitFor([&] { return !host.presented().empty() && host.presented().back()->isVisible(); }))
        return std::string("the menu did not open ") + entry.what;
      auto* stack = qobject_cast<ui::NavStack*>(host.presented().back());
      if (!stack || !stack->topScreen()) return std::string(entry.what) + " is not a screen of its own";
      screen = stack->topScreen();
    }
    if (auto wrong = leaveByBack(hands, screen, entry.what, out, nowPlayingInFront); !wrong.empty()) return wrong;
  }
  if (!player.selectedMediaItem() || player.selectedMediaItem()->title() != kSongs[0].title)
    return "the song changed on the way";
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (mode != "keys" && mode != "backs") {
    std::fprintf(stderr, "usage: keyboard-window keys|backs [--out DIR]\n");
    return 2;
  }
  QString out;
  if (argc == 4 && std::string(argv[2]) == "--out") out = QString::fromLocal8Bit(argv[3]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto album = home.documents() / kAlbum;
  std::filesystem::create_directories(album);
  for (size_t k = 0; k < std::size(kSongs); ++k) {
    const Song& song = kSongs[k];
    if (!windowcheck::writeFlac(album / (std::string(song.title) + ".flac"),
                                {{"TITLE", song.title}, {"ALBUM", kAlbum}, {"ARTIST", "Northgate"},
                                 {"TRACKNUMBER", std::to_string(k + 1)}},
                                kRateHz, 16, kFrames, windowcheck::quietSample))
      return fail("cannot write the songs");
  }
  // At the device's own pace: the songs must last through every step.
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, double(kRateHz));
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  int programArgc = 1;
  windowcheck::Program program(programArgc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  auto* host = window->findChild<ui::PresentationHost*>();
  if (!host) return fail("the window presents nothing");
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the songs were never imported");
  window->activateWindow();
  if (!waitFor([&] { return window->isActiveWindow(); })) return fail("the window never became active");
  ui::settle();

  const std::string wrong = mode == "keys" ? keyboardSession(hands, *window, *host, player, home, out)
                                           : mouseSession(hands, *window, *host, player, out);
  if (!wrong.empty()) {
    windowcheck::screenshot(out, "x-failed");
    return fail(wrong);
  }
  player.stop();
  std::printf("%s %s: OK\n", kWho, mode.c_str());
  return 0;
}
