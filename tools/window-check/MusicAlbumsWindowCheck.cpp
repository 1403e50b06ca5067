// music-albums-window: an album of the Music folder whose songs differ in rate, seen as a user sees
// it. ~/Music holds "Studio Master" by Studio Band, one song at 24bit/96kHz and one at 24bit/192kHz
// in one folder, and another album. The library tab's Music Folder › Albums clicked at 1280 and at
// 440 px: one "Studio Master" row of two songs, and a click on it opens the album with both songs
// in track order.
//   music-albums-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ViewType.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "music-albums-window";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

struct Song {
  const char* folder;
  const char* file;
  const char* title;
  const char* album;
  const char* artist;
  int track;
  uint32_t rateHz;
};

constexpr Song kSongs[] = {
    {"Studio Master", "01 Overture.flac", "Overture", "Studio Master", "Studio Band", 1, 96000},
    {"Studio Master", "02 Finale.flac", "Finale", "Studio Master", "Studio Band", 2, 192000},
    {"Quiet Harbour", "01 Morning.flac", "Morning Tide", "Quiet Harbour", "Ferro", 1, 44100},
};

// "<album> (<songs>)" of each album row, in order.
std::vector<std::string> albumRows(shell::OvTableViewController& list) {
  std::vector<std::string> rows;
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const QVariant cell = list.cellData({section, row});
      if (!cell.canConvert<mediacell::AlbumCellData>()) continue;
      const auto data = cell.value<mediacell::AlbumCellData>();
      rows.push_back((data.item ? data.item->albumTitle().value_or("") : std::string()) + " (" +
                     std::to_string(data.songCount) + ")");
    }
  return rows;
}

std::vector<std::string> songRows(shell::OvTableViewController& list) {
  std::vector<std::string> rows;
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const QVariant cell = list.cellData({section, row});
      if (cell.canConvert<mediacell::SongCellData>()) {
        const auto item = cell.value<mediacell::SongCellData>().item;
        rows.push_back(item ? item->title().value_or("") : std::string());
      }
    }
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += (text.empty() ? "" : ", ") + row;
  return text;
}

// The albums at `width`, then the album opened; "" when both show as they must.
std::string look(windowcheck::Hands& hands, MainWindow& window, int width, const QString& out) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  const std::vector<std::string> expected{"Quiet Harbour (1)", "Studio Master (2)"};
  std::vector<std::string> shown;
  auto* albums = windowcheck::openCategory<screens::OvAlbumListViewController>(
      hands, window, DeviceTypeiTunes, FeatureTypeAlbum,
      [&](screens::OvAlbumListViewController* list) {
        shown = albumRows(*list);
        return shown == expected;
      },
      kWho);
  const std::string size = std::to_string(width);
  windowcheck::screenshot(out, ("music-albums-1-list-" + size).c_str());
  if (!albums) return "at " + size + " px Albums lists " + joined(shown) + ", not " + joined(expected);

  std::optional<ui::IndexPath> studio;
  for (int section = 0; section < albums->numberOfSections() && !studio; ++section)
    for (int row = 0; row < albums->numberOfRows(section) && !studio; ++row) {
      const QVariant cell = albums->cellData({section, row});
      if (cell.canConvert<mediacell::AlbumCellData>() && cell.value<mediacell::AlbumCellData>().item &&
          cell.value<mediacell::AlbumCellData>().item->albumTitle() == std::string("Studio Master"))
        studio = ui::IndexPath{section, row};
    }
  if (!studio || !windowcheck::clickRow(hands, albums, *studio)) return "the album's row could not be clicked";
  std::vector<std::string> songs;
  const bool opened = waitFor([&] {
    auto* album = windowcheck::visible<screens::OvAlbumViewController>(window);
    songs = album ? songRows(*album) : std::vector<std::string>{};
    return songs == std::vector<std::string>{"Overture", "Finale"};
  });
  windowcheck::settle();
  windowcheck::screenshot(out, ("music-albums-2-album-" + size).c_str());
  if (!opened) return "at " + size + " px the album lists " + joined(songs) + ", not Overture, Finale";
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  for (const Song& song : kSongs) {
    std::error_code made;
    std::filesystem::create_directories(home.music() / song.folder, made);
    const windowcheck::FlacComments comments = {{"TITLE", song.title},   {"ARTIST", song.artist},
                                                {"ALBUMARTIST", song.artist}, {"ALBUM", song.album},
                                                {"TRACKNUMBER", std::to_string(song.track)}};
    if (!windowcheck::writeFlac(home.music() / song.folder / song.file, comments, song.rateHz, 24, song.rateHz / 10,
                                windowcheck::quietSample))
      return fail(std::string("cannot write ") + song.file);
  }

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeiTunes); }))
    return fail("the Music folder's songs were never indexed");

  for (const int width : {1280, 440})
    if (const std::string wrong = look(hands, *window, width, out); !wrong.empty()) return fail(wrong);
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
