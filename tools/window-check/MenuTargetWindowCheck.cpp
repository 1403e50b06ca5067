// menu-target-window: a menu acts on what it names, and a dialog that asks for a name takes the
// keyboard at once, checked in a real window with real pointer and key events (XTest). A fresh
// home whose imported library holds a short song and a long one starts the program as main()
// does; the output goes into an ALSA "file" PCM the check reads at its own pace.
//  - The short song is clicked while the device takes nothing; now playing's settings menu is
//    opened (titled with that song), then the device runs: the short song ends and the next one
//    starts under the open menu. Add to Favorites, chosen then, marks the song the menu named
//    (read back by SQL), not the one playing.
//  - New Playlist (the playlist list's create row), Save in the equaliser and Rename of the
//    user's preset: each dialog is answered by typing a name and Return, never a click in its
//    field; the playlist (SQL), the saved preset and its new name (the preset file) are the
//    typed names.
//   menu-target-window [--out DIR]      (run under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/db/DatabaseManager.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "settings/ui/equalizer/EqualizerEditorScreens.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

// Key names only (Xlib's own header is kept out: its macros clash with Qt's names).
#include <X11/keysym.h>

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "menutargetcapture";
constexpr const char* kWho = "menu-target-window";
// The first song ends within seconds of the device running; the second plays on meanwhile.
constexpr const char* kShortTitle = "Amber Tone";
constexpr uint32_t kShortFrames = 2 * kRateHz + 12345;
constexpr const char* kLongTitle = "Birch Tone";
constexpr uint32_t kLongFrames = 40 * kRateHz;
constexpr const char* kPlaylistName = "Road Songs";
constexpr const char* kCurveName = "Night Curve";
constexpr const char* kRenamed = "Quiet Curve";

using windowcheck::chooseFromRowMenu;
using windowcheck::clickDialogButton;
using windowcheck::clickRow;
using windowcheck::Hands;
using windowcheck::plain;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;
using windowcheck::songRow;

int fail(const char* what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what);
  return 1;
}
int fail(const std::string& what) { return fail(what.c_str()); }

bool writeSong(const std::filesystem::path& path, const char* title, int track, uint32_t frames, double hz) {
  return windowcheck::writeFlac(
      path, {{"TITLE", title}, {"ALBUM", "Two Roads"}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", std::to_string(track)}},
      kRateHz, 16, frames, [&](uint32_t frame, int channel) { return windowcheck::toneSample(hz, kRateHz, frame, channel); });
}

// One integer the library database answers, read with a connection of the check's own; nullopt
// when the query has no row or fails.
std::optional<int64_t> queryInt(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  std::optional<int64_t> value;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

std::string playingTitle(MusicPlayManager& player) {
  const auto item = player.selectedMediaItem();
  return item ? item->title().value_or(std::string()) : std::string();
}

QMenu* openMenu() {
  return shown<QMenu>([](QMenu* m) { return m->windowHandle() && m->windowHandle()->isExposed(); });
}

QAction* entry(QMenu* menu, const char* key) {
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isEnabled() && plain(a->text()) == plain(ui::Strings::ids(key))) return a;
  return nullptr;
}

// Whether the menu's title line (a disabled line above its entries) is `title`.
bool titled(QMenu* menu, const char* title) {
  for (QAction* a : menu->actions())
    if (plain(a->text()) == QString::fromLatin1(title)) return true;
  return false;
}

// Now playing, opened from the song's title in the bar under the list when it did not open by
// itself.
MusicViewController* nowPlaying(Hands& hands, MainWindow& window, const char* title) {
  MusicViewController* music = nullptr;
  waitFor([&] {
    if ((music = visible<MusicViewController>(window))) return true;
    windowcheck::openNowPlayingFromPanel(window);
    for (QWidget* w : window.findChildren<QWidget*>())
      if (w->isVisible() && w->property("text").toString() == QString::fromLatin1(title) &&
          w->mapTo(&window, QPoint(0, 0)).y() > window.height() / 2) {
        hands.click(w);
        windowcheck::settle();
        break;
      }
    return false;
  });
  return music;
}

// The settings button of now playing clicked; the menu it opened.
QMenu* clickSettings(Hands& hands, MusicViewController& music) {
  auto* settings = music.findChild<QPushButton*>(QStringLiteral("oSettingBtn"));
  if (!settings || !waitFor([&] { return settings->isVisible() && settings->isEnabled(); })) return nullptr;
  windowcheck::settle();
  hands.click(settings);
  QMenu* menu = nullptr;
  waitFor([&] { return (menu = openMenu()) != nullptr; });
  return menu;
}

// The menu names the short song; while it is open the device runs and the long one follows;
// Add to Favorites then marks the short one. Empty when that holds.
std::string favoriteWhileTheNextStarts(Hands& hands, MainWindow& window, MusicPlayManager& player,
                                       windowcheck::CaptureDevice& device, const std::filesystem::path& database,
                                       const QString& out) {
  auto* songs = windowcheck::openCategory<screens::OvMusicListViewController>(
      hands, window, DeviceTypeDocument, FeatureTypeMusicList,
      [](auto* l) { return l->viewType() == ViewTypeMusicList && songRow(*l, kShortTitle) && songRow(*l, kLongTitle); },
      kWho);
  if (!songs) return "the song list does not show both songs";
  // The device takes nothing yet: the short song cannot end before the menu is open.
  device.setOpen(false);
  if (!clickRow(hands, songs, *songRow(*songs, kShortTitle))) return "the short song could not be clicked";
  if (!waitFor([&] { return playingTitle(player) == kShortTitle; })) return "the short song did not start";
  MusicViewController* music = nowPlaying(hands, window, kShortTitle);
  if (!music) return "now playing is not shown";
  QMenu* menu = clickSettings(hands, *music);
  if (!menu) return "the settings button opened no menu";
  if (!titled(menu, kShortTitle)) return "the menu does not name the short song";
  QPointer<QMenu> open(menu);
  device.setOpen(true);
  if (!waitFor([&] { return playingTitle(player) == kLongTitle; })) return "the next song never started";
  if (!open || !open->isVisible()) return "the menu closed when the next song started";
  windowcheck::screenshot(out, "1-menu-over-the-next-song");
  QAction* favorite = entry(menu, "IDS_LBL_ADD_FAVORITE");
  if (!favorite) return "the menu offers no Add to Favorites";
  hands.click(menu, menu->actionGeometry(favorite).center());
  if (!waitFor([] { return openMenu() == nullptr; })) return "the menu stayed open";
  auto favoriteOf = [&](const char* title) {
    return queryInt(database, std::string("SELECT ifnull(favorite, 0) FROM tblSong WHERE title = '") + title + "'");
  };
  if (!waitFor([&] { return favoriteOf(kShortTitle) == 1; })) return "the song the menu named is not a favourite";
  if (favoriteOf(kLongTitle) != 0) return "the song playing when the entry was chosen became a favourite";
  std::printf("favourite: %s (named by the menu) yes, %s (playing) no\n", kShortTitle, kLongTitle);
  return {};
}

// The name field of a text dialog has the keyboard without a click; the name typed over what
// it proposes, then Return. Empty when the dialog took the name and closed.
template <typename Dialog>
std::string typeNameAndReturn(Hands& hands, const char* name, const char* what, const QString& out, const char* picture) {
  Dialog* dialog = nullptr;
  if (!waitFor([&] { return (dialog = shown<Dialog>()) != nullptr && dialog->isEnabled() && dialog->oTextField()->isVisible(); }))
    return std::string(what) + " opened no name entry";
  QLineEdit* field = dialog->oTextField();
  if (!waitFor([&] { return field->hasFocus() && field->window()->isActiveWindow(); }))
    return std::string(what) + ": the name field does not have the keyboard";
  windowcheck::settle();
  // What it proposes is chosen, so typing replaces it.
  if (!hands.type(name)) return "the keyboard map cannot type the name";
  if (!waitFor([&] { return field->text() == QString::fromLatin1(name); }))
    return std::string(what) + ": the typed name did not reach the field (it shows \"" + field->text().toStdString() + "\")";
  windowcheck::screenshot(out, picture);
  QPointer<Dialog> open(dialog);
  hands.key(XK_Return);
  if (!waitFor([&] { return !open || !open->isVisible(); })) return std::string(what) + ": Return left the dialog open";
  return {};
}


std::string newPlaylist(Hands& hands, MainWindow& window, ui::PresentationHost& host, const std::filesystem::path& database,
                        const QString& out) {
  // Now playing covers the tabs in the narrow layout; the list under it is the way back.
  if (auto* music = visible<MusicViewController>(window)) music->popViewControllerAnimated();
  auto* list = windowcheck::openCategory<screens::OvPlaylistListViewController>(
      hands, window, DeviceTypeDocument, FeatureTypePlaylist,
      [](auto* l) { return l->viewType() == ViewTypePlaylist && l->numberOfSections() > 0; }, kWho);
  if (!list) return "the imported library's playlist list is not shown";
  std::optional<ui::IndexPath> create;
  for (int section = 0; section < list->numberOfSections() && !create; ++section)
    if (list->isCreateRow({section, 0})) create = ui::IndexPath{section, 0};
  if (!create || !waitFor([&] { return clickRow(hands, list, *create); })) return "the create row could not be clicked";
  if (std::string wrong = typeNameAndReturn<CreatePlaylistDialogView>(hands, kPlaylistName, "New Playlist", out, "2-playlist-typed"); !wrong.empty())
    return wrong;
  if (!waitFor([&] {
        return !host.presented().empty() &&
               shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; }) != nullptr;
      }))
    return "no song chooser followed the new playlist";
  if (!windowcheck::clickComplete(hands, host)) return "the song chooser did not close on Complete";
  const std::string count = std::string("SELECT count(*) FROM tblPlaylist WHERE name = '") + kPlaylistName + "'";
  if (!waitFor([&] { return queryInt(database, count) == 1; })) return "the playlist is not stored under the typed name";
  return {};
}

// The equaliser, from now playing's settings menu (or the player panel's button beside the list).
settingsui::EqualizerTabViewController* openEqualizer(Hands& hands, MainWindow& window) {
  auto equalizer = [] {
    return shown<settingsui::EqualizerTabViewController>([](auto* e) {
      return e->objectName() == QLatin1String("EqualizerTabViewController") && e->appearance() == ui::Screen::Appearance::Appeared;
    });
  };
  windowcheck::settle();
  if (auto* panelButton = shown<QPushButton>([](QPushButton* b) { return b->objectName() == QLatin1String("oEqualizerBtn"); })) {
    hands.click(panelButton);
  } else {
    MusicViewController* music = nowPlaying(hands, window, kLongTitle);
    QMenu* menu = music ? clickSettings(hands, *music) : nullptr;
    QAction* action = menu ? entry(menu, "IDS_LBL_EQUALIZER_SETTING") : nullptr;
    if (!action) return nullptr;
    hands.click(menu, menu->actionGeometry(action).center());
  }
  settingsui::EqualizerTabViewController* screen = nullptr;
  waitFor([&] { return (screen = equalizer()) != nullptr; });
  return screen;
}

std::optional<int64_t> userPreset(const char* name) {
  const EqualizerManager stored(platform::Paths::resources() / EqualizerManager::kPresetResourceName,
                                platform::Paths::documents());
  for (int64_t r = 0; r < stored.getRowCountInSection(EqualizerManager::kUserSection); ++r)
    if (stored.getNameWithIndexPath({EqualizerManager::kUserSection, r}) == name) return r;
  return std::nullopt;
}

std::string saveAndRenamePreset(Hands& hands, MainWindow& window, const QString& out) {
  auto* equalizer = openEqualizer(hands, window);
  if (!equalizer) return "the equaliser did not open";
  // Save sits under the graphic curve.
  auto* graphicTab = equalizer->findChild<QPushButton*>(QStringLiteral("oGraphicBtn"));
  if (!graphicTab || !waitFor([&] { return graphicTab->isVisible() && graphicTab->isEnabled(); }))
    return "the equaliser has no graphic tab";
  windowcheck::settle();
  hands.click(graphicTab);
  auto* graphic = qobject_cast<ui::Screen*>(equalizer->graphicEditor());
  QPushButton* save = nullptr;
  if (!graphic || !waitFor([&] {
        save = graphic->findChild<QPushButton*>(QStringLiteral("oSaveBtn"));
        return equalizer->selectedEqualizerType() == settingsui::EqualizerTabTypeGraphic &&
               graphic->appearance() == ui::Screen::Appearance::Appeared && save && save->isVisible() && save->isEnabled();
      }))
    return "the graphic tab shows no Save";
  windowcheck::settle();
  hands.click(save);
  if (std::string wrong = typeNameAndReturn<SaveEqualizerDialogView>(hands, kCurveName, "Save", out, "3-preset-typed"); !wrong.empty())
    return wrong;
  if (!waitFor([] { return userPreset(kCurveName).has_value(); })) return "no user preset is stored under the typed name";
  
  // The preset list, its user row's menu, Rename.
  auto* tab = equalizer->findChild<QPushButton*>(QStringLiteral("oPresetBtn"));
  if (equalizer->selectedEqualizerType() != settingsui::EqualizerTabTypePreset) {
    if (!tab || !waitFor([&] { return tab->isVisible() && tab->isEnabled(); })) return "the equaliser has no preset tab";
    hands.click(tab);
  }
  auto* list = equalizer->presetList();
  const ui::IndexPath row{int(EqualizerManager::kUserSection), int(*userPreset(kCurveName))};
  if (!waitFor([&] { return equalizer->selectedEqualizerType() == settingsui::EqualizerTabTypePreset && list->isVisible() &&
                            list->appearance() == ui::Screen::Appearance::Appeared && list->numberOfRows(row.section) > row.row; }))
    return "the preset list does not list the saved preset";
  // The right-click shows the preset's own menu at once.
  if (!waitFor([&] {
        return chooseFromRowMenu(hands, list, row, plain(ui::Strings::ids("IDS_LBL_DIALOG_EQUALIZERPRESET_RENAME")));
      }))
    return "the user's preset row menu offers no Rename";
  if (std::string wrong = typeNameAndReturn<EditTextDialogView>(hands, kRenamed, "Rename", out, "4-rename-typed"); !wrong.empty()) return wrong;
  if (!waitFor([] { return userPreset(kRenamed).has_value() && !userPreset(kCurveName).has_value(); }))
    return "the preset is not stored under the typed new name";
  windowcheck::screenshot(out, "5-renamed");
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto album = home.documents() / "Two Roads";
  std::filesystem::create_directories(album);
  if (!writeSong(album / "1.flac", kShortTitle, 1, kShortFrames, 330.0) ||
      !writeSong(album / "2.flac", kLongTitle, 2, kLongFrames, 495.0))
    return fail("cannot write the songs");
  const std::filesystem::path database = home.documents() / DatabaseManager::kUserDatabaseName;
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, double(kRateHz));
  if (!device.ok()) return fail("cannot open the capture pipe");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    window->raise();
    window->activateWindow();
    auto* host = window->findChild<ui::PresentationHost*>();
    if (!host) return fail("the window presents nothing");
    if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the songs were never imported");

    if (std::string wrong = favoriteWhileTheNextStarts(hands, *window, player, device, database, out); !wrong.empty()) {
      windowcheck::screenshot(out, "x-favorite");
      return fail(wrong);
    }
    if (std::string wrong = newPlaylist(hands, *window, *host, database, out); !wrong.empty()) {
      windowcheck::screenshot(out, "x-playlist");
      return fail(wrong);
    }
    if (std::string wrong = saveAndRenamePreset(hands, *window, out); !wrong.empty()) {
      windowcheck::screenshot(out, "x-preset");
      return fail(wrong);
    }
    player.stop();
  }
  std::printf("%s: OK\n", kWho);
  return 0;
}
