// menus-window: now playing's settings menu and its share dialog, checked in a real window. A
// fresh home whose ~/Music holds an album starts the program as main() does; a song of it
// plays and now playing shows it. In the wide layout (1280 x 800) and in the phone layout
// (400 x 800) the settings button opens the menu with the song's title and its entries in order,
// add to playlist offered but off for a Music-folder song (only imported songs go into the
// library's playlists) and a click on it opening nothing; Cancel closes the menu. Share opens the
// dialog with the composed text; its Copy puts the text on the X clipboard, read back by
// another program (xclip -o). Then a song copied into Documents is imported, a new playlist is
// made from the imported library's playlist list, the imported song plays, and now playing's
// add to playlist ticks it in the chooser; once the program has quit, the database holds the
// song in that playlist. With --out DIR the screen is captured at each step.
//   menus-window [--out DIR]      (run under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when xclip is missing.
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/build/DocumentDataManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/dialogs/ShareDialogView.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/FormFactor.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kAlbum = "Quiet Harbour";
constexpr const char* kTitle = "Morning Tide";
// The imported song plays longer: its phase walks more screens before the menu opens.
constexpr const char* kImportedAlbum = "Far Shore";
constexpr const char* kImportedTitle = "Evening Drift";
constexpr const char* kPlaylistName = "Late Walks";
constexpr int kSkip = 77;

int fail(const char* what) {
  std::fprintf(stderr, "menus-window: FAILED: %s\n", what);
  return 1;
}

// A quiet tone, long enough to be playing through every step.
bool writeSong(const std::string& path, const char* title, const char* album, uint32_t seconds) {
  return windowcheck::writeFlac(path, {{"TITLE", title}, {"ALBUM", album}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", "1"}},
                                kRateHz, 16, seconds * kRateHz, windowcheck::quietSample);
}

using windowcheck::click;
using windowcheck::waitFor;

template <typename Screen>
Screen* visible(QWidget& root) {
  for (Screen* screen : root.findChildren<Screen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

bool clickRow(shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->isVisible()) return false;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  ui::settle();
  const QRect rect = view->visualRect(index);
  if (!rect.isValid() || !view->viewport()->rect().contains(rect.center())) return false;
  click(view->viewport(), rect.center());
  return true;
}

// The whole X screen, as a user sees it, once what was asked to show has drawn.
void capture(const QString& out, const char* name) {
  if (out.isEmpty()) return;
  ui::settle({.finishAnimations = false});
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
}

QMenu* openMenu() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
  return nullptr;
}

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

QAction* entry(QMenu* menu, const char* key) {
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && plain(a->text()) == plain(ui::Strings::ids(key))) return a;
  return nullptr;
}

// The menu's entries as the settings menu lists them for a song of the Music folder: the
// story share has no desktop counterpart; add to playlist and the favourite mark are for
// imported songs only (the favourites are listed in the imported library alone).
struct Expected {
  const char* key;
  bool enabled;
};
constexpr Expected kMusicFolderEntries[] = {
    {"IDS_LBL_ADD_FAVORITE", false},       {"IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", false},
    {"IDS_LBL_NEXTPLAY_MUSIC", true},      {"IDS_LBL_SHARE_MUSIC", true},
    {"IDS_LBL_SETTING_PLAYSETTING", true}, {"IDS_LBL_EQUALIZER_SETTING", true},
    {"IDS_LBL_SURROUND_SETTING", true},    {"IDS_LBL_MENU_QUICK_PLAY_SETTING", true},
    {"IDS_BTN_CANCEL", true},
};

// The settings button of now playing clicked, and the menu it opened, inside the window.
QMenu* clickSettings(MusicViewController& music, MainWindow& window) {
  auto* settings = music.findChild<QPushButton*>(QStringLiteral("oSettingBtn"));
  if (!settings || !waitFor([&] { return settings->isVisible() && settings->isEnabled(); })) return nullptr;
  click(settings, settings->rect().center());
  QMenu* menu = nullptr;
  if (!waitFor([&] {
        menu = openMenu();
        return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
      }))
    return nullptr;
  const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
  if (!area.contains(menu->geometry())) {
    std::fprintf(stderr, "menus-window: the menu reaches outside the window\n");
    return nullptr;
  }
  return menu;
}

// What the menu lists, checked against the table; empty when it holds.
std::string checkEntries(QMenu* menu) {
  std::vector<QAction*> actions;
  bool titled = false;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      titled = titled || plain(a->text()) == QString::fromLatin1(kTitle);
      continue;
    }
    // The sheet's title is a disabled line of its own above the entries.
    if (plain(a->text()) == QString::fromLatin1(kTitle) && !titled && actions.empty()) {
      titled = true;
      continue;
    }
    actions.push_back(a);
  }
  if (!titled) return "the menu does not show the song's title";
  if (actions.size() != std::size(kMusicFolderEntries)) return "the menu has " + std::to_string(actions.size()) + " entries";
  for (size_t i = 0; i < actions.size(); ++i) {
    const Expected& e = kMusicFolderEntries[i];
    if (plain(actions[i]->text()) != plain(ui::Strings::ids(e.key))) return std::string("entry is not ") + e.key;
    if (actions[i]->isEnabled() != e.enabled) return std::string(e.key) + (e.enabled ? " is off" : " is on");
  }
  return {};
}

// A click on the entry as a pointer gives it.
void choose(QMenu* menu, QAction* action) {
  const QPoint at = menu->actionGeometry(action).center();
  windowcheck::mouse(menu, QEvent::MouseMove, at);
  click(menu, at);
}

// The text another program reads from the X clipboard: xclip runs while this program's event
// loop answers its request.
QString readClipboardElsewhere(const QString& xclip) {
  QProcess reader;
  reader.start(xclip, {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
  if (!waitFor([&] { return reader.state() == QProcess::NotRunning; }, std::chrono::seconds(60))) {
    reader.kill();
    reader.waitForFinished();
    return {};
  }
  return QString::fromUtf8(reader.readAllStandardOutput());
}

// A shown widget of the program's, wherever it sits.
template <typename W>
W* shown(const std::function<bool(W*)>& matches = {}) {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* w = qobject_cast<W*>(widget); w && w->isVisible() && (!matches || matches(w))) return w;
  return nullptr;
}

// The library tab's categories, at the tab's root (a click on the tab shown goes back there).
screens::OvLibraryViewController* libraryRoot(MainWindow& window) {
  QPushButton* tab = window.tabs()->itemButton(TabTypeLibrary);
  click(tab, tab->rect().center());
  ui::settle();
  screens::OvLibraryViewController* categories = nullptr;
  waitFor([&] { return (categories = visible<screens::OvLibraryViewController>(window)) != nullptr; });
  return categories;
}

// A click on one of the categories the library tab lists for `source`.
bool openCategory(MainWindow& window, int64_t source, int64_t feature) {
  screens::OvLibraryViewController* categories = libraryRoot(window);
  return categories && waitFor([&] {
           const auto& rows = categories->oServiceFeaturesArray();
           const auto at = std::find(rows.begin(), rows.end(), feature);
           return categories->deviceType() == source && at != rows.end() &&
                  clickRow(categories, {0, int(at - rows.begin())});
         });
}

// From the library tab's root of `source` to its first album's song playing; empty when it
// plays, else what went wrong.
std::string playFirstSong(MainWindow& window, MusicPlayManager& player, int64_t source, const char* title) {
  if (!openCategory(window, source, FeatureTypeAlbum)) return "the album category could not be clicked";
  screens::OvAlbumListViewController* albums = nullptr;
  if (!waitFor([&] {
        albums = visible<screens::OvAlbumListViewController>(window);
        return albums && albums->deviceType() == source && albums->numberOfSections() > 0 && albums->numberOfRows(0) > 0;
      }))
    return "the album is not listed";
  if (!clickRow(albums, {0, 0})) return "the album could not be clicked";
  screens::OvAlbumViewController* screen = nullptr;
  if (!waitFor([&] {
        screen = visible<screens::OvAlbumViewController>(window);
        return screen && screen->numberOfRows(1) == 1;
      }))
    return "the album screen did not show its song";
  if (!clickRow(screen, {1, 0})) return "the song could not be clicked";
  if (!waitFor([&] {
        const auto item = player.selectedMediaItem();
        return item && item->title() == std::string(title) && player.isPlaying();
      }))
    return std::string(title) + " did not start playing";
  return {};
}

// Keys typed into a field as the window system delivers them.
void type(QWidget* field, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
  }
}

// The Complete button of the modal screen on top, clicked; true once that screen is gone.
bool complete(ui::PresentationHost& host) {
  const size_t presented = host.presented().size();
  const QString text = plain(ui::Strings::ids("IDS_BTN_COMPLETE"));
  QToolButton* button = nullptr;
  if (!waitFor([&] {
        button = shown<QToolButton>([&](QToolButton* b) { return b->isEnabled() && plain(b->text()) == text; });
        return button != nullptr;
      }))
    return false;
  click(button, button->rect().center());
  return waitFor([&] { return host.presented().size() < presented; });
}

// The row of the playlist named `name` in a playlist list.
std::optional<ui::IndexPath> playlistRow(screens::OvPlaylistListViewController& list, const QString& name) {
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const QVariant cell = list.cellData({section, row});
      if (cell.canConvert<screens::PlaylistCellData>() && cell.value<screens::PlaylistCellData>().title == name) return ui::IndexPath{section, row};
    }
  return std::nullopt;
}

// A new playlist of the imported library, made from its list's create row: the name typed and
// saved, then the song chooser that follows closed with nothing chosen. Empty when the list
// shows it, else what went wrong.
std::string createPlaylist(MainWindow& window, ui::PresentationHost& host) {
  if (!openCategory(window, DeviceTypeDocument, FeatureTypePlaylist)) return "the playlist category could not be clicked";
  screens::OvPlaylistListViewController* list = nullptr;
  if (!waitFor([&] {
        list = visible<screens::OvPlaylistListViewController>(window);
        return list && list->viewType() == ViewTypePlaylist && list->deviceType() == DeviceTypeDocument &&
               list->numberOfSections() > 0;
      }))
    return "the imported library's playlist list is not shown";
  std::optional<ui::IndexPath> create;
  for (int section = 0; section < list->numberOfSections() && !create; ++section)
    if (list->isCreateRow({section, 0})) create = ui::IndexPath{section, 0};
  if (!create || !waitFor([&] { return clickRow(list, *create); })) return "the create row could not be clicked";
  CreatePlaylistDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = shown<CreatePlaylistDialogView>()) != nullptr && dialog->isEnabled(); }))
    return "the create row opened no name entry";
  QPointer<CreatePlaylistDialogView> open(dialog);
  type(dialog->oTextField(), QString::fromLatin1(kPlaylistName));
  QPushButton* save = dialog->oSaveBtn();
  if (!waitFor([&] { return save->isVisible() && save->isEnabled(); })) return "Save stays off with a name typed";
  click(save, save->rect().center());
  if (!waitFor([&] { return !open || !open->isVisible(); })) return "Save left the name entry open";
  if (!waitFor([&] {
        return !host.presented().empty() &&
               shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; }) != nullptr;
      }))
    return "no song chooser followed the new playlist";
  if (!complete(host)) return "the song chooser did not close on Complete";
  if (!waitFor([&] {
        list = visible<screens::OvPlaylistListViewController>(window);
        return list && playlistRow(*list, QString::fromLatin1(kPlaylistName));
      }))
    return "the playlist list does not show the new playlist";
  return {};
}

// Songs of `playlist` whose path ends in `file`, and songs in it in all, read by SQL from the
// imported library's database; -1 when it cannot be read.
std::pair<int, int> playlistSongs(const std::string& database, const char* playlist, const std::string& file) {
  sqlite3* db = nullptr;
  std::pair<int, int> counts{-1, -1};
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const char* sql =
        "SELECT count(*), coalesce(sum(m.path LIKE '%' || ?2), 0) FROM tblPlaylistMember m "
        "JOIN tblPlaylist p ON p.id = m.playlist_id WHERE p.name = ?1";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, playlist, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, file.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) counts = {sqlite3_column_int(stmt, 1), sqlite3_column_int(stmt, 0)};
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return counts;
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
  if (xclip.isEmpty()) {
    std::fprintf(stderr, "menus-window: SKIPPED: no xclip to read the clipboard back\n");
    return kSkip;
  }
  // A fresh home: no player data, the user's own Music folder with an album.
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const std::string root = home.root();
  const std::filesystem::path album = home.music() / kAlbum;
  std::filesystem::create_directories(album);
  if (!writeSong((album / "01.flac").string(), kTitle, kAlbum, 30)) return fail("cannot write the album");
  // Written into Documents only once the Music-folder steps are done: with imported songs at
  // launch the library would open on them.
  const std::filesystem::path imported =
      home.documents() / kImportedAlbum / "Evening Drift.flac";

  // As main() starts the program.
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  int status = 0;
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");

    // From the library tab on the Music folder to the song playing.
    if (!waitFor([&] { return platform::UserDefaults::standard().integerForKey(kLibrarySelectedDeviceTypeKey, -1) == 0; }))
      return fail("the library tab never moved to the Music folder");
    if (const std::string wrong = playFirstSong(*window, player, DeviceTypeiTunes, kTitle); !wrong.empty())
      return fail(wrong.c_str());

    struct Step {
      QSize size;
      bool wide;
      const char* picture;
    };
    bool shared = false;
    for (const Step& step : {Step{{1280, 800}, true, "1-wide-menu"}, Step{{400, 800}, false, "3-phone-menu"}}) {
      window->resize(step.size);
      if (!waitFor([&] { return window->size() == step.size && shell::isPad() == step.wide; }))
        return fail(step.wide ? "the wide window kept the phone layout" : "the narrow window kept the wide layout");
      MusicViewController* music = nullptr;
      if (!waitFor([&] {
            if ((music = visible<MusicViewController>(*window)) != nullptr) return true;
            windowcheck::openNowPlayingFromPanel(*window);
            return false;
          }))
        return fail("now playing is not shown");
      QMenu* menu = clickSettings(*music, *window);
      if (!menu) return fail("the settings button opened no menu inside the window");
      if (const std::string wrong = checkEntries(menu); !wrong.empty()) return fail(wrong.c_str());
      capture(out, step.picture);
      // Add to playlist is off: a click on it leaves the menu open and presents nothing.
      auto* host = window->findChild<ui::PresentationHost*>();
      const size_t presented = host ? host->presented().size() : 0;
      choose(menu, entry(menu, "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"));
      ui::settle();
      if (host && host->presented().size() != presented) return fail("add to playlist opened a chooser for a Music-folder song");
      if (!openMenu()) return fail("a click on the switched-off entry closed the menu");
      choose(menu, entry(menu, "IDS_BTN_CANCEL"));
      if (!waitFor([&] { return openMenu() == nullptr; })) return fail("Cancel left the menu open");
      std::printf("%dx%d: %s layout, menu checked\n", step.size.width(), step.size.height(), step.wide ? "wide" : "phone");

      if (shared) continue;
      // Share, once: the dialog shows the composed text and Copy hands it to the clipboard.
      menu = clickSettings(*music, *window);
      if (!menu) return fail("the settings button opened no menu the second time");
      choose(menu, entry(menu, "IDS_LBL_SHARE_MUSIC"));
      ShareDialogView* dialog = nullptr;
      if (!waitFor([&] { return (dialog = music->shareDialog()) != nullptr && dialog->isVisible() && dialog->isEnabled(); }))
        return fail("Share opened no dialog");
      const QString text = dialog->shareText();
      if (!text.contains(QString::fromLatin1(kTitle)) || !text.contains(ui::Strings::ids("IDS_SHARESNS_NOWPLAYING")))
        return fail("the share text does not name the song");
      auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("oCopyBtn"));
      if (!copy || !waitFor([&] { return copy->isVisible() && copy->isEnabled(); })) return fail("the dialog has no Copy");
      QApplication::clipboard()->clear();
      click(copy, copy->rect().center());
      if (!waitFor([&] { return QApplication::clipboard()->text() == text; })) return fail("Copy put nothing on the clipboard");
      const QString read = readClipboardElsewhere(xclip);
      if (read != text) {
        std::fprintf(stderr, "menus-window: xclip read \"%s\"\n", read.toLocal8Bit().constData());
        return fail("another program does not read the shared text from the clipboard");
      }
      std::printf("clipboard: %s\n", read.toUtf8().constData());
      capture(out, "2-share-copied");
      QPointer<ShareDialogView> open(dialog);
      auto* close = dialog->findChild<QPushButton*>(QStringLiteral("oCloseBtn"));
      click(close, close->rect().center());
      if (!waitFor([&] { return !open || !open->isVisible(); })) return fail("Close left the share dialog open");
      shared = true;
    }

    // An imported song into a new playlist through now playing's menu, in the wide layout.
    auto* host = window->findChild<ui::PresentationHost*>();
    if (!host) return fail("the window presents nothing");
    window->resize(1280, 800);
    if (!waitFor([&] { return shell::isPad(); })) return fail("the wide window kept the phone layout");
    // Copied into Documents, then the imported library's update, as the library's update button runs it.
    std::filesystem::create_directories(imported.parent_path());
    if (!writeSong(imported.string(), kImportedTitle, kImportedAlbum, 120)) return fail("cannot write the imported song");
    DocumentDataManager::sharedManager().reloadInBackground();
    if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the song was never imported");
    // Now playing covers the tabs: closed with its chevron, as a user would, not waited out.
    if (auto* playing = visible<MusicViewController>(*window)) {
      auto* close = playing->findChild<QPushButton*>(QStringLiteral("oCloseBtn"));
      if (!close) return fail("now playing has no close button");
      click(close, close->rect().center());
      if (!waitFor([&] { return visible<MusicViewController>(*window) == nullptr; }))
        return fail("the close button left now playing open");
    }
    if (!libraryRoot(*window)) return fail("the library tab did not show its categories");
    QPushButton* importedSource = nullptr;
    if (!waitFor([&] {
          importedSource = shown<QPushButton>([](QPushButton* b) {
            return b->objectName() == QLatin1String("oHDBtn") && b->isEnabled();
          });
          return importedSource != nullptr;
        }))
      return fail("the library offers no imported library");
    click(importedSource, importedSource->rect().center());
    if (!waitFor([&] { return platform::UserDefaults::standard().integerForKey(kLibrarySelectedDeviceTypeKey, -1) == 1; }))
      return fail("the library tab did not move to the imported library");
    if (const std::string wrong = createPlaylist(*window, *host); !wrong.empty()) return fail(wrong.c_str());
    capture(out, "4-playlist-created");
    if (const std::string wrong = playFirstSong(*window, player, DeviceTypeDocument, kImportedTitle); !wrong.empty())
      return fail(wrong.c_str());
    MusicViewController* music = nullptr;
    if (!waitFor([&] {
          if ((music = visible<MusicViewController>(*window)) != nullptr) return true;
          windowcheck::openNowPlayingFromPanel(*window);
          return false;
        }))
      return fail("now playing is not shown for the imported song");
    QMenu* menu = clickSettings(*music, *window);
    if (!menu) return fail("the settings button opened no menu for the imported song");
    QAction* add = entry(menu, "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST");
    if (!add || !add->isEnabled()) return fail("add to playlist is off for an imported song");
    choose(menu, add);
    screens::OvPlaylistListViewController* chooser = nullptr;
    std::optional<ui::IndexPath> row;
    if (!waitFor([&] {
          chooser = shown<screens::OvPlaylistListViewController>(
              [](auto* list) { return list->viewType() == ViewTypeAddPlaylist; });
          return chooser && (row = playlistRow(*chooser, QString::fromLatin1(kPlaylistName)));
        }))
      return fail("add to playlist opened no chooser listing the new playlist");
    auto ticked = [&] {
      const auto found = playlistRow(*chooser, QString::fromLatin1(kPlaylistName));
      return found && chooser->cellData(*found).value<screens::PlaylistCellData>().checkOn;
    };
    if (ticked()) return fail("the chooser ticks the playlist before it was chosen");
    if (!waitFor([&] { return clickRow(chooser, *row); }) || !waitFor(ticked))
      return fail("a click on the playlist did not tick it");
    capture(out, "5-playlist-chosen");
    if (!complete(*host)) return fail("the chooser did not close on Complete");
    std::printf("%s: added to %s\n", kImportedTitle, kPlaylistName);

  }
  program.quit();
  // What the program left in its database once it has quit.
  const auto [songs, members] = playlistSongs((home.documents() / ".ovmedia.db").string(), kPlaylistName,
                                              "/" + std::string(kImportedAlbum) + "/" + imported.filename().string());
  if (songs != 1 || members != 1) {
    std::fprintf(stderr, "menus-window: the playlist holds %d members, %d of them the song\n", members, songs);
    return fail("the new playlist does not hold the imported song once");
  }
  if (status == 0) std::printf("menus-window: OK\n");
  return status;
}
