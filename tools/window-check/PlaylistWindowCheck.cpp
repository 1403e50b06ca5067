// playlist-window: a playlist made, filled, reordered and played, checked in a real window with
// real pointer and key events (XTest) and by what the sound device received. A fresh home whose
// imported library holds four short songs of distinct tones starts the program as main() does.
// From the imported library's playlist list the create row makes a playlist (its name typed);
// from the song list three songs go into it one by one through the song menu's add-to-playlist
// chooser; the playlist's sort list (its menu's sort entry) moves the last song to the top with
// the row's context menu; a click on the playlist's first song plays it. The output goes into an
// ALSA "file" PCM (an asoundrc in the fresh home) that writes into a pipe: the capture must be the
// three songs decoded from their files, in the new order, joined sample for sample with no
// silence between them. Then the playlist's last song plays from its row to the queue's end
// (repeat is off): once the player stopped, neither the playlist nor the song list marks a song
// as playing; played again by the docked panel's play button, the song list marks it again.
// With --minimise the sort list is left by minimising the window instead of Complete: the sort
// list closes and the new order is kept (the capture is checked the same).
//   playlist-window [--minimise] [--out DIR]   (run under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/EditPlaylistDialogView.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/controls/ShrinkingLabel.h"
#include "ui/kit/Anim.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "playlistcapture";
constexpr const char* kPlaylistName = "Evening Set";

// Four songs of distinct tones and lengths (frames that fill no whole block of any size the
// engine uses), each over two seconds: the engine names the next song on its background tick,
// well inside a song. The playlist takes the first three.
struct Song {
  const char* title;
  double hz;
  uint32_t frames;
};
constexpr Song kSongs[] = {
    {"Amber Tone", 330.0, 101237}, {"Birch Tone", 495.0, 110001}, {"Cedar Tone", 660.0, 97331}, {"Dune Tone", 880.0, 92919}};
constexpr int kChosen[] = {0, 1, 2};
// The last song added moves to the top.
constexpr int kPlayed[] = {2, 0, 1};

int fail(const char* what) {
  std::fprintf(stderr, "playlist-window: FAILED: %s\n", what);
  return 1;
}

// A 16-bit stereo tone; neither channel starts at zero, so the song's first frame is not
// mistaken for the device's leading silence.
bool writeSong(const std::filesystem::path& path, const Song& song, int track) {
  return windowcheck::writeFlac(
      path, {{"TITLE", song.title}, {"ALBUM", "Four Woods"}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", std::to_string(track)}},
      kRateHz, 16, song.frames,
      [&](uint32_t frame, int channel) { return windowcheck::toneSample(song.hz, kRateHz, frame, channel); });
}

using windowcheck::chooseFromRowMenu;
using windowcheck::clickDialogButton;
using windowcheck::clickRow;
using windowcheck::plain;
using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;
using windowcheck::songRow;
using windowcheck::playlistRow;


// One of the imported library's categories, from the library tab.
template <typename List>
List* openCategory(Hands& hands, MainWindow& window, int64_t feature, const std::function<bool(List*)>& ready) {
  return windowcheck::openCategory<List>(hands, window, DeviceTypeDocument, feature, ready, "playlist-window");
}

// A new playlist from the create row: its name typed and saved, then the song chooser that
// follows closed with nothing chosen. Empty when the list shows it, else what went wrong.
std::string createPlaylist(Hands& hands, MainWindow& window, ui::PresentationHost& host) {
  auto* list = openCategory<screens::OvPlaylistListViewController>(
      hands, window, FeatureTypePlaylist, [](auto* l) { return l->viewType() == ViewTypePlaylist && l->numberOfSections() > 0; });
  if (!list) return "the imported library's playlist list is not shown";
  if (const std::string created = windowcheck::createPlaylist(hands, list, kPlaylistName); !created.empty()) return created;
  if (!waitFor([&] {
        return !host.presented().empty() &&
               shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; }) != nullptr;
      }))
    return "no song chooser followed the new playlist";
  if (!windowcheck::clickComplete(hands, host)) return "the song chooser did not close on Complete";
  if (!waitFor([&] {
        list = visible<screens::OvPlaylistListViewController>(window);
        return list && playlistRow(*list, QString::fromLatin1(kPlaylistName));
      }))
    return "the playlist list does not show the new playlist";
  return {};
}

// A song of the song list into the playlist: its row's menu, add to playlist, the playlist
// ticked in the chooser, Complete.
std::string addSong(Hands& hands, MainWindow& window, ui::PresentationHost& host, const char* title, const QString& out) {
  auto* songs = openCategory<screens::OvMusicListViewController>(
      hands, window, FeatureTypeMusicList, [&](auto* l) { return l->viewType() == ViewTypeMusicList && songRow(*l, title); });
  if (!songs) return "the song list does not show the song";
  const auto row = songRow(*songs, title);
  // The right-click shows the song's own menu at once.
  if (!chooseFromRowMenu(hands, songs, *row, plain(ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST"))))
    return "the song's row menu offers no add to playlist";
  screens::OvPlaylistListViewController* chooser = nullptr;
  std::optional<ui::IndexPath> target;
  if (!waitFor([&] {
        chooser = shown<screens::OvPlaylistListViewController>([](auto* l) { return l->viewType() == ViewTypeAddPlaylist; });
        return chooser && (target = playlistRow(*chooser, QString::fromLatin1(kPlaylistName)));
      }))
    return "add to playlist opened no chooser listing the playlist";
  // Its explanation: one line that shrinks to fit, never below half its size.
  auto* explain = dynamic_cast<ShrinkingLabel*>(chooser->explainLabel());
  if (!explain || explain->wordWrap() || !waitFor([&] { return explain->isVisible(); }))
    return "the chooser's explanation is not one shrinking line";
  static bool shot = false;
  if (!std::exchange(shot, true)) {
    // Shot once it has slid in.
    waitFor([] { return ui::Anim::runningCount() == 0; });
    windowcheck::settle();
    windowcheck::screenshot(out, "2-chooser");
  }
  auto ticked = [&] {
    const auto found = playlistRow(*chooser, QString::fromLatin1(kPlaylistName));
    return found && chooser->cellData(*found).value<screens::PlaylistCellData>().checkOn;
  };
  if (!waitFor([&] { return clickRow(hands, chooser, *target); }) || !waitFor(ticked))
    return "a click on the playlist did not tick it";
  if (!windowcheck::clickComplete(hands, host)) return "the chooser did not close on Complete";
  return {};
}

// The playlist's own song list, from its row in the playlist list.
screens::OvMusicListViewController* openPlaylist(Hands& hands, MainWindow& window, size_t members) {
  auto* list = openCategory<screens::OvPlaylistListViewController>(hands, window, FeatureTypePlaylist, [](auto* l) {
    return l->viewType() == ViewTypePlaylist && playlistRow(*l, QString::fromLatin1(kPlaylistName));
  });
  if (!list || !clickRow(hands, list, *playlistRow(*list, QString::fromLatin1(kPlaylistName)))) return nullptr;
  screens::OvMusicListViewController* songs = nullptr;
  waitFor([&] {
    songs = visible<screens::OvMusicListViewController>(window);
    return songs && songs->viewType() == ViewTypePlaylistMusicList && songs->query() &&
           songs->query()->allMediaItems().size() == members;
  });
  return songs;
}

std::vector<std::string> titlesOf(shell::OvTableViewController& list) {
  std::vector<std::string> titles;
  if (list.query())
    for (const auto& item : list.query()->allMediaItems()) titles.push_back(item ? item->title().value_or("") : "");
  return titles;
}

// The playlist's sort list from its menu: the last song moved to the top with its row's
// context menu, then Complete.
std::string reorder(Hands& hands, MainWindow& window, ui::PresentationHost& host, bool minimise, const QString& out) {
  auto* list = openCategory<screens::OvPlaylistListViewController>(hands, window, FeatureTypePlaylist, [](auto* l) {
    return l->viewType() == ViewTypePlaylist && playlistRow(*l, QString::fromLatin1(kPlaylistName));
  });
  if (!list) return "the playlist list does not show the playlist";
  if (!chooseFromRowMenu(hands, list, *playlistRow(*list, QString::fromLatin1(kPlaylistName)),
                         plain(ui::Strings::ids("IDS_LBL_DIALOG_EDITPLAYLIST_SORTSONG2"))))
    return "the playlist's row menu offers no sort entry";
  screens::OvMusicListViewController* sort = nullptr;
  if (!waitFor([&] {
        sort = shown<screens::OvMusicListViewController>([](auto* l) { return l->viewType() == ViewTypePlaylistSortSong; });
        return sort && sort->query() && sort->query()->allMediaItems().size() == std::size(kChosen);
      }))
    return "the sort list did not open with the playlist's songs";
  const QString up = ui::Strings::ids("IDS_MENU_MOVE_UP");
  for (int k = 0; k < 2; ++k) {
    const auto row = songRow(*sort, kSongs[kPlayed[0]].title);
    if (!row || !chooseFromRowMenu(hands, sort, *row, up)) return "the sort list's row offers no Move Up";
  }
  std::vector<std::string> expected;
  for (int k : kPlayed) expected.push_back(kSongs[k].title);
  if (!waitFor([&] { return titlesOf(*sort) == expected; })) return "the sort list does not show the new order";
  if (!minimise) {
    if (!windowcheck::clickComplete(hands, host)) return "the sort list did not close on Complete";
    return {};
  }
  windowcheck::screenshot(out, "sort-before-minimise");
  QPointer<screens::OvMusicListViewController> sortList(sort);
  window.showMinimized();
  if (!waitFor([&] { return window.isMinimized(); })) return "the window was not minimised";
  window.showNormal();
  if (!waitFor([&] { return !window.isMinimized() && window.isVisible(); })) return "the window was not restored";
  windowcheck::settle();
  if (!waitFor([&] { return !sortList || !sortList->isVisible(); }, std::chrono::seconds(10)))
    return "the sort list stayed over the window after it was minimised";
  windowcheck::screenshot(out, "sort-after-minimise");
  // The playlist's songs, as its song list shows them again, are in the new order.
  auto* songs = openPlaylist(hands, window, std::size(kChosen));
  if (!songs) return "the playlist's songs are not shown after the window came back";
  if (!waitFor([&] { return titlesOf(*songs) == expected; }, std::chrono::seconds(10)))
    return "the new order was thrown away when the window was minimised";
  windowcheck::screenshot(out, "sort-kept-after-minimise");
  return {};
}

// Whether `list` shows its playing mark over a row.
bool marksAPlayingRow(shell::OvTableViewController& list) {
  QWidget* mark = list.tableView()->playingMark();
  return mark && mark->isVisible();
}

// The playlist's last song played from its row to its end, and the queue with it (repeat is
// off): the player stops, and neither the playlist nor the song list marks a song as playing.
std::string playOut(Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out) {
  // Now playing, still open over the list the songs were played from, is closed first.
  if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  auto* playlist = openPlaylist(hands, window, std::size(kChosen));
  if (!playlist) return "the playlist is not shown to play its last song";
  const char* title = kSongs[kPlayed[2]].title;
  const auto last = songRow(*playlist, title);
  if (!last) return "the playlist does not list its last song";
  std::atomic<int> finished{0};
  const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidFinishPlayingNotification, nullptr, [&](const platform::Notification&) { ++finished; });
  if (!clickRow(hands, playlist, *last)) return "the playlist's last song could not be clicked";
  if (!waitFor([&] { return player.isPlaying() && player.selectedMediaItem() && player.selectedMediaItem()->title() == title; }))
    return "the playlist's last song did not play";
  // Played from the list, now playing opened over it: closed, back to the playlist.
  if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  // While it plays its row carries the mark.
  if (!waitFor([&] {
        ui::settle();
        return marksAPlayingRow(*playlist);
      }))
    return "the playing song's row in the playlist shows no playing mark";
  if (!waitFor([&] { return finished.load() > 0 && !player.isPlaying(); }, std::chrono::seconds(120)))
    return "the queue did not play out";
  const auto unmarked = [&](shell::OvTableViewController& list) {
    return waitFor(
        [&] {
          ui::settle();
          return !marksAPlayingRow(list);
        },
        std::chrono::seconds(10));
  };
  const bool playlistUnmarked = unmarked(*playlist);
  windowcheck::screenshot(out, "4-played-out-playlist");
  if (!playlistUnmarked) return "the playlist still marks its last song as playing after the queue played out";
  auto* songs = openCategory<screens::OvMusicListViewController>(
      hands, window, FeatureTypeMusicList, [&](auto* l) { return l->viewType() == ViewTypeMusicList && songRow(*l, title); });
  if (!songs) return "the song list does not show the played song";
  const bool songsUnmarked = unmarked(*songs);
  windowcheck::screenshot(out, "5-played-out-songs");
  if (!songsUnmarked) return "the song list still marks the last song as playing after the queue played out";
  std::printf("the queue played out: neither the playlist nor the song list marks a song as playing\n");

  // Played again from the docked panel's play button: its row is marked again.
  PlayerPanelView* panel = windowcheck::dockedPlayerPanel(window);
  auto* play = panel ? panel->findChild<QPushButton*>(QStringLiteral("oPlayPauseBtn")) : nullptr;
  if (!play || !windowcheck::clickWhenSteady(hands, [&] { return play; }, true)) return "the panel's play button could not be clicked";
  if (!waitFor([&] {
        ui::settle();
        return player.isPlaying() && marksAPlayingRow(*songs);
      }))
    return "the song played again from the panel is not marked in the song list";
  std::printf("played again, the song is marked again\n");
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  bool minimise = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--minimise") minimise = true;
    if (std::string(argv[i]) == "--out" && i + 1 < argc) out = QString::fromLocal8Bit(argv[++i]);
  }
  // A fresh home whose imported library holds the songs; no Music folder of the user's.
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto album = home.documents() / "Four Woods";
  std::filesystem::create_directories(album);
  std::vector<std::filesystem::path> files;
  for (size_t k = 0; k < std::size(kSongs); ++k) {
    files.push_back(album / (std::string(kSongs[k].title) + ".flac"));
    if (!writeSong(files.back(), kSongs[k], int(k + 1))) return fail("cannot write the songs");
  }
  std::vector<std::vector<int32_t>> expected;
  for (int k : kPlayed) {
    auto samples = windowcheck::decodeFlac(files[size_t(k)]);
    if (!samples || samples->size() != 2 * size_t(kSongs[k].frames)) return fail("cannot decode a song's file");
    expected.push_back(std::move(*samples));
  }
  // The device: a pipe read at half the real rate, so that a sanitized build on a busy machine
  // still decodes ahead of it.
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz / 2.0);
  if (!device.ok()) return fail("cannot open the capture pipe");

  // As main() starts the program.
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest("playlist-window");
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();
  int status = 0;
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    auto* host = window->findChild<ui::PresentationHost*>();
    if (!host) return fail("the window presents nothing");
    if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the songs were never imported");

    if (const std::string wrong = createPlaylist(hands, *window, *host); !wrong.empty()) return fail(wrong.c_str());
    windowcheck::screenshot(out, "1-created");
    for (int k : kChosen)
      if (const std::string wrong = addSong(hands, *window, *host, kSongs[k].title, out); !wrong.empty()) {
        windowcheck::screenshot(out, "x-not-added");
        return fail(wrong.c_str());
      }
    auto* playlist = openPlaylist(hands, *window, std::size(kChosen));
    if (!playlist) return fail("the playlist does not list the three songs");
    std::vector<std::string> added;
    for (int k : kChosen) added.push_back(kSongs[k].title);
    if (titlesOf(*playlist) != added) return fail("the playlist does not hold the songs in the order they were added");
    windowcheck::screenshot(out, "2-added");
    if (const std::string wrong = reorder(hands, *window, *host, minimise, out); !wrong.empty()) return fail(wrong.c_str());

    // Played from its first song, as the user taps it.
    bool pictured = false;
    const std::string played = windowcheck::playAndHear(
        *window, player, device, kSongs[kPlayed[0]].title, expected,
        [&]() -> std::string {
          auto* playlist = openPlaylist(hands, *window, std::size(kChosen));
          if (!playlist) return "the reordered playlist is not shown";
          const auto first = songRow(*playlist, kSongs[kPlayed[0]].title);
          if (!first || first->row != 0 || playlist->optionSection().isOptionRow(*first))
            return "the playlist's first row is not the song moved to the top";
          if (!std::exchange(pictured, true)) windowcheck::screenshot(out, "3-reordered");
          if (!clickRow(hands, playlist, *first)) return "the first song could not be clicked";
          return {};
        },
        "playlist-window");
    if (!played.empty()) return fail(played.c_str());
    std::printf("played %s, %s, %s: %u + %u + %u frames joined without a gap\n", kSongs[kPlayed[0]].title,
                kSongs[kPlayed[1]].title, kSongs[kPlayed[2]].title, kSongs[kPlayed[0]].frames, kSongs[kPlayed[1]].frames,
                kSongs[kPlayed[2]].frames);
    if (const std::string wrong = playOut(hands, *window, player, out); !wrong.empty()) return fail(wrong.c_str());
    player.stop();
  }
  if (status == 0) std::printf("playlist-window: OK\n");
  return status;
}
