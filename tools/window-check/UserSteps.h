#pragma once
// What a user does again and again in the checks in real windows, with real pointer events:
// rows of a list clicked, the library tab opened on a source and one of its categories, a song
// clicked and heard whole through the capture device, and the screen saved as they see it.

#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Hands.h"
#include "WindowCheck.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/quick/StoredQuickFunction.h"
#include "ui/table/IndexPath.h"

class MainWindow;
class MusicViewController;
class PlayerPanelView;
namespace shell {
class OvTableViewController;
}
namespace settingsui {
class OvUIUXSettingViewController;
class SettingsTableViewController;
}
namespace ui {
class PresentationHost;
}
namespace screens {
class OvLibraryViewController;
class OvPlaylistListViewController;
}

namespace windowcheck {

// The folder of a check's arguments `--out DIR`, where its screens are saved; empty (none saved)
// without them.
QString outFolder(int argc, char** argv);
// A check's failure told after its name on stderr: the exit status 1.
int fail(const char* who, const std::string& what);
// A check that needs synthetic input on an X server without XTest, told skipped: the exit status 77.
constexpr int kSkipped = 77;
int skipWithoutXTest(const char* who);

// The program's window once it shows, raised and made the active one as a user's click makes it
// (and, with `untilActive`, once the window system has done so). "" with `window` set, else what
// went wrong.
std::string launchInFront(Program& program, MainWindow*& window, bool untilActive = true);

// The program launched and `steps` taken on its window, then the program closed: the check's exit
// status, 0 when they held, else 1 with what went wrong told after `who`.
int runOnWindow(Program& program, const char* who, const std::function<std::string(MainWindow&)>& steps);

// An album of `count` quiet songs, each `frames` long at 44.1 kHz and 16 bits, written into `folder`
// as song1.flac… and titled "`title` 1"… in track order. False when one cannot be written.
bool writeAlbum(const std::filesystem::path& folder, const std::string& album, const std::string& title, int count,
                uint32_t frames);

// The quick functions kept in the home's library as the program keeps them, the store of the
// program's screens while this lives.
class KeptQuickFunctions {
 public:
  KeptQuickFunctions() { shell::QuickFunctionStore::install(&store_); }
  ~KeptQuickFunctions() { shell::QuickFunctionStore::install(nullptr); }
  KeptQuickFunctions(const KeptQuickFunctions&) = delete;
  KeptQuickFunctions& operator=(const KeptQuickFunctions&) = delete;

 private:
  shell::StoredQuickFunctionStore store_;
};

// Closes the program as it goes: made after the hands and the fakes, it closes the window before
// they go.
class QuitAtEnd {
 public:
  explicit QuitAtEnd(Program& program) : program_(program) {}
  ~QuitAtEnd() { program_.quit(); }
  QuitAtEnd(const QuitAtEnd&) = delete;
  QuitAtEnd& operator=(const QuitAtEnd&) = delete;

 private:
  Program& program_;
};

// Layout, deferred work and animations done (ui::settle).
void settle();

// The whole X screen saved as `out`/`name`.png; nothing without a folder.
void screenshot(const QString& out, const char* name);

// Where a row of a list shows, scrolled into view; nullopt while it is not there.
std::optional<QPoint> rowCentre(shell::OvTableViewController* list, ui::IndexPath path);
// Button 1 is the left, 3 the right one.
bool clickRow(Hands& hands, shell::OvTableViewController* list, ui::IndexPath path, unsigned button = 1);
// A menu entry's or button's text without its mnemonic marks.
QString plain(QString text);
// A right click on the row, then the entry of the context menu it opened.
bool chooseFromRowMenu(Hands& hands, shell::OvTableViewController* list, ui::IndexPath path, const QString& entry);
// The row whose song is titled `title` in a song list; nullopt while there is none.
std::optional<ui::IndexPath> songRow(shell::OvTableViewController& list, const std::string& title);
// The row of the playlist named `name` in a playlist list; nullopt while there is none.
std::optional<ui::IndexPath> playlistRow(screens::OvPlaylistListViewController& list, const QString& name);

// A new playlist from the create row of a playlist list: the row clicked, `name` typed into the
// name entry and Save clicked (or Return pressed). "" once saved, else what went wrong.
enum class ConfirmBy { Save, Return };
std::string createPlaylist(Hands& hands, screens::OvPlaylistListViewController* list, const char* name,
                           ConfirmBy confirm = ConfirmBy::Save);

// Whether `program` is an executable in a folder of PATH.
bool onPath(const char* program);

// A browser stand-in for the streaming sign-in, put first on PATH as `folder`/xdg-open: it opens
// the local page file it is given (never an address), loads the authorisation page the page's
// refresh leads to and follows its redirect to the program's loopback listener, as a user's
// browser does once the user agreed. Needs curl.
bool installSignInBrowser(const std::filesystem::path& folder);

// The widget `find` names, clicked where it is seen once it stays put and nothing lies over its
// middle (and, if asked, once it is enabled). It is looked up again at every look: a list
// reloading makes its cells anew. False when that never happens.
bool clickWhenSteady(Hands& hands, const std::function<QWidget*()>& find, bool mustBeEnabled = false);

// The Complete button of the modal screen on top of `host`, clicked once it stays put; true once
// that screen is gone.
bool clickComplete(Hands& hands, ui::PresentationHost& host);

// From the home tab, nothing over it, the settings button of its bar clicked: the settings list
// once it shows; nullptr when it does not.
settingsui::OvUIUXSettingViewController* openSettings(Hands& hands, MainWindow& window);

// The settings lists on screen.
std::vector<settingsui::SettingsTableViewController*> shownSettingsLists();
// The titles of `list`'s settings rows that do not fit their room, each as `<list> cuts "<title>" to
// N px; ` ("" when every one fits). Rows drawn otherwise (notes, check lists) are not looked at;
// titles of rows that wrap only with `wrappingRows`.
std::string cutSettingTitles(settingsui::SettingsTableViewController& list, bool wrappingRows);

// The row of `settingRow` clicked in the shown settings list of class `List`: the list, or nullptr
// when no such list shows or it has no such row.
template <typename List>
List* clickListedSetting(Hands& hands, int64_t settingRow) {
  List* list = nullptr;
  if (!waitFor([&] { return (list = shown<List>()) != nullptr; })) return nullptr;
  const auto row = list->indexPathFromSettingRow(settingRow);
  return row && clickRow(hands, list, *row) ? list : nullptr;
}

// The window wholly on the X screen (whose height the tab bar must fit in), 800 px high and
// `width` wide, once its layout follows that size.
bool resizeWindow(MainWindow& window, int width);

// A dialog's button, clicked once the dialog is shown and in place; true once it has gone.
template <typename Dialog>
bool clickDialogButton(Hands& hands, const char* outlet) {
  QPushButton* button = nullptr;
  if (!waitFor([&] {
        Dialog* dialog = shown<Dialog>();
        button = dialog ? dialog->template findChild<QPushButton*>(QString::fromLatin1(outlet)) : nullptr;
        return button && button->isVisible() && button->isEnabled() && dialog->isEnabled() &&
               QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size())
                   .contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
      }))
    return false;
  settle();
  QPointer<QPushButton> guard(button);
  hands.click(button);
  return waitFor([&] { return !guard || !guard->isVisible(); });
}

// The library tab clicked, nothing presented over the tabs, and its source chosen on the
// selector when another shows: its category list on `source`. nullptr, with the reason on
// stderr after `who`, when that does not happen.
screens::OvLibraryViewController* openLibrary(Hands& hands, MainWindow& window, int64_t source, const char* who);
// The category list's row of `feature` clicked; the shown content screen of its container once
// `ready` holds of it (its class and rows are the caller's to judge).
shell::OvTableViewController* openCategory(Hands& hands, MainWindow& window, int64_t source, int64_t feature,
                                           const std::function<bool(shell::OvTableViewController*)>& ready,
                                           const char* who);
template <typename List>
List* openCategory(Hands& hands, MainWindow& window, int64_t source, int64_t feature,
                   const std::function<bool(List*)>& ready, const char* who) {
  return dynamic_cast<List*>(openCategory(
      hands, window, source, feature,
      [&](shell::OvTableViewController* shown) {
        auto* list = dynamic_cast<List*>(shown);
        return list && ready(list);
      },
      who));
}

// The controller the lists play through while a check runs, on the real engine playing into
// the capture PCM (this machine has no sound card, where the program's own one plays to the
// null device). It outlives the program's window: going, it closes the program first.
class ListPlayer {
 public:
  ListPlayer(Program& program, const std::string& pcmName, uint32_t rateHz);
  ~ListPlayer();
  ListPlayer(const ListPlayer&) = delete;
  ListPlayer& operator=(const ListPlayer&) = delete;
  MusicPlayManager& player() { return player_; }

 private:
  Program& program_;
  MusicPlayManager player_;
};

// A runtime folder in which PulseAudio's socket stands, as on a desktop that runs it, made the
// process's XDG_RUNTIME_DIR: the program takes ALSA's "default" for the sound server's route.
bool pretendPulseAudio(const std::filesystem::path& runtime);

// The player panel docked beside the lists, while it shows.
PlayerPanelView* dockedPlayerPanel(MainWindow& window);

// The window at `width`, then `faults` judged until they hold as the screen follows (its texts
// and meters settle with the song's first reports). "" when they hold, else where and what.
std::string atWidth(MainWindow& window, int width, const std::function<std::string()>& faults);

// The imported library's song list opened from the library tab and its first song clicked; "" once
// clicked, else what went wrong, the song named `song`.
std::string clickFirstImportedSong(Hands& hands, MainWindow& window, const std::string& song, const char* who);

// Now playing shown for the song just started: a played list opens it; when it was closed since,
// the docked panel's artwork is clicked to open it. "" once it shows.
std::string openNowPlayingByArtwork(Hands& hands, MainWindow& window);

// Now playing, when it shows, closed by its close button, clicked once the screen rests (it slides
// in from the top as it opens): back to the list it was opened from. "" once it is gone.
std::string closeNowPlaying(Hands& hands, MainWindow& window);

// Now playing's settings button clicked, then the entry of its menu whose text is the string
// `key`; true once the menu closed on that entry.
bool chooseFromNowPlayingMenu(Hands& hands, MusicViewController& music, const char* key);

// A song started by `start` (which clicks its row; it answers what went wrong, or "") and
// heard: once the engine reports its levels the device opens, and the capture must be `songs`
// decoded, one after the other. A capture that shows the decoder falling behind a busy
// machine's clock is tried again, after now playing is closed, up to four times. "" when it
// was heard whole, else what went wrong.
std::string playAndHear(MainWindow& window, MusicPlayManager& player, CaptureDevice& device, const std::string& title,
                        const std::vector<std::vector<int32_t>>& songs, const std::function<std::string()>& start,
                        const char* who);

// The program pointed at a fake of the second streaming service at these addresses, on loopback,
// its secrets kept in a file.
void useFakeAppleMusic(const std::string& apiBase, const std::string& serverUrl);

// Home's button of the streaming service `source` (5 or 6); nullptr while home shows none.
QWidget* homeServiceButton(MainWindow& window, int64_t source);

// Home's button of the service `source` clicked, then the row of `feature` in the service's
// category list; "" once clicked, else what went wrong.
std::string openServiceCategory(Hands& hands, MainWindow& window, int64_t source, int64_t feature);

// The title bar of the list container that holds `screen` shows the store's or service's mark
// `indicator` (a NaviTitleView indicator) alone, as its picture `image`, not as words. Saves the
// bar three times enlarged as `name`.png in `out`. "" when so, else what is wrong.
std::string checkTitleMark(QWidget* screen, int indicator, const char* image, const QString& out, const char* name);

}  // namespace windowcheck
