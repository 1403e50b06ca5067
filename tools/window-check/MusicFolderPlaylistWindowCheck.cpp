// musicfolder-playlist-window: a song of the Music folder put into a playlist of the imported
// files, checked in a real window with real pointer and key events (XTest). A fresh home holds
// two songs in Documents and two in ~/Music; the program starts as main() does. From the home
// tab's hi-res card (the imported library, still on the home tab) the playlist category's
// create row makes a playlist (its name typed); in the song chooser that follows, the source
// selector's Music Folder button, the song list and a click on one of the folder's songs tick
// it, and Complete adds it. A click on the playlist's row must then show that song, read from
// the Music folder; the member row is read back by SQL.
//   musicfolder-playlist-window [--out DIR]      (run under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/Url.h"
#include "screens/cells/MediaCellData.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/library/PlaylistCellRenderer.h"
#include "shell/container/DeviceTabView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kWho = "musicfolder-playlist-window";
constexpr const char* kPlaylistName = "Field Notes";

struct Song {
  const char* file;
  const char* title;
};
constexpr Song kImported[] = {{"Amber Tone.flac", "Amber Tone"}, {"Birch Tone.flac", "Birch Tone"}};
constexpr Song kMusic[] = {{"Cedar Tone.flac", "Cedar Tone"}, {"Dune Tone.flac", "Dune Tone"}};
// The Music folder's song put into the playlist.
constexpr const Song& kChosen = kMusic[1];

using windowcheck::clickRow;
using windowcheck::clickWhenSteady;
using windowcheck::Hands;
using windowcheck::plain;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;
using windowcheck::songRow;
using windowcheck::playlistRow;

int fail(const char* what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what);
  return 1;
}

bool writeSongs(const std::filesystem::path& folder, const char* album, const Song* songs, size_t count) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (size_t k = 0; k < count; ++k) {
    const bool written = windowcheck::writeFlac(
        folder / songs[k].file,
        {{"TITLE", songs[k].title}, {"ALBUM", album}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", std::to_string(k + 1)}},
        kRateHz, 16, 22050, [&](uint32_t frame, int channel) { return windowcheck::toneSample(330.0 * double(k + 1), kRateHz, frame, channel); });
    if (!written) return false;
  }
  return true;
}

// The content screen on top of the stack the user sees: the chooser's when it is presented,
// else the current tab's.
shell::OvTableViewController* topList(MainWindow& window, shell::TopTabViewController* tabs) {
  shell::TabContentsNavigationController* stack = (tabs ? tabs : window.tabs())->currentStack();
  auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
  return container ? dynamic_cast<shell::OvTableViewController*>(container->contentVC()) : nullptr;
}

template <typename List>
List* waitForList(MainWindow& window, shell::TopTabViewController* tabs, const std::function<bool(List*)>& ready) {
  List* list = nullptr;
  const bool shownReady = waitFor([&] {
    list = dynamic_cast<List*>(topList(window, tabs));
    return list && list->isVisible() && ready(list);
  });
  return shownReady ? list : nullptr;
}

// A category row of a library view clicked.
bool clickCategory(Hands& hands, screens::OvLibraryViewController& categories, int64_t feature) {
  return waitFor([&] {
    const auto& rows = categories.oServiceFeaturesArray();
    const auto at = std::find(rows.begin(), rows.end(), feature);
    return at != rows.end() && clickRow(hands, &categories, {0, int(at - rows.begin())});
  });
}

// The member rows of the playlist, read by SQL from the library's database file.
std::vector<std::pair<std::string, int64_t>> memberRows(const std::filesystem::path& documents) {
  std::vector<std::pair<std::string, int64_t>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((documents / ".ovmedia.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "SELECT m.path, m.storage_type FROM tblPlaylistMember AS m JOIN tblPlaylist AS p ON p.id = m.playlist_id "
      "WHERE p.name = ? ORDER BY m.id";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, kPlaylistName, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_int64(stmt, 1));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}


}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (!writeSongs(home.documents() / "Harbour Songs", "Harbour Songs", kImported, std::size(kImported)) ||
      !writeSongs(home.music() / "Quiet Fields", "Quiet Fields", kMusic, std::size(kMusic)))
    return fail("cannot write the songs");
  const std::string chosenURL = platform::Url::fileUrl(home.music() / "Quiet Fields" / kChosen.file).string();

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  auto* host = window->findChild<ui::PresentationHost*>();
  if (!host) return fail("the window presents nothing");
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument) && shell::deviceTypeHasSongs(DeviceTypeiTunes); }))
    return fail("the songs were never indexed");

  // Home, its hi-res card: the imported library on the home tab.
  hands.click(window->tabs()->itemButton(TabTypeHome));
  if (!clickWhenSteady(hands, [&]() -> QWidget* {
        auto* card = visible<screens::CommonTableViewCell>(*window);
        return card ? card->hiResSongsLevel() : nullptr;
      }))
    return fail("the home tab shows no hi-res card");
  auto* library = waitForList<screens::OvLibraryViewController>(
      *window, nullptr, [](auto* l) { return l->deviceType() == DeviceTypeDocument; });
  if (!library) return fail("the hi-res card opened no library");
  if (!clickCategory(hands, *library, FeatureTypePlaylist)) return fail("the playlist category could not be clicked");
  auto* playlists = waitForList<screens::OvPlaylistListViewController>(
      *window, nullptr, [](auto* l) { return l->viewType() == ViewTypePlaylist && l->numberOfSections() > 0; });
  if (!playlists) return fail("the playlist list is not shown");

  // A new playlist from the create row, its name typed.
  if (const std::string created = createPlaylist(hands, playlists, kPlaylistName); !created.empty())
    return fail(created.c_str());

  // The chooser: its source selector's Music Folder button, then the folder's songs.
  shell::TopTabViewController* chooser = nullptr;
  if (!waitFor([&] {
        chooser = shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; });
        return chooser && !host->presented().empty();
      }))
    return fail("no song chooser followed the new playlist");
  windowcheck::screenshot(out, "1-chooser");
  if (!clickWhenSteady(hands, [&]() -> QWidget* {
        for (auto* selector : chooser->findChildren<shell::DeviceTabView*>())
          if (selector->isVisible()) return selector->button(DeviceTypeiTunes);
        return nullptr;
      }, true))
    return fail("the chooser offers no Music Folder source");
  auto* folder = waitForList<screens::OvLibraryViewController>(
      *window, chooser, [](auto* l) { return l->deviceType() == DeviceTypeiTunes; });
  if (!folder) return fail("the Music Folder button did not show the folder's categories");
  if (!clickCategory(hands, *folder, FeatureTypeMusicList)) return fail("the folder's song category could not be clicked");
  auto* songs = waitForList<screens::OvMusicListViewController>(*window, chooser, [](auto* l) {
    return l->deviceType() == DeviceTypeiTunes && l->vcMode() == VCModeAddSong && songRow(*l, kChosen.title);
  });
  if (!songs) return fail("the chooser does not list the Music folder's songs");
  if (!clickRow(hands, songs, *songRow(*songs, kChosen.title))) return fail("the song's row could not be clicked");
  if (!waitFor([&] {
        const auto row = songRow(*songs, kChosen.title);
        return row && songs->cellData(*row).value<mediacell::SongCellData>().checkOn;
      }))
    return fail("a click on the song did not tick it");
  windowcheck::screenshot(out, "2-ticked");
  if (!windowcheck::clickComplete(hands, *host)) return fail("the chooser did not close on Complete");

  // The source chosen in the chooser is every library list's, so the playlist list beneath now
  // shows the Music folder's playlists: its selector's Imported button goes back.
  playlists = waitForList<screens::OvPlaylistListViewController>(
      *window, nullptr, [](auto* l) { return l->viewType() == ViewTypePlaylist; });
  if (playlists && playlists->deviceType() != DeviceTypeDocument &&
      !clickWhenSteady(hands, [&]() -> QWidget* {
        shell::TabContentsNavigationController* stack = window->tabs()->currentStack();
        auto* container = stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
        if (!container) return nullptr;
        for (auto* selector : container->findChildren<shell::DeviceTabView*>())
          if (selector->isVisible()) return selector->button(DeviceTypeDocument);
        return nullptr;
      }, true))
    return fail("the playlist list's selector offers no Imported source");
  // The playlist, from its row: the folder's song is shown, read from the Music folder.
  playlists = waitForList<screens::OvPlaylistListViewController>(*window, nullptr, [](auto* l) {
    return l->viewType() == ViewTypePlaylist && l->deviceType() == DeviceTypeDocument &&
           playlistRow(*l, QString::fromLatin1(kPlaylistName));
  });
  if (!playlists || !playlistRow(*playlists, QString::fromLatin1(kPlaylistName))) {
    windowcheck::screenshot(out, "x-no-playlist");
    return fail("the playlist list does not show the new playlist");
  }
  if (!clickRow(hands, playlists, *playlistRow(*playlists, QString::fromLatin1(kPlaylistName))))
    return fail("the playlist's row could not be clicked");
  auto* members = waitForList<screens::OvMusicListViewController>(*window, nullptr, [](auto* l) {
    return l->viewType() == ViewTypePlaylistMusicList && songRow(*l, kChosen.title);
  });
  if (!members) {
    windowcheck::screenshot(out, "x-not-shown");
    return fail("the playlist does not show the Music folder's song");
  }
  const auto item = members->mediaItemAtIndexPath(*songRow(*members, kChosen.title));
  if (!item || item->assetURL().string() != chosenURL) return fail("the playlist's song is not the Music folder's file");
  windowcheck::screenshot(out, "3-playlist");
  const auto rows = memberRows(home.documents());
  if (rows.size() != 1 || rows[0].first != chosenURL || rows[0].second != DeviceTypeiTunes)
    return fail("the playlist's member row is not the Music folder's song");
  std::printf("%s: OK\n", kWho);
  return 0;
}
