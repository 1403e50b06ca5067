#include "UserSteps.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <sys/stat.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/NotificationCenter.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "settings/models/SettingsTable.h"
#include "settings/ui/rows/SettingCells.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/DeviceTabView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/title/NaviTitleView.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace windowcheck {

// Accepts exactly one form, "--out" and a folder. With "--out shots" the result is "shots"; with
// no arguments, or with a further one after the folder, it is empty, and screenshot and
// checkTitleMark then write no picture.
QString outFolder(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--out") return QString::fromLocal8Bit(argv[2]);
  return {};
}

// Hands back 1 so that a caller can report and leave in one statement, as runOnWindow does.
int fail(const char* who, const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", who, what.c_str());
  return 1;
}

int skipWithoutXTest(const char* who) {
  std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", who);
  return kSkipped;
}

// Sets window even when the step fails: null if the launch showed nothing, otherwise the window
// that did not become active. The wait for activation is optional, for callers that need the
// window active before they go on.
std::string launchInFront(Program& program, MainWindow*& window, bool untilActive) {
  window = program.launch();
  if (!window) return "the program did not show its window";
  window->raise();
  window->activateWindow();
  if (untilActive && !waitFor([&] { return window->isActiveWindow(); })) return "the window never became active";
  return "";
}

// Launches, runs the steps and quits before anything is reported. The program is told to quit
// after a failed step or a failed launch too, and the failure text lives outside the block so that
// it outlasts the window.
int runOnWindow(Program& program, const char* who, const std::function<std::string(MainWindow&)>& steps) {
  std::string failure;
  {
    MainWindow* window = program.launch();
    failure = window ? steps(*window) : "the program did not show its window";
    program.quit();
  }
  if (!failure.empty()) return fail(who, failure);
  std::fprintf(stderr, "%s: every step held\n", who);
  return 0;
}

// Numbers the songs from 1 in file name, title and track alike: with title "Tone" and count 2 it
// writes song1.flac as "Tone 1", track 1, and song2.flac as "Tone 2", track 2. The first file that
// cannot be written ends the work, and the files before it stay on disk.
bool writeAlbum(const std::filesystem::path& folder, const std::string& album, const std::string& title, int count,
                uint32_t frames) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (int i = 1; i <= count; ++i)
    if (!writeFlac(folder / ("song" + std::to_string(i) + ".flac"),
                   {{"TITLE", title + " " + std::to_string(i)}, {"ALBUM", album}, {"TRACKNUMBER", std::to_string(i)}}, 44100,
                   16, frames, quietSample))
      return false;
  return true;
}

void screenshot(const QString& out, const char* name) {
  if (out.isEmpty()) return;
  // Animations are left unfinished here, so a picture can show a screen in the middle of a
  // movement.
  ui::settle({.finishAnimations = false});
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
}

// The point is in the viewport's coordinates, as clickRow needs it. Has a side effect: the list is
// scrolled to the row. Empty when the list is null or hidden, the path has no row in the model, or
// the row's centre is still outside the viewport after scrolling.
std::optional<QPoint> rowCentre(shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->isVisible()) return std::nullopt;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return std::nullopt;
  view->scrollTo(index);
  // The scroll has to take effect before visualRect is asked, or the rectangle could be the one
  // from before it.
  ui::settle();
  const QRect rect = view->visualRect(index);
  if (!rect.isValid() || !view->viewport()->rect().contains(rect.center())) return std::nullopt;
  return rect.center();
}

namespace {

// Why a row cannot be clicked, for the check's log.
std::string whyNoRow(shell::OvTableViewController* list, ui::IndexPath path) {
  // Repeats the conditions of rowCentre in the same order, so the text names the first one that
  // fails. A change to the tests there needs the same change here. Row 3 of section 0 appears as
  // "row 0.3".
  const std::string row = "row " + std::to_string(path.section) + "." + std::to_string(path.row);
  if (!list) return row + ": no list";
  if (!list->isVisible()) return row + ": the list is hidden";
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return row + ": not in the list";
  const QRect rect = view->visualRect(index);
  const QSize area = view->viewport()->size();
  return row + ": at " + std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " (" + std::to_string(rect.width()) +
         "x" + std::to_string(rect.height()) + "), outside the list's " + std::to_string(area.width()) + "x" +
         std::to_string(area.height());
}

}  // namespace

bool clickRow(Hands& hands, shell::OvTableViewController* list, ui::IndexPath path, unsigned button) {
  // A row can still be on its way into place (a batch of rows, a scroll the window system has
  // not handed over yet): looked for again until it shows, as a user waits for a list to stop.
  std::optional<QPoint> at;
  // The result of the wait is not needed, because at holds what the last try found: a point if the
  // row showed up, nothing if ten seconds ran out.
  waitFor([&] { return (at = rowCentre(list, path)).has_value(); }, std::chrono::seconds(10));
  if (!at) {
    std::fprintf(stderr, "cannot click %s\n", whyNoRow(list, path).c_str());
    return false;
  }
  hands.click(list->tableView()->view()->viewport(), *at, button);
  return true;
}

// Qt marks a keyboard shortcut in a label with an ampersand, so "&Delete" becomes "Delete". Labels
// are compared in this form so that the place of the mark does not matter.
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// Goes through the sections in order and takes the first match, so of two songs with the same
// title the upper one is found. Rows without a media item are passed over.
std::optional<ui::IndexPath> songRow(shell::OvTableViewController& list, const std::string& title) {
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const auto item = list.mediaItemAtIndexPath({section, row});
      if (item && item->title() == title) return ui::IndexPath{section, row};
    }
  return std::nullopt;
}

std::optional<ui::IndexPath> playlistRow(screens::OvPlaylistListViewController& list, const QString& name) {
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      // The cell's type is tested before its title is read, since a row can hold something other
      // than a playlist.
      const QVariant cell = list.cellData({section, row});
      if (cell.canConvert<screens::PlaylistCellData>() && cell.value<screens::PlaylistCellData>().title == name)
        return ui::IndexPath{section, row};
    }
  return std::nullopt;
}

// Opens the menu with button 3, the right button in X's numbering. The entry is given without
// ampersands and must be enabled. Success means the entry was clicked and no menu is shown any
// more, not that the entry's action has finished.
bool chooseFromRowMenu(Hands& hands, shell::OvTableViewController* list, ui::IndexPath path, const QString& entry) {
  if (!clickRow(hands, list, path, 3)) return false;
  QMenu* menu = nullptr;
  QAction* action = nullptr;
  if (!waitFor([&] {
        menu = shown<QMenu>();
        // Cleared on every try, so that an action found in an earlier menu is not used with the
        // menu found now.
        action = nullptr;
        if (menu)
          for (QAction* a : menu->actions())
            if (plain(a->text()) == entry && a->isEnabled()) action = a;
        // A menu can count as visible in Qt before the X server has put its window on the screen.
        // Waiting for the exposed state keeps the click from landing on what lies beneath.
        return action && menu->windowHandle() && menu->windowHandle()->isExposed();
      }))
    return false;
  hands.click(menu, menu->actionGeometry(action).center());
  return waitFor([] { return shown<QMenu>() == nullptr; });
}

void settle() { ui::settle(); }

namespace {

// The content screen on top of the library tab's stack, once that stack has settled.
shell::OvTableViewController* topOfLibraryTab(MainWindow& window) {
  // Reads the stack of whichever tab is current, so the library tab must have been chosen first,
  // as openLibrary does. Null when the top screen is not a list container or its content is not a
  // table.
  shell::TabContentsNavigationController* stack = window.tabs()->currentStack();
  auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
  return container ? dynamic_cast<shell::OvTableViewController*>(container->contentVC()) : nullptr;
}

// The selector of the library tab's root container, as shown in the window's shape.
shell::DeviceTabView* shownSelector(MainWindow& window) {
  shell::TabContentsNavigationController* stack = window.tabs()->currentStack();
  auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
  if (!container) return nullptr;
  for (auto* selector : container->findChildren<shell::DeviceTabView*>())
    if (selector->isVisible()) return selector;
  return nullptr;
}

}  // namespace

// Returns the categories screen showing the wanted source, or null after logging the reason under
// who. The order matters: first nothing may cover the tabs, then the tab is clicked, then the
// source is switched if it differs from the one shown.
screens::OvLibraryViewController* openLibrary(Hands& hands, MainWindow& window, int64_t source, const char* who) {
  // Nothing presented over the tabs (a closing chooser slides away first).
  auto* host = window.findChild<ui::PresentationHost*>();
  ui::settle();
  // Three things must be gone together: screens presented by the host, a tab screen in a mode
  // other than normal, and a playlist list opened for adding songs. Any of them could take the
  // click meant for the tab button.
  if (!host || !waitFor([&] {
        return host->presented().empty() &&
               !shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() != VCModeNormal; }) &&
               !shown<screens::OvPlaylistListViewController>([](auto* l) { return l->viewType() == ViewTypeAddPlaylist; });
      })) {
    std::fprintf(stderr, "%s: a screen stays presented over the tabs\n", who);
    return nullptr;
  }
  hands.click(window.tabs()->itemButton(TabTypeLibrary));
  ui::settle();
  screens::OvLibraryViewController* categories = nullptr;
  if (!waitFor([&] { return (categories = dynamic_cast<screens::OvLibraryViewController*>(topOfLibraryTab(window))) &&
                            categories->isVisible(); })) {
    std::fprintf(stderr, "%s: the library tab shows no categories\n", who);
    return nullptr;
  }
  // When the source already matches, the selector is not touched, so a window that shows no
  // selector still works for that source.
  if (categories->deviceType() != source) {
    shell::DeviceTabView* selector = shownSelector(window);
    QPushButton* button = selector ? selector->button(source) : nullptr;
    if (!button || !button->isVisible() || !button->isEnabled()) {
      std::fprintf(stderr, "%s: the source selector offers no button for source %lld\n", who, (long long)source);
      return nullptr;
    }
    hands.click(button);
    if (!waitFor([&] {
          // Looked up again after the click, since the screen on top may be another object than
          // the one held before.
          categories = dynamic_cast<screens::OvLibraryViewController*>(topOfLibraryTab(window));
          return categories && categories->deviceType() == source;
        })) {
      std::fprintf(stderr, "%s: the library tab did not move to source %lld\n", who, (long long)source);
      return nullptr;
    }
  }
  return categories;
}

// Opens the feature's row from the categories and returns the list behind it once ready accepts
// it. ready is called repeatedly while waiting, so it must bear repetition. It sees a list only
// after that list is visible and belongs to the source.
shell::OvTableViewController* openCategory(Hands& hands, MainWindow& window, int64_t source, int64_t feature,
                                           const std::function<bool(shell::OvTableViewController*)>& ready,
                                           const char* who) {
  screens::OvLibraryViewController* categories = openLibrary(hands, window, source, who);
  if (!categories) return nullptr;
  if (!waitFor([&] {
        // The position in the features array is the row in section 0: with features 7, 3, 9 the
        // feature 9 is row 2. It is looked up anew on each try because the array may still be
        // filling or changing.
        const auto& rows = categories->oServiceFeaturesArray();
        const auto at = std::find(rows.begin(), rows.end(), feature);
        return at != rows.end() && clickRow(hands, categories, {0, int(at - rows.begin())});
      })) {
    std::fprintf(stderr, "%s: the category %lld of source %lld could not be clicked\n", who, (long long)feature,
                 (long long)source);
    return nullptr;
  }
  shell::OvTableViewController* list = nullptr;
  if (!waitFor([&] {
        list = topOfLibraryTab(window);
        // The categories screen can remain on top for a moment after the click, so it is ruled out
        // by its pointer before the other tests.
        return list && list != categories && list->isVisible() && list->deviceType() == source && ready(list);
      })) {
    // list still holds what the last try saw, which tells a wrong or unready list apart from a
    // click that opened nothing.
    if (list && list != categories)
      std::fprintf(stderr, "%s: the list shown is of type %lld, source %lld, %d sections\n", who,
                   (long long)list->viewType(), (long long)list->deviceType(), list->numberOfSections());
    else
      std::fprintf(stderr, "%s: the category %lld opened no list\n", who, (long long)feature);
    return nullptr;
  }
  return list;
}

// Builds the player on the given PCM device and makes it the one the lists play through. Repeat is
// off and the play mode is normal, so songs run once and in list order, which playAndHear needs to
// compare a capture with its files.
ListPlayer::ListPlayer(Program& program, const std::string& pcmName, uint32_t rateHz)
    : program_(program), player_(deviceEnvironment(pcmName, rateHz)) {
  player_.setRepeatMode(MusicRepeatModeNone);
  player_.setPrefPlayMode(MusicPlayModeNormal);
  shell::installListPlayManager(&player_);
}

ListPlayer::~ListPlayer() {
  // The window's screens hold on to the controller they play through.
  program_.quit();
  // Members are destroyed after this body, so the manager is withdrawn while player_ still exists
  // and no pointer to a dead player stays installed.
  shell::installListPlayManager(nullptr);
}

// Plays the songs from the start step and compares what the device took with the decoded files.
// Two outcomes end it at once, a whole capture and a wrong one; any other verdict counts as the
// decoder falling behind and is tried again, up to four times. start runs once per attempt, so it
// must be able to begin the same playback again.
std::string playAndHear(MainWindow& window, MusicPlayManager& player, CaptureDevice& device, const std::string& title,
                        const std::vector<std::vector<int32_t>>& songs, const std::function<std::string()>& start,
                        const char* who) {
  size_t total = 0;
  // Two samples make one frame, one for each channel, so a song of 88200 samples adds 44100 frames
  // to the total the device must reach.
  for (const auto& song : songs) total += song.size() / 2;
  constexpr int kAttempts = 4;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Each attempt begins with a restarted device, so that samples from an earlier one do not
    // enter the comparison.
    device.restart();
    if (attempt > 1) {
      // Now playing opened over the list: back to it to play again.
      if (auto* music = visible<MusicViewController>(window)) music->popViewControllerAnimated();
      if (!waitFor([&] { return !visible<MusicViewController>(window); })) return "now playing did not close to play again";
    }
    if (const std::string wrong = start(); !wrong.empty()) return wrong;
    if (!waitFor([&] { return player.selectedMediaItem() && player.selectedMediaItem()->title() == title; }))
      return "the clicked song did not start";
    // The device takes samples only once the song's decoder is under way: a few of the
    // engine's level reports first.
    std::atomic<int> ticks{0};
    auto tick = platform::NotificationCenter::defaultCenter().addObserver(
        MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr, [&](const platform::Notification&) { ++ticks; });
    if (!waitFor([&] { return ticks.load() >= 4; })) return "the engine never reported its levels";
    device.setOpen(true);
    // Waits for at least the full number of frames, not for the player to say it is done, so the
    // comparison is not made on a capture that is still short.
    if (!waitFor([&] { return device.soundFrames() >= total; })) return "the songs did not come through whole";
    player.stop();
    ui::settle();
    const Heard heard = hear(device.samples(), songs, who);
    if (heard == Heard::Whole) return {};
    if (heard == Heard::Wrong) return "the capture is not the songs' files decoded";
  }
  return "the decoder fell behind the device at every attempt";
}

// Makes a runtime folder that looks as if a PulseAudio server had its socket there. The entry is
// an ordinary file, so a test for its presence succeeds while nothing can connect to it.
// XDG_RUNTIME_DIR is changed for this whole process, so call this before anything reads it.
bool pretendPulseAudio(const std::filesystem::path& runtime) {
  std::error_code ec;
  std::filesystem::create_directories(runtime / "pulse", ec);
  // The runtime directory is expected to be open to its owner alone, and programs may reject one
  // with wider permissions.
  if (ec || ::chmod(runtime.c_str(), 0700) != 0) return false;
  std::ofstream(runtime / "pulse" / "native").put('\n');
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return std::filesystem::exists(runtime / "pulse" / "native");
}

// Null means that no panel can be seen: there is no dock, its area is hidden, or the widget in it
// is of another type or hidden itself. Callers can therefore test the pointer alone.
PlayerPanelView* dockedPlayerPanel(MainWindow& window) {
  auto* dock = window.findChild<shell::PlayerPanelDock*>();
  if (!dock || !dock->panelArea()->isVisible()) return nullptr;
  auto* panel = qobject_cast<PlayerPanelView*>(dock->playerPanel());
  return panel && panel->isVisible() ? panel : nullptr;
}

// Resizes the window, then asks faults again and again for up to ten seconds, since a layout may
// need several rounds to come to rest. The first empty answer is success; otherwise the last
// answer is reported, as in "at 600 px: ...". faults must not change the window.
std::string atWidth(MainWindow& window, int width, const std::function<std::string()>& faults) {
  if (!resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  std::string found;
  if (waitFor(
          [&] {
            settle();
            return (found = faults()).empty();
          },
          std::chrono::seconds(10)))
    return "";
  return "at " + std::to_string(width) + " px: " + found;
}

// Clicks the first row that holds a song cell, whatever its title; song serves the messages. The
// album should therefore be the only import, or its song the first in the list.
std::string clickFirstImportedSong(Hands& hands, MainWindow& window, const std::string& song, const char* who) {
  std::optional<ui::IndexPath> row;
  auto* songs = openCategory<screens::OvMusicListViewController>(
      hands, window, DeviceTypeDocument, FeatureTypeMusicList,
      [&row](auto* l) {
        // Forgets the row of the previous try, as the list may have been refilled since. When
        // openCategory succeeds, its last call here found a row, which is why row can be read
        // without a test below.
        row.reset();
        for (int section = 0; l->viewType() == ViewTypeMusicList && section < l->numberOfSections() && !row; ++section)
          for (int r = 0; r < l->numberOfRows(section) && !row; ++r)
            if (l->cellData({section, r}).template canConvert<mediacell::SongCellData>()) row = ui::IndexPath{section, r};
        return row.has_value();
      },
      who);
  if (!songs) return "the imported song list does not list " + song;
  if (!clickRow(hands, songs, *row)) return song + " could not be clicked";
  return "";
}

// Now playing may already be open, and then nothing is clicked. Otherwise the song is in the
// docked panel and its artwork leads there.
std::string openNowPlayingByArtwork(Hands& hands, MainWindow& window) {
  if (!waitFor([&] { return visible<MusicViewController>(window) || dockedPlayerPanel(window); }))
    return "neither now playing nor the panel shows the song";
  if (visible<MusicViewController>(window)) return "";
  // The panel is not tested again: the wait above ended with one of the two visible, and now
  // playing has just been ruled out.
  QWidget* artwork = dockedPlayerPanel(window)->findChild<QWidget*>(QStringLiteral("oArtworkIV"));
  if (!artwork || !clickWhenSteady(hands, [&] { return artwork; })) return "the panel's artwork could not be clicked";
  if (!waitFor([&] { return visible<MusicViewController>(window) != nullptr; }))
    return "the panel's artwork did not open now playing";
  return "";
}

// Counts as done when now playing is not shown, so it can be called without knowing the state.
std::string closeNowPlaying(Hands& hands, MainWindow& window) {
  auto* music = visible<MusicViewController>(window);
  if (!music) return "";
  auto* close = music->findChild<QPushButton*>(QStringLiteral("oCloseBtn"));
  if (!close || !clickWhenSteady(hands, [&] { return close; })) return "now playing's close button could not be clicked";
  if (!waitFor([&] { return !visible<MusicViewController>(window); })) return "now playing did not close";
  return "";
}

// key names a string in the program's table, not the text itself, so the choice works in whatever
// language is shown. True once the entry was clicked and no menu is visible any more.
bool chooseFromNowPlayingMenu(Hands& hands, MusicViewController& music, const char* key) {
  const auto openMenu = []() -> QMenu* {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
    return nullptr;
  };
  auto* settings = music.findChild<QPushButton*>(QStringLiteral("oSettingBtn"));
  if (!settings || !waitFor([&] { return settings->isVisible() && settings->isEnabled(); })) return false;
  settle();
  hands.click(settings);
  QMenu* menu = nullptr;
  QAction* action = nullptr;
  if (!waitFor([&] {
        menu = openMenu();
        action = nullptr;
        if (menu)
          for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled() && plain(a->text()) == plain(ui::Strings::ids(key))) action = a;
        // As in chooseFromRowMenu, the menu's window must be on the screen before a click can
        // reach it.
        return action && menu->windowHandle() && menu->windowHandle()->isExposed();
      }))
    return false;
  hands.click(menu, menu->actionGeometry(action).center());
  return waitFor([&] { return openMenu() == nullptr; });
}

bool clickComplete(Hands& hands, ui::PresentationHost& host) {
  // Taken before the click, because success is measured against it: with two screens presented,
  // one remaining is enough. Waiting for none would fail when the finished screen lay over
  // another.
  const size_t presented = host.presented().size();
  const QString text = plain(ui::Strings::ids("IDS_BTN_COMPLETE"));
  if (!clickWhenSteady(hands, [&]() -> QWidget* {
        return shown<QToolButton>([&](QToolButton* b) { return b->isEnabled() && plain(b->text()) == text; });
      }))
    return false;
  return waitFor([&] { return host.presented().size() < presented; });
}

// Clicks a widget that may be sliding in, replaced or covered. It must be visible, in the same
// place on two tries running, and the topmost thing at its centre. Seen at y 300, then 220, then
// 220 again, it is clicked on the third try. find is called on every try, so it may return null or
// a new widget each time.
bool clickWhenSteady(Hands& hands, const std::function<QWidget*()>& find, bool mustBeEnabled) {
  // No earlier position is known yet, so the first sighting normally just records one.
  QPoint last(-1, -1);
  QWidget* widget = nullptr;
  if (!waitFor([&] {
        settle();
        widget = find();
        if (!widget || !widget->isVisible() || (mustBeEnabled && !widget->isEnabled())) return false;
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        const bool still = at == last;
        last = at;
        QWidget* top = QApplication::widgetAt(widget->mapToGlobal(widget->rect().center()));
        // A child of the widget, such as a label inside a button, may be the one on top; anything
        // else there would take the click.
        return still && top && (top == widget || widget->isAncestorOf(top));
      }))
    return false;
  hands.click(widget);
  return true;
}

// Goes from the create row through the name entry to its closing, by the Return key or the Save
// button as confirm says. It does not look for the new playlist in the list; playlistRow can do
// that afterwards.
std::string createPlaylist(Hands& hands, screens::OvPlaylistListViewController* list, const char* name,
                           ConfirmBy confirm) {
  std::optional<ui::IndexPath> create;
  // Looks at row 0 of each section, so a create row further down would not be found.
  for (int section = 0; section < list->numberOfSections() && !create; ++section)
    if (list->isCreateRow({section, 0})) create = ui::IndexPath{section, 0};
  if (!create || !waitFor([&] { return clickRow(hands, list, *create); })) return "the create row could not be clicked";
  CreatePlaylistDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = shown<CreatePlaylistDialogView>()) != nullptr && dialog->isEnabled(); }))
    return "the create row opened no name entry";
  QLineEdit* field = dialog->oTextField();
  hands.click(field);
  // Keys go to whatever has the focus, so typing must wait until the click has moved it to the
  // field.
  if (!waitFor([&] { return field->hasFocus(); })) return "the name field took no focus";
  if (!hands.type(name)) return "the keyboard map cannot type the name";
  if (!waitFor([&] { return field->text() == QString::fromLatin1(name); })) return "the typed name did not arrive";
  // The dialog may be deleted when it closes. A QPointer turns null then, so the waits below can
  // ask whether it is gone without touching a dead object.
  QPointer<CreatePlaylistDialogView> open(dialog);
  if (confirm == ConfirmBy::Return) {
    hands.key(XK_Return);
    if (!waitFor([&] { return !open || !open->isVisible(); })) return "Return left the name entry open";
    return "";
  }
  if (!clickWhenSteady(hands, [&]() -> QWidget* { return dialog->oSaveBtn(); }, true)) return "Save stays off with a name typed";
  if (!waitFor([&] { return !open || !open->isVisible(); })) return "Save left the name entry open";
  return "";
}

// Goes to the home tab and presses the first action at the right of its title bar. Null if the
// home tab or that button could not be clicked, or if the settings did not appear.
settingsui::OvUIUXSettingViewController* openSettings(Hands& hands, MainWindow& window) {
  if (!clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeHome); }, true))
    return nullptr;
  QToolButton* button = nullptr;
  if (!waitFor([&] {
        settle();
        QAction* settingsAction = nullptr;
        for (auto* c : window.findChildren<shell::ListContainerViewController*>())
          if (c->isVisible() && c->viewType() == ViewTypeHomeView && !c->navigationItem().rightActions.isEmpty())
            settingsAction = c->navigationItem().rightActions.front();
        // The action itself has no place on the screen, so the shown button that carries it is
        // found through its default action.
        button = settingsAction ? shown<QToolButton>([&](QToolButton* b) {
          return b->defaultAction() == settingsAction && b->isEnabled();
        })
                                : nullptr;
        return button != nullptr;
      }))
    return nullptr;
  hands.click(button);
  settingsui::OvUIUXSettingViewController* settings = nullptr;
  waitFor([&] { return (settings = shown<settingsui::OvUIUXSettingViewController>()) != nullptr; });
  return settings;
}

// Collects the visible lists of all windows. allWidgets promises no order, so callers should not
// depend on which list comes first.
std::vector<settingsui::SettingsTableViewController*> shownSettingsLists() {
  std::vector<settingsui::SettingsTableViewController*> lists;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* list = qobject_cast<settingsui::SettingsTableViewController*>(widget); list && list->isVisible())
      lists.push_back(list);
  return lists;
}

// Measures each title against the room the cell renderer itself would give it, and returns one
// phrase per title that is too wide, or an empty string. With wrappingRows false, multi-line rows
// are left out, since their titles may run over several lines.
std::string cutSettingTitles(settingsui::SettingsTableViewController& list, bool wrappingRows) {
  const char* name = list.metaObject()->className();
  QAbstractItemView* view = list.tableView()->view();
  const QFontMetrics metrics(view->font());
  std::string faults;
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const ui::IndexPath path{section, row};
      const QVariantMap cell = list.cellData(path).toMap();
      if (list.cellKind(path) != QLatin1String("SettingCell") || !cell.contains("cellType")) continue;
      if (!wrappingRows && cell.value("cellType").toLongLong() == SettingCellTypeMultiLine) continue;
      const QString title = cell.value("title").toString().trimmed();
      if (title.isEmpty()) continue;
      const QRect rect = view->visualRect(list.tableView()->model()->indexFor(path));
      const QRectF room = settingsui::SettingCellRenderer::titleRect(rect, cell, view->font());
      // A title exactly as wide as its room passes. The width in the message is cut to whole
      // pixels, so a room of 99.6 is reported as 99.
      if (metrics.horizontalAdvance(title) > room.width())
        faults += std::string(name) + " cuts \"" + title.toStdString() + "\" to " + std::to_string(int(room.width())) +
                  " px; ";
    }
  return faults;
}

bool resizeWindow(MainWindow& window, int width) {
  window.move(0, 0);
  window.resize(width, 800);
  // Having the size is not enough: the program switches between its phone and pad layouts, and the
  // step ends once the layout in force is the one that fits the new size.
  return waitFor([&] { return window.width() == width && shell::isPad() == shell::padLayoutFits(width, window.height()); });
}

// Splits PATH at its colons. For "/usr/bin::/bin" it tries "/usr/bin", skips the empty piece
// between the colons and then tries "/bin". When PATH is unset, two usual folders stand in for it.
bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    // No further colon means that the piece just tried was the last; adding one to npos would wrap
    // round to 0 and start over.
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// Puts an xdg-open of its own at the front of PATH, so a program started by name finds it before
// the system's. Call it before the program opens a page. The change holds for this process and
// those it starts, and the folder must stay in place as long.
bool installSignInBrowser(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto script = folder / "xdg-open";
  // The script takes a local page, reads the address of its refresh tag, turns escaped ampersands
  // back into plain ones and fetches it with curl, following at most two redirects. It exits with
  // 1 if the file or the address is missing. The stream is a temporary, so the file is closed
  // before its mode is set.
  std::ofstream(script) << R"sh(#!/bin/sh
[ -f "$1" ] || exit 1
url=$(sed -n 's/.*http-equiv="refresh" content="0;url=\([^"]*\)".*/\1/p' "$1" | sed 's/&amp;/\&/g')
[ -n "$url" ] || exit 1
exec curl --silent --location --max-redirs 2 --output /dev/null "$url"
)sh";
  if (::chmod(script.c_str(), 0755) != 0) return false;
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (folder.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  return true;
}

// Points the program at other Apple Music addresses through its environment, so it has to run
// before the program reads these variables. The values stay set for the rest of the process.
void useFakeAppleMusic(const std::string& apiBase, const std::string& serverUrl) {
  ::setenv("ORVALO_APPLE_MUSIC_API_BASE_URL", apiBase.c_str(), 1);
  ::setenv("ORVALO_APPLE_MUSIC_SERVER_URL", serverUrl.c_str(), 1);
  ::setenv("ORVALO_SECRET_STORE", "file", 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);
}

QWidget* homeServiceButton(MainWindow& window, int64_t source) {
  auto* card = visible<screens::AppleMusicTableViewCell>(window);
  if (!card) return nullptr;
  // Source 5 gets the card's Spotify button; every other value gets the Apple Music one.
  return source == 5 ? card->spotifyView() : card->appleMusicView();
}

// Goes from the home screen through the service's button to one of its categories. It ends with
// the click on the row, so the caller has to wait for the list that opens.
std::string openServiceCategory(Hands& hands, MainWindow& window, int64_t source, int64_t feature) {
  if (!clickWhenSteady(hands, [&]() -> QWidget* { return homeServiceButton(window, source); }))
    return "the home screen's service button could not be clicked";
  streamingui::OvStreamingDetailViewController* categories = nullptr;
  if (!waitFor([&] {
        categories = nullptr;
        for (auto* shown : window.findChildren<streamingui::OvStreamingDetailViewController*>())
          if (shown->isVisible() && shown->deviceType() == source) categories = shown;
        return categories != nullptr;
      }))
    return "the service button did not open the service's categories";
  const auto& rows = categories->oSelectedServiceArray();
  // As in openCategory, the place in the array is the row in section 0. Here it is read once, so
  // the categories must be filled by the time their screen is visible.
  const auto at = std::find(rows.begin(), rows.end(), feature);
  if (at == rows.end() || !clickRow(hands, categories, {0, int(at - rows.begin())}))
    return "the category " + std::to_string(feature) + " could not be clicked";
  return "";
}

// Checks that the title bar above screen shows one indicator and no other, drawn from the named
// image rather than as words, and lying fully inside the bar. With an out folder it also saves a
// picture, but only after every test has passed.
std::string checkTitleMark(QWidget* screen, int indicator, const char* image, const QString& out, const char* name) {
  shell::ListContainerViewController* container = nullptr;
  // Climbs from the screen to the nearest list container around it, since the title belongs to the
  // container.
  for (QWidget* w = screen; w && !container; w = w->parentWidget())
    container = qobject_cast<shell::ListContainerViewController*>(w);
  if (!container) return "the screen is in no list container";
  shell::NaviTitleView* title = container->naviTitleView();
  if (!title || !title->isVisible()) return "the title bar shows no indicators";
  const auto which = shell::NaviTitleView::Indicator(indicator);
  // Compares each flag with the one state it may have: on for the indicator asked for, off for the
  // rest. A missing mark and a surplus one thus fail alike.
  for (int i = 0; i < shell::NaviTitleView::IndicatorCount; ++i)
    if (title->display().shown[size_t(i)] != (i == indicator)) return "the title bar shows other indicators than the mark";
  auto* mark = qobject_cast<QLabel*>(title->indicator(which));
  if (!mark || !mark->isVisible()) return "the mark is not shown";
  if (mark->property("orvalo_image").toString() != QString::fromLatin1(image))
    return "the mark shows \"" + mark->property("orvalo_image").toString().toStdString() + "\"";
  if (mark->pixmap().isNull() || !mark->text().isEmpty())
    return "the mark is drawn as the words \"" + mark->text().toStdString() + "\"";
  // geometry() is given in the coordinates of the mark's parent, so this comparison relies on the
  // title view being that parent.
  if (!title->rect().contains(mark->geometry())) return "the mark lies outside the title bar";
  if (!out.isEmpty()) {
    settle();
    QWidget* bar = title->parentWidget() ? title->parentWidget() : title;
    const QImage grabbed = bar->grab().toImage();
    // Three times the size makes a small mark easier to judge by eye: a bar of 400 by 44 pixels is
    // saved as 1200 by 132.
    grabbed.scaled(grabbed.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
  }
  return "";
}

}  // namespace windowcheck
