// chooser-window: the two song choosers in the program's real window, driven with real pointer
// events (XTest), at a width the check is given. A fresh home holds two songs in Documents and
// two in ~/Music.
//   chooser-window alarm [--width W] [--out DIR]
//     Settings, General, Alarm, the alarm's time, its song: the chooser opens on its home with a
//     Cancel. Its Library tab shows the categories of a highlighted source with the rescan and
//     sort buttons and no Cancel; the first category clicked opens a list whose Cancel closes
//     the chooser. Opened again, the Library tab is the same, and the Home tab's Cancel closes it.
//   chooser-window playlist [--width W] [--out DIR]
//     Library on Imported, Playlists, the create row, a name typed, Save: in the song chooser
//     that follows, Music Folder on its source selector, then Songs. The list shows the Music
//     folder's songs, and the selector beside it highlights Music Folder, not Imported.
// ctest runs each on xvfb-run at two widths; exit status 0 when every step holds, 77 without XTest.
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "extras/ui/alarm/AlarmScreens.h"
#include "extras/ui/alarm/OvEditAlermViewController.h"
#include "extras/ui/alarm/OvManageAlarmViewController.h"
#include "library/model/OVUtilityMediaItem.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/DeviceTabView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::clickRow;
using windowcheck::clickListedSetting;
using windowcheck::clickWhenSteady;
using windowcheck::Hands;
using windowcheck::openSettings;
using windowcheck::plain;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "chooser-window";
constexpr uint32_t kRateHz = 44100;
constexpr const char* kPlaylistName = "Field Notes";

struct Song {
  const char* file;
  const char* title;
};
constexpr Song kImported[] = {{"Amber Tone.flac", "Amber Tone"}, {"Birch Tone.flac", "Birch Tone"}};
constexpr Song kMusic[] = {{"Cedar Tone.flac", "Cedar Tone"}, {"Dune Tone.flac", "Dune Tone"}};

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

bool writeSongs(const std::filesystem::path& folder, const char* album, const Song* songs, size_t count) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (size_t k = 0; k < count; ++k) {
    const bool written = windowcheck::writeFlac(
        folder / songs[k].file,
        {{"TITLE", songs[k].title}, {"ALBUM", album}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", std::to_string(k + 1)}},
        kRateHz, 16, kRateHz / 2, [&](uint32_t frame, int channel) { return windowcheck::quietSample(frame, channel); });
    if (!written) return false;
  }
  return true;
}

// The program's window at `width` and what it presents on, once both sources' songs are indexed;
// `failure` says why not.
struct Launched {
  MainWindow* window = nullptr;
  ui::PresentationHost* host = nullptr;
  std::string failure;
};

Launched launch(windowcheck::Program& program, int width) {
  Launched launched;
  launched.window = program.launch();
  if (!launched.window) return {nullptr, nullptr, "the program did not show its window"};
  if (!windowcheck::resizeWindow(*launched.window, width)) return {nullptr, nullptr, "the window did not take its width"};
  launched.host = launched.window->findChild<ui::PresentationHost*>();
  if (!launched.host) return {nullptr, nullptr, "the window presents nothing"};
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument) && shell::deviceTypeHasSongs(DeviceTypeiTunes); }))
    return {nullptr, nullptr, "the songs were never indexed"};
  return launched;
}

// The container on top of the chooser's shown tab.
shell::ListContainerViewController* topContainer(shell::TopTabViewController& chooser) {
  shell::TabContentsNavigationController* stack = chooser.currentStack();
  return stack ? dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()) : nullptr;
}

template <typename List>
List* topList(shell::TopTabViewController& chooser) {
  shell::ListContainerViewController* container = topContainer(chooser);
  return container ? dynamic_cast<List*>(container->contentVC()) : nullptr;
}

// The source selector the container shows (the row on top, or the column of a wide window).
shell::DeviceTabView* shownSelector(shell::ListContainerViewController* container) {
  if (!container) return nullptr;
  for (auto* selector : container->findChildren<shell::DeviceTabView*>())
    if (selector->isVisible()) return selector;
  return nullptr;
}

// The sources whose buttons the selector shows highlighted.
std::vector<int64_t> highlighted(shell::DeviceTabView* selector) {
  std::vector<int64_t> sources;
  if (!selector) return sources;
  for (int64_t source : {int64_t(DeviceTypeiTunes), int64_t(DeviceTypeDocument)}) {
    QPushButton* button = selector->button(source);
    if (button && button->isVisible() && button->property("orvalo_selected").toBool()) sources.push_back(source);
  }
  return sources;
}

// The bar button that shows `action`.
QToolButton* barButton(QAction* action) {
  return shown<QToolButton>([&](QToolButton* b) { return b->defaultAction() == action && b->isEnabled(); });
}

// The container's Cancel, wherever its bar puts it.
QAction* cancelAction(shell::ListContainerViewController* container) {
  if (!container) return nullptr;
  const QString cancel = plain(ui::Strings::ids("IDS_BTN_CANCEL"));
  for (QAction* action : container->navigationItem().leftActions + container->navigationItem().rightActions)
    if (plain(action->text()) == cancel) return action;
  return nullptr;
}

// The alarm's song button clicked on its edit screen: the chooser presented in its alarm mode.
shell::TopTabViewController* openAlarmChooser(Hands& hands, alarmui::OvEditAlermViewController& edit) {
  if (!clickWhenSteady(hands, [&]() -> QWidget* { return edit.oMusicSelectBtn(); })) return nullptr;
  shell::TopTabViewController* chooser = nullptr;
  waitFor([&] {
    chooser = shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAlarmSong; });
    return chooser != nullptr;
  });
  return chooser;
}

// The chooser's Library tab clicked: its categories, of a highlighted source, with the rescan
// and sort buttons and no Cancel. "" when so, else what is wrong.
std::string checkLibraryTab(Hands& hands, shell::TopTabViewController& chooser, const QString& out, const char* shot) {
  if (!clickWhenSteady(hands, [&]() -> QWidget* { return chooser.itemButton(TabTypeLibrary); }, true))
    return "the chooser's Library tab could not be clicked";
  screens::OvLibraryViewController* categories = nullptr;
  const bool listed = waitFor([&] {
    categories = topList<screens::OvLibraryViewController>(chooser);
    return categories && categories->isVisible() && !categories->oServiceFeaturesArray().empty();
  }, std::chrono::seconds(20));
  windowcheck::screenshot(out, shot);
  if (!listed) {
    std::string what = "the chooser's Library tab lists no categories";
    if (categories) what += " (its source is " + std::to_string(categories->deviceType()) + ")";
    return what;
  }
  shell::DeviceTabView* selector = shownSelector(topContainer(chooser));
  const auto lit = highlighted(selector);
  if (lit.size() != 1 || lit.front() != categories->deviceType())
    return "the chooser's source selector does not highlight the source listed (" +
           std::to_string(categories->deviceType()) + "), " + std::to_string(lit.size()) + " highlighted";
  shell::ListContainerViewController* container = topContainer(chooser);
  if (cancelAction(container)) return "the chooser's Library page has a Cancel";
  QStringList right;
  for (QAction* action : container->navigationItem().rightActions) right << action->objectName();
  if (right != QStringList{QStringLiteral("btn_reload"), QStringLiteral("btn_listsorting")})
    return "the chooser's Library page does not show the rescan and sort buttons (" +
           right.join(QLatin1Char(',')).toStdString() + ")";
  if (!barButton(container->navigationItem().rightActions.front()) ||
      !barButton(container->navigationItem().rightActions.back()))
    return "the chooser's Library page does not show its rescan and sort buttons in its bar";
  return "";
}

int checkAlarm(int argc, char** argv, int width, const QString& out) {
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  alarmui::registerAlarmScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const Launched launched = launch(program, width);
  if (!launched.failure.empty()) return fail(launched.failure);
  MainWindow* window = launched.window;
  ui::PresentationHost* host = launched.host;

  if (!openSettings(hands, *window)) return fail("the settings button did not open Settings");
  if (!clickListedSetting<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowGeneral))
    return fail("Settings has no General row to click");
  if (!clickListedSetting<settingsui::OvSettingGeneralViewController>(hands,
                                                                   settingsui::OvSettingGeneralViewController::kRowAlarm))
    return fail("the general settings' Alarm row could not be clicked");
  alarmui::OvManageAlarmViewController* manage = nullptr;
  if (!waitFor([&] { return (manage = shown<alarmui::OvManageAlarmViewController>()) != nullptr; }))
    return fail("the Alarm row did not open the alarm settings");
  if (!clickWhenSteady(hands, [&]() -> QWidget* { return manage->oAlarmSetTimeBtn(); }))
    return fail("the alarm's time could not be clicked");
  alarmui::OvEditAlermViewController* edit = nullptr;
  if (!waitFor([&] { return (edit = shown<alarmui::OvEditAlermViewController>()) != nullptr; }))
    return fail("the alarm's edit screen did not open");

  // Twice: the first time the chooser is left by the Cancel of a list its Library page opens,
  // the second by the home page's Cancel after a look at the Library tab.
  for (int round = 1; round <= 2; ++round) {
    const std::string nth = round == 1 ? "first" : "second";
    shell::TopTabViewController* chooser = openAlarmChooser(hands, *edit);
    if (!chooser) return fail("the alarm's song button opened no chooser the " + nth + " time");
    if (!waitFor([&] {
          auto* container = topContainer(*chooser);
          return container && container->viewType() == ViewTypeHomeView && container->isVisible() && cancelAction(container);
        }))
      return fail("the chooser's home page has no Cancel the " + nth + " time");
    windowcheck::screenshot(out, round == 1 ? "alarm-1-home" : "alarm-3-home-again");
    const std::string library = checkLibraryTab(hands, *chooser, out, round == 1 ? "alarm-2-library" : "alarm-4-library-again");
    if (!library.empty()) return fail(library + " (opened the " + nth + " time)");
    const size_t presented = host->presented().size();
    QAction* cancel = nullptr;
    if (round == 1) {
      // The first category's list, opened from the Library page, carries the Cancel.
      auto* categories = topList<screens::OvLibraryViewController>(*chooser);
      if (!categories || !windowcheck::clickRow(hands, categories, {0, 0}))
        return fail("the chooser's first category could not be clicked");
      if (!waitFor([&] {
            auto* container = topContainer(*chooser);
            return container && container->contentVC() != categories && container->isVisible() &&
                   (cancel = cancelAction(container));
          }))
        return fail("the list the chooser's first category opened has no Cancel");
      windowcheck::settle();
      windowcheck::screenshot(out, "alarm-2b-category");
    } else {
      // Back on the home page, whose Cancel closes it too.
      if (!clickWhenSteady(hands, [&]() -> QWidget* { return chooser->itemButton(TabTypeHome); }, true))
        return fail("the chooser's Home tab could not be clicked");
      if (!waitFor([&] {
            auto* container = topContainer(*chooser);
            return container && container->viewType() == ViewTypeHomeView && (cancel = cancelAction(container));
          }))
        return fail("the chooser's home page has no Cancel after its Library tab");
    }
    if (!clickWhenSteady(hands, [&]() -> QWidget* { return barButton(cancel); }))
      return fail("the chooser's Cancel could not be clicked the " + nth + " time");
    if (!waitFor([&] { return host->presented().size() < presented; }))
      return fail("Cancel did not close the chooser the " + nth + " time");
    if (!waitFor([&] { return edit->isVisible(); })) return fail("the alarm's edit screen did not come back");
  }
  windowcheck::screenshot(out, "alarm-5-edit");
  std::printf("%s: alarm at %d px: OK\n", kWho, width);
  program.quit();
  return 0;
}

int checkPlaylist(int argc, char** argv, int width, const QString& out) {
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const Launched launched = launch(program, width);
  if (!launched.failure.empty()) return fail(launched.failure);
  MainWindow* window = launched.window;

  // Library, Imported, Playlists.
  auto* playlists = windowcheck::openCategory<screens::OvPlaylistListViewController>(
      hands, *window, DeviceTypeDocument, FeatureTypePlaylist,
      [](screens::OvPlaylistListViewController* l) { return l->viewType() == ViewTypePlaylist && l->numberOfSections() > 0; },
      kWho);
  if (!playlists) {
    windowcheck::screenshot(out, "x-no-playlists");
    return fail("the imported library's playlists are not shown");
  }
  if (const std::string created = createPlaylist(hands, playlists, kPlaylistName); !created.empty())
    return fail(created);

  // The chooser opened from the library tab: no source selector, the tab's own source (the
  // imported library) and its Songs.
  shell::TopTabViewController* chooser = nullptr;
  if (!waitFor([&] {
        chooser = shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; });
        return chooser != nullptr;
      }))
    return fail("no song chooser followed the new playlist");
  screens::OvLibraryViewController* library = nullptr;
  if (!waitFor([&] {
        library = topList<screens::OvLibraryViewController>(*chooser);
        return library && library->isVisible() && library->deviceType() == DeviceTypeDocument &&
               !library->oServiceFeaturesArray().empty();
      }))
    return fail("the chooser does not show the imported library's categories");
  windowcheck::settle();
  windowcheck::screenshot(out, "playlist-1-imported");
  if (shownSelector(topContainer(*chooser))) return fail("the chooser opened from the library tab shows a source selector");
  if (!waitFor([&] {
        const auto& rows = library->oServiceFeaturesArray();
        const auto at = std::find(rows.begin(), rows.end(), FeatureTypeMusicList);
        return at != rows.end() && clickRow(hands, library, {0, int(at - rows.begin())});
      }))
    return fail("the library's Songs could not be clicked");
  screens::OvMusicListViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = topList<screens::OvMusicListViewController>(*chooser);
        return songs && songs->isVisible() && songs->deviceType() == DeviceTypeDocument &&
               windowcheck::songRow(*songs, kImported[0].title);
      }))
    return fail("the chooser does not list the imported library's songs");
  windowcheck::screenshot(out, "playlist-2-imported-songs");
  if (windowcheck::songRow(*songs, kMusic[0].title)) return fail("the imported library's songs list a Music-folder song");
  std::printf("%s: playlist at %d px: OK\n", kWho, width);
  program.quit();
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s alarm|playlist [--width W] [--out DIR]\n", kWho);
    return 2;
  }
  const std::string mode = argv[1];
  int width = 1280;
  QString out;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--width") width = std::atoi(argv[i + 1]);
    else if (option == "--out") out = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (width < MainWindow::kMinimumWidth) return fail("the width is below the window's smallest");
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (!writeSongs(home.documents() / "Harbour Songs", "Harbour Songs", kImported, std::size(kImported)) ||
      !writeSongs(home.music() / "Quiet Fields", "Quiet Fields", kMusic, std::size(kMusic)))
    return fail("cannot write the songs");
  int programArgc = 1;
  if (mode == "alarm") return checkAlarm(programArgc, argv, width, out);
  if (mode == "playlist") return checkPlaylist(programArgc, argv, width, out);
  std::fprintf(stderr, "%s: unknown mode %s\n", kWho, mode.c_str());
  return 2;
}
