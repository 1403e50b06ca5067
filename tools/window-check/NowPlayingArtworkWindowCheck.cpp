// nowplaying-artwork-window: what now playing's artwork and the information panel in its place do
// under a user's pointer, in the program's real window with real pointer events (XTest). A song of
// the imported library with a long album title plays from the song list and now playing shows it.
// At 1280 and at 440 px wide: a right click on the artwork opens the song's edit menu (favourite,
// add to playlist, up next, cancel: in that order, all enabled), its Cancel closes it; a click on
// the artwork shows the panel, where resting the pointer on the cut album value shows it whole in
// a tooltip and a right click opens the same menu; a click on a section heading, and one below the
// last row, each flip back to the artwork; a right click on the meters above leaves them and the
// breadcrumb, a click closes them and the icon in their place brings them back. The language is
// the environment's (ctest runs it in English and in Japanese).
//   nowplaying-artwork-window [--out DIR]     (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "shell/FormFactor.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "nowplaying-artwork-window";
constexpr uint32_t kRateHz = 44100;
constexpr const char* kTitle = "Harbour Bell";
constexpr const char* kAlbum =
    "Songs Recorded Over Three Long Winters At The Old Harbour Lighthouse, With The Keeper's Family Choir "
    "And A Borrowed Upright Piano";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

MusicViewController* nowPlaying(MainWindow& window) { return windowcheck::visible<MusicViewController>(window); }

// The edit menu once it shows: its entries in their order, all enabled, else what is wrong.
std::string editMenuFaults(QMenu* menu) {
  if (!menu) return "no menu opened";
  std::vector<QString> want;
  for (const char* key : {"IDS_LBL_ADD_FAVORITE", "IDS_LBL_DIALOG_EDITSONG_ADDPLAYLIST", "IDS_LBL_NEXTPLAY_MUSIC",
                          "IDS_BTN_CANCEL"})
    want.push_back(windowcheck::plain(ui::Strings::ids(key)));
  std::vector<QString> got;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (!a->isEnabled()) return "\"" + a->text().toStdString() + "\" is disabled";
    got.push_back(windowcheck::plain(a->text()));
  }
  if (got != want) {
    std::string list;
    for (const QString& t : got) list += "\"" + t.toStdString() + "\" ";
    return "the menu lists " + list;
  }
  return "";
}

QMenu* shownMenu() { return windowcheck::shown<QMenu>(); }

// A right click on `widget` at `at`: the edit menu, checked, shot and closed with its Cancel.
std::string editMenuAt(windowcheck::Hands& hands, QWidget* widget, QPoint at, const QString& out, const std::string& shot) {
  hands.click(widget, at, 3);
  QMenu* menu = nullptr;
  if (!waitFor([&] { return (menu = shownMenu()) != nullptr; }, std::chrono::seconds(10))) return "a right click opened no menu";
  windowcheck::settle();
  if (std::string wrong = editMenuFaults(menu); !wrong.empty()) return wrong;
  windowcheck::screenshot(out, shot.c_str());
  QAction* cancel = menu->actions().isEmpty() ? nullptr : menu->actions().back();
  if (!cancel) return "the menu has no entries";
  hands.click(menu, menu->actionGeometry(cancel).center());
  if (!waitFor([] { return shownMenu() == nullptr; }, std::chrono::seconds(10))) return "Cancel left the menu open";
  return "";
}

// The artwork clicked until the panel shows in its place.
// Whether some width left room below the panel's rows to click.
bool clickedBelowTheRows = false;

std::string showPanel(windowcheck::Hands& hands, MusicViewController& music) {
  auto* artwork = music.findChild<QPushButton*>(QStringLiteral("oArtworkBtn"));
  if (!artwork || !windowcheck::clickWhenSteady(hands, [&] { return artwork; })) return "the artwork could not be clicked";
  if (!waitFor([&] { return music.showInfo() && music.playMusicInfoView()->isVisible(); }))
    return "a click on the artwork did not show the information panel";
  windowcheck::settle();
  return "";
}

// The meters above the artwork: a right click on them leaves them (a desktop's right click asks
// for a menu, it is no tap); a click closes them, as a tap does, with the breadcrumb, and the icon
// in their place brings them back. "" when that holds.
std::string metersFaults(windowcheck::Hands& hands, MusicViewController& music, const QString& out, const std::string& tag) {
  auto* area = music.findChild<QWidget*>(QStringLiteral("oVisualizerArea"));
  auto* crumbs = music.findChild<QWidget*>(QStringLiteral("oBreadCrumbsLbl"));
  auto* icon = music.findChild<QPushButton*>(QStringLiteral("oShowVisualizerIcon"));
  if (!area || !crumbs || !icon || !area->isVisible() || !crumbs->isVisible()) return "the meters or the breadcrumb do not show";
  const QPoint middle = area->rect().center();
  hands.click(area, middle, 3);
  windowcheck::settle();
  // Whatever the right click led to has come and gone before the look.
  waitFor([&] { return QApplication::activePopupWidget() != nullptr; }, std::chrono::seconds(2));
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    windowcheck::settle();
  }
  if (music.closeVisualizer() || !area->isVisible() || !crumbs->isVisible())
    return "a right click on the meters closed them and the breadcrumb";
  windowcheck::screenshot(out, ("meters-after-right-click-" + tag).c_str());
  hands.click(area, middle);
  if (!waitFor([&] { return music.closeVisualizer() && !area->isVisible() && icon->isVisible(); }, std::chrono::seconds(10)))
    return "a click on the meters did not close them";
  windowcheck::settle();
  windowcheck::screenshot(out, ("meters-closed-" + tag).c_str());
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return icon; }) ||
      !waitFor([&] { return !music.closeVisualizer() && area->isVisible() && crumbs->isVisible(); }, std::chrono::seconds(10)))
    return "the icon in the meters' place did not bring them back";
  return "";
}

std::string atWidth(windowcheck::Hands& hands, MainWindow& window, int width, const QString& out) {
  const std::string tag = platform::preferredLanguage() + "-" + std::to_string(width);
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  if (!waitFor([&] { return nowPlaying(window) != nullptr; })) return "now playing is not shown";
  windowcheck::settle();
  MusicViewController& music = *nowPlaying(window);
  if (music.showInfo()) {
    music.switchArtworkOrInfo();
    waitFor([&] { return !music.showInfo(); });
  }
  auto* artwork = music.findChild<QPushButton*>(QStringLiteral("oArtworkBtn"));
  if (!artwork || !artwork->isVisible()) return "no artwork shows";

  if (std::string wrong = editMenuAt(hands, artwork, artwork->rect().center(), out, "artwork-menu-" + tag); !wrong.empty())
    return "the artwork's right click: " + wrong;

  // The panel: the cut album value whole in its tooltip.
  if (std::string wrong = showPanel(hands, music); !wrong.empty()) return wrong;
  PlayMusicInfoView* panel = music.playMusicInfoView();
  QAbstractItemView* list = panel->oTableView()->view();
  ui::TableModel* model = panel->oTableView()->model();
  const QPoint albumRow = list->visualRect(model->indexFor({0, 1})).center();
  if (panel->wholeTextAt(albumRow).isEmpty()) return "the album value is not cut, so nothing needs a tooltip";
  hands.moveTo(list->viewport()->mapToGlobal(albumRow));
  if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text().contains(QString::fromUtf8(kAlbum)); },
               std::chrono::seconds(10)))
    return "resting on the cut album value shows no tooltip with it whole (it shows \"" +
           QToolTip::text().toStdString() + "\")";
  windowcheck::screenshot(out, ("panel-tooltip-" + tag).c_str());

  if (std::string wrong = editMenuAt(hands, list->viewport(), list->visualRect(model->indexFor({0, 4})).center(), out,
                                     "panel-menu-" + tag);
      !wrong.empty())
    return "the panel's right click: " + wrong;
  if (!music.showInfo()) return "the panel's menu flipped back to the artwork";

  // A section heading flips back; so does the room below the last row.
  const QRect heading = list->visualRect(model->headerIndex(1));
  hands.click(list->viewport(), heading.center());
  if (!waitFor([&] { return !music.showInfo(); }, std::chrono::seconds(10)))
    return "a click on the panel's second heading did not flip back to the artwork";
  if (std::string wrong = showPanel(hands, music); !wrong.empty()) return wrong;
  const QRect last = list->visualRect(model->indexFor({1, 1}));
  const int below = (last.bottom() + list->viewport()->height()) / 2;
  windowcheck::screenshot(out, ("panel-" + tag).c_str());
  // The wide layout's taller rows can fill the panel: then there is no room below them to click.
  const bool roomBelow = below > last.bottom() + 2;
  if (roomBelow) {
    hands.click(list->viewport(), QPoint(last.center().x(), below));
    if (!waitFor([&] { return !music.showInfo(); }, std::chrono::seconds(10)))
      return "a click below the panel's last row did not flip back to the artwork";
    clickedBelowTheRows = true;
  }
  if (music.showInfo()) {
    music.switchArtworkOrInfo();
    waitFor([&] { return !music.showInfo() && music.infoTurn() < 0; });
  }
  windowcheck::settle();
  if (std::string wrong = metersFaults(hands, music, out, tag); !wrong.empty()) return wrong;
  std::printf("%s: at %d px the artwork and the panel open the edit menu, the panel flips back from a heading%s, "
              "the cut album shows whole in a tooltip; the meters close on a click, not on a right click\n",
              kWho, width, roomBelow ? " and from below its rows" : " (its rows fill it)");
  return "";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the song was never indexed";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, window, "the song", kWho); !wrong.empty())
    return wrong;
  if (!waitFor([&] { return player.isPlaying(); })) return "the song did not play";
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, window); !wrong.empty()) return wrong;
  for (const int width : {1280, 440})
    if (std::string wrong = atWidth(hands, window, width, out); !wrong.empty()) return "at " + std::to_string(width) + " px: " + wrong;
  if (!clickedBelowTheRows) return "at no width did the panel leave room below its rows";
  player.stop();
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::filesystem::create_directories(home.documents());
  // Two minutes, taken by the capture at an eighth of the device's pace: it plays on through every step.
  if (!windowcheck::writeFlac(home.documents() / "Harbour Bell.flac",
                              {{"TITLE", kTitle}, {"ALBUM", kAlbum}, {"ARTIST", "Mara Quill"}}, kRateHz, 16,
                              kRateHz * 120, windowcheck::quietSample))
    return fail("cannot write the song");
  windowcheck::CaptureDevice device(home.root(), "orvalo_artwork_check", 8, kRateHz / 8.0);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, "orvalo_artwork_check", kRateHz);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) {
    return run(hands, window, lists.player(), out);
  });
}
