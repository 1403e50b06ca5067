// foreground-window: the program's window minimised and restored, as a user sends it to the task
// bar and brings it back. A fresh home's Music folder holds an album of 40 songs; the library tab's
// Music folder song list is opened by clicks and scrolled down. While the window is minimised a
// song is copied into the folder: the list takes it in. On restore the program says it is back
// in the foreground once its own steps have switched network discovery on again: the shown list
// is reloaded there and then, once, keeping the reader's place and the new song; the lists out
// of sight are not reloaded (they reload as they appear).
//   foreground-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QScrollBar>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/NotificationCenter.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "screens/library/OvMusicListViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "foreground-window";
constexpr uint32_t kRateHz = 44100;
constexpr int kSongs = 40;
constexpr const char* kAlbum = "Lantern Road";
constexpr const char* kLateTitle = "Zephyr Late";

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

std::string titleOf(int k) {
  char title[32];
  std::snprintf(title, sizeof title, "Lantern %02d", k + 1);
  return title;
}

bool writeSong(const std::filesystem::path& file, const std::string& title, int track) {
  return windowcheck::writeFlac(file, {{"TITLE", title}, {"ALBUM", kAlbum}, {"ARTIST", "Eastfield"}, {"TRACKNUMBER", std::to_string(track)}},
                                kRateHz, 16, 4410, [&](uint32_t frame, int channel) {
                                  return windowcheck::toneSample(220.0 + 10.0 * track, kRateHz, frame, channel);
                                });
}

int rowCount(shell::OvTableViewController& list) {
  int rows = 0;
  for (int section = 0; section < list.numberOfSections(); ++section) rows += list.numberOfRows(section);
  return rows;
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const std::filesystem::path album = home.music() / kAlbum;
  std::error_code error;
  std::filesystem::create_directories(album, error);
  for (int k = 0; k < kSongs; ++k)
    if (!writeSong(album / (titleOf(k) + ".flac"), titleOf(k), k + 1)) return fail("cannot write the songs");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", kWho);
    return 77;
  }
  struct QuitFirst {
    windowcheck::Program& program;
    ~QuitFirst() { program.quit(); }
  } quitFirst{program};
  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  window->raise();
  window->activateWindow();
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeiTunes); })) return fail("the Music folder was never indexed");

  auto* songs = windowcheck::openCategory<screens::OvMusicListViewController>(
      hands, *window, DeviceTypeiTunes, FeatureTypeMusicList,
      [](screens::OvMusicListViewController* list) { return rowCount(*list) >= kSongs; }, kWho);
  if (!songs) return fail("the Music folder's song list did not open with its songs");
  windowcheck::settle();
  // Down the list, as far as a reader who looks for a song in the middle.
  QScrollBar* bar = songs->tableView()->view()->verticalScrollBar();
  if (bar->maximum() <= 0) return fail("the song list does not scroll");
  bar->setValue(bar->maximum() / 2);
  windowcheck::settle();
  const int place = bar->value();
  const int rowsBefore = rowCount(*songs);
  windowcheck::screenshot(out, "foreground-1-list");

  // What the program says on the way back: once, with discovery already switched by its steps.
  int posts = 0;
  bool discoveryOnAtPost = false;
  auto observer = platform::NotificationCenter::defaultCenter().addObserver(
      ApplicationWillEnterForegroundNotification, nullptr, [&](const platform::Notification&) {
        ++posts;
        discoveryOnAtPost = UPnPAVTransportManager::sharedManager().enabled();
      });

  window->showMinimized();
  if (!waitFor([&] { return window->isMinimized(); })) return fail("the window was not minimised");
  if (posts != 0) return fail("the foreground was announced on minimising");
  // A song copied into the folder meanwhile: the list takes it in while the window is away.
  if (!writeSong(album / (std::string(kLateTitle) + ".flac"), kLateTitle, kSongs + 1)) return fail("cannot write the late song");
  if (!waitFor([&] { return rowCount(*songs) == rowsBefore + 1 && windowcheck::songRow(*songs, kLateTitle).has_value(); }))
    return fail("the list did not take in the song copied while the window was minimised");
  windowcheck::settle();
  bar->setValue(place);
  windowcheck::settle();

  // Every loaded list's reloads from here on.
  std::map<shell::OvTableViewController*, int> resets;
  for (auto* list : window->findChildren<shell::OvTableViewController*>()) {
    if (!list->tableView()) continue;
    resets[list] = 0;
    QObject::connect(list->tableView()->model(), &QAbstractItemModel::modelReset, [&resets, list] { ++resets[list]; });
  }
  if (resets.size() < 2) return fail("no list but the song list is loaded");

  window->showNormal();
  if (!waitFor([&] { return !window->isMinimized() && window->isVisible(); })) return fail("the window was not restored");
  windowcheck::settle();
  if (posts != 1) return fail("the return to the foreground was announced " + std::to_string(posts) + " times");
  if (!discoveryOnAtPost) return fail("the return was announced before network discovery was switched on again");
  if (resets[songs] != 1)
    return fail("the shown list was reloaded " + std::to_string(resets[songs]) + " times on the return, not once");
  for (const auto& [list, count] : resets)
    if (list != songs && count != 0)
      return fail("a list out of sight (view type " + std::to_string(list->viewType()) + ") was reloaded on the return");
  if (rowCount(*songs) != rowsBefore + 1 || !windowcheck::songRow(*songs, kLateTitle))
    return fail("after the return the list lacks the song copied meanwhile");
  if (bar->value() != place)
    return fail("the reload moved the list from " + std::to_string(place) + " to " + std::to_string(bar->value()));
  windowcheck::screenshot(out, "foreground-2-restored");
  observer.remove();
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
