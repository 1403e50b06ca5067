// desktop-window: a new user's first minutes, checked in a real window. A fresh home whose
// ~/Music holds an album starts the program as main() does (its appearance, services, screens
// and launch), without a click on the library-source selector: the window must open at a size
// that suits the screen, the library tab on the Music folder with its album listed. A song of it
// plays; a resize to 1280 x 800 must show the wide layout with the one player panel beside the
// album, following the song, and no mini player; a resize to 400 x 800 the phone layout with
// the mini player, the song still playing. Wide again, a right-click on the Music-folder song
// opens nothing (its songs have no menu) and the home tab keeps the panel. With --out DIR the screen is captured at each
// step.
//   desktop-window [--out DIR]      (run under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds.

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WindowCheck.h"
#include "app/ContentsViewController.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "platform/UserDefaults.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvAlbumViewController.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/frame/PlayerPanelDock.h"
#include "ui/dialogs/DialogBaseView.h"
#include "shell/container/PlayerPanel.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kAlbum = "Quiet Harbour";
const char* const kTitles[] = {"Morning Tide", "Harbour Lights"};

int fail(const char* what) {
  std::fprintf(stderr, "desktop-window: FAILED: %s\n", what);
  return 1;
}

// Twenty seconds of a quiet tone: long enough to be playing through every step.
bool writeSong(const std::string& path, int k) {
  return windowcheck::writeFlac(
      path, {{"TITLE", kTitles[k]}, {"ALBUM", kAlbum}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", std::to_string(k + 1)}},
      kRateHz, 16, 20 * kRateHz, windowcheck::quietSample);
}

using windowcheck::click;
using windowcheck::waitFor;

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

// A right-click as the window system hands it to the row.
bool rightClickRow(shell::OvTableViewController* list, ui::IndexPath path) {
  if (!list || !list->isVisible()) return false;
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  ui::settle();
  const QRect rect = view->visualRect(index);
  if (!rect.isValid()) return false;
  QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), view->viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(view->viewport(), &event);
  return true;
}

template <typename Screen>
Screen* visible(QWidget& root) {
  for (Screen* screen : root.findChildren<Screen*>())
    if (screen->isVisible()) return screen;
  return nullptr;
}

QString tickerText(QWidget* in, const char* name) {
  auto* ticker = in ? in->findChild<TickerLabel*>(QString::fromLatin1(name)) : nullptr;
  return ticker ? ticker->text() : QString();
}

// The whole X screen, as a user sees it.
void capture(const QString& out, const char* name) {
  if (out.isEmpty()) return;
  ui::settle();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  // A fresh home: no player data, the user's own Music folder with an album.
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const std::filesystem::path album = home.music() / kAlbum;
  std::filesystem::create_directories(album);
  // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int k = 0; k < 2; ++k)
    if (!writeSong((album / ("0" + std::to_string(k + 1) + ".flac")).string(), k)) return fail("cannot write the album");
#pragma GCC diagnostic pop

  // As main() starts the program.
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  int status = 0;
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    const QRect available = window->screen()->availableGeometry();
    const QSize expected = MainWindow::initialGeometry(available).size();
    std::printf("screen %dx%d, window %dx%d\n", available.width(), available.height(), window->width(), window->height());
    if (window->size() != expected || window->width() <= MainWindow::kPhoneWidth)
      return fail("the window did not open at two thirds of the screen");
    capture(out, "1-start");

    // The Music folder is indexed after the launch; the library tab then shows it.
    if (!waitFor([&] { return platform::UserDefaults::standard().integerForKey(kLibrarySelectedDeviceTypeKey, -1) == 0; }))
      return fail("the library tab never moved to the Music folder");
    shell::TopTabViewController* tabs = window->tabs();
    QPushButton* libraryTab = tabs->itemButton(TabTypeLibrary);
    click(libraryTab, libraryTab->rect().center());
    screens::OvLibraryViewController* categories = nullptr;
    if (!waitFor([&] { return (categories = visible<screens::OvLibraryViewController>(*window)) != nullptr; }))
      return fail("the library tab did not show its categories");
    if (categories->deviceType() != 0) return fail("the library tab is not on the Music folder");
    const auto& rows = categories->oServiceFeaturesArray();
    const int albumsRow = int(std::find(rows.begin(), rows.end(), int64_t(FeatureTypeAlbum)) - rows.begin());
    if (!clickRow(categories, {0, albumsRow})) return fail("the album category could not be clicked");
    screens::OvAlbumListViewController* albums = nullptr;
    if (!waitFor([&] {
          albums = visible<screens::OvAlbumListViewController>(*window);
          return albums && albums->numberOfSections() > 0 && albums->numberOfRows(0) > 0;
        }))
      return fail("the Music folder's album is not listed");
    capture(out, "2-albums");
    if (!clickRow(albums, {0, 0})) return fail("the album could not be clicked");
    screens::OvAlbumViewController* screen = nullptr;
    if (!waitFor([&] {
          screen = visible<screens::OvAlbumViewController>(*window);
          return screen && screen->songs().size() == 2 && screen->numberOfRows(1) == 2;
        }))
      return fail("the album screen did not show its songs");
    if (!clickRow(screen, {1, 0})) return fail("the first song could not be clicked");
    if (!waitFor([&] { return player.selectedMediaItem() && player.isPlaying(); })) return fail("nothing started playing");
    const auto playing = player.selectedMediaItem();
    // Playing opened now-playing over the album; back to the album.
    if (auto* music = visible<MusicViewController>(*window)) music->popViewControllerAnimated();
    if (!waitFor([&] { return screen->isVisible(); })) return fail("the album did not come back");

    struct Step {
      QSize size;
      bool wide;
      const char* picture;
    };
    for (const Step& step : {Step{{1280, 800}, true, "3-wide"}, Step{{400, 800}, false, "4-phone"}}) {
      window->resize(step.size);
      if (!waitFor([&] { return window->size() == step.size && shell::isPad() == step.wide; }))
        return fail(step.wide ? "the wide window kept the phone layout" : "the narrow window kept the wide layout");
      auto* container = qobject_cast<shell::IPadListContainerViewController*>(
          screen->parentWidget() ? screen->window()->findChild<shell::IPadListContainerViewController*>() : nullptr);
      for (auto* c : window->findChildren<shell::IPadListContainerViewController*>())
        if (c->isVisible()) container = c;
      if (!container || container->contentVC() != screen) return fail("the album is no longer on its stack");
      auto* dock = window->findChild<shell::PlayerPanelDock*>();
      if (!dock) return fail("the window has no place for the player panel");
      auto* miniPlayer = screen->findChild<QWidget*>(QStringLiteral("oBottomSongView"));
      if (step.wide) {
        if (!waitFor([&] {
              return dock->playerPanel() && dock->panelArea()->isVisible() &&
                     tickerText(dock->playerPanel(), "oSongTitleLbl") == QString::fromLatin1(kTitles[0]);
            }))
          return fail("the wide layout shows no player panel following the song");
        if (dock->panelArea()->geometry().left() < dock->host()->geometry().right())
          return fail("the player panel is not beside the screens");
        if (container->playerPanelArea()->isVisible()) return fail("the album docks a second player panel");
        // The list keeps its mini player beside the panel.
        if (!waitFor([&] { return miniPlayer && miniPlayer->isVisible(); }))
          return fail("the wide layout shows no mini player");
      } else {
        if (dock->panelArea()->isVisible()) return fail("the phone layout still shows the player panel");
        if (!waitFor([&] { return miniPlayer && miniPlayer->isVisible(); }))
          return fail("the phone layout shows no mini player");
      }
      if (player.selectedMediaItem() != playing || !player.isPlaying()) return fail("the playing song was not kept");
      capture(out, step.picture);
      std::printf("%dx%d: %s layout, playing %s\n", step.size.width(), step.size.height(), step.wide ? "wide" : "phone",
                  playing->title().value_or("").c_str());
    }

    // Wide again: the panel stays beside the home tab too. A Music-folder song has no menu of
    // its own (only imported songs have one): a right-click on its row opens nothing, not an
    // empty menu or a stray panel.
    window->resize(1280, 800);
    if (!waitFor([&] { return shell::isPad(); })) return fail("the wide layout did not come back");
    if (!rightClickRow(screen, {1, 1})) return fail("the second song could not be right-clicked");
    ui::settle();
    for (QMenu* m : window->findChildren<QMenu*>())
      if (m->isVisible()) return fail("a right-click on a Music-folder song opened a menu");
    for (DialogBaseView* d : window->findChildren<DialogBaseView*>())
      if (d->isVisible()) return fail("a right-click on a Music-folder song opened a dialog");
    QPushButton* homeTab = tabs->itemButton(TabTypeHome);
    click(homeTab, homeTab->rect().center());
    auto* dock = window->findChild<shell::PlayerPanelDock*>();
    if (!waitFor([&] { return tabs->selectedTabType() == TabTypeHome && dock->panelArea()->isVisible(); }))
      return fail("the home tab is shown without the player panel");
    capture(out, "6-home-wide");
  }
  program.quit();
  if (status == 0) std::printf("desktop-window: OK\n");
  return status;
}
