// nowplaying-texts-window: what now playing writes of the song and where its lines stand, and the
// playlist's sort screen across a minimise, in the program's real window with real pointer events
// (XTest). A song of the imported library plays from the song list and now playing is opened from
// the docked panel's artwork. Its album line is the artist and the album joined by "/", its
// breadcrumb the source and the song joined by "-". At 700 px wide (a tall window, its artwork
// narrower than the window) the song lines and the controls keep to the artwork's width; at 440 px
// the same. Then a playlist is made, its sort screen opened from its row's menu, and the window
// minimised: restored, the sort screen has closed and the playlist list shows. The language is the
// environment's (ctest runs it in English and in Japanese).
//   nowplaying-texts-window [--out DIR]     (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/OvPlaylistListViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::Hands;
using windowcheck::plain;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;

constexpr const char* kWho = "nowplaying-texts-window";
constexpr uint32_t kRateHz = 44100;
// Latin descenders and Japanese words on one line: the line takes the taller fallback face.
constexpr const char* kTitle = "Highway Song \xE5\xA4\x9C\xE6\x98\x8E\xE3\x81\x91";
constexpr const char* kAlbum = "Night Drives";
constexpr const char* kArtist = "Cedar & Flint";
constexpr const char* kPlaylist = "Road";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

MusicViewController* nowPlaying(MainWindow& window) { return visible<MusicViewController>(window); }

QString labelText(MusicViewController& music, const char* name) {
  auto* label = music.findChild<TickerLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// The song's texts, and the song lines and controls as wide as the artwork square at `width`.
std::string atWidth(MainWindow& window, int width, const QString& out) {
  const std::string tag = platform::preferredLanguage() + "-" + std::to_string(width);
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  if (!waitFor([&] { return nowPlaying(window) != nullptr; })) return "now playing is not shown";
  windowcheck::settle();
  MusicViewController& music = *nowPlaying(window);
  const QString album = QString::fromUtf8(kArtist) + "/" + QString::fromUtf8(kAlbum);
  if (!waitFor([&] { return labelText(music, "oAlbumTitleLbl") == album; }))
    return "the album line reads \"" + labelText(music, "oAlbumTitleLbl").toStdString() + "\", not \"" +
           album.toStdString() + "\"";
  const QString crumb =
      QString::fromStdString(ListViewDefine::displayNameOfDeviceType(DeviceTypeDocument).value_or("")) + "-" +
      QString::fromUtf8(kTitle);
  if (labelText(music, "oBreadCrumbsLbl") != crumb)
    return "the breadcrumb reads \"" + labelText(music, "oBreadCrumbsLbl").toStdString() + "\", not \"" +
           crumb.toStdString() + "\"";
  auto* artwork = music.findChild<QWidget*>(QStringLiteral("oArtworkArea"));
  auto* volume = music.findChild<QWidget*>(QStringLiteral("oVolumeArea"));
  auto* title = music.findChild<QWidget*>(QStringLiteral("oSongTitleLbl"));
  if (!artwork || !volume || !title) return "now playing has no artwork, song lines or volume";
  // The breadcrumb's strip holds its whole line, descenders of the faces it falls back to
  // included (Japanese words with Latin ones), and ends above the artwork.
  auto* crumbs = music.findChild<TickerLabel*>(QStringLiteral("oBreadCrumbsLbl"));
  if (!crumbs) return "now playing has no breadcrumb";
  QTextLayout layout(crumb, crumbs->font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  const int needed = int(std::ceil(line.height()));
  if (crumbs->height() < needed)
    return "the breadcrumb's strip is " + std::to_string(crumbs->height()) + " px high for a line of " +
           std::to_string(needed) + " px: its descenders are cut";
  if (QRect(crumbs->mapTo(&music, QPoint(0, 0)), crumbs->size())
          .intersects(QRect(artwork->mapTo(&music, QPoint(0, 0)), artwork->size())))
    return "the breadcrumb's strip runs into the artwork";
  // The rows under the artwork: the song title (inset for the favourite mark on its left and as
  // much on its right) and the volume row, which takes the row's whole width.
  const auto span = [&](QWidget* w, int inset) {
    const QRect r(w->mapTo(&music, QPoint(0, 0)), w->size());
    return std::pair(r.left() - inset, r.right() + inset);
  };
  if (music.width() <= music.height() && artwork->width() >= 200) {
    if (artwork->width() >= music.width() - 20)
      return "the artwork fills the window's width, so nothing shows the lines keeping to it";
    const auto square = span(artwork, 0);
    for (const auto& [name, row] : {std::pair("song title", span(title, 22)), std::pair("volume row", span(volume, 0))})
      if (row != square)
        return std::string("the ") + name + " spans " + std::to_string(row.first) + "-" + std::to_string(row.second) +
               " px under an artwork of " + std::to_string(square.first) + "-" + std::to_string(square.second) + " px";
  }
  windowcheck::screenshot(out, ("texts-" + tag).c_str());
  std::printf("%s: at %d px the album line reads \"%s\", the breadcrumb \"%s\", the song lines %d px beside an "
              "artwork of %d px\n",
              kWho, width, album.toUtf8().constData(), crumb.toUtf8().constData(), title->width(), artwork->width());
  return "";
}


screens::OvMusicListViewController* sortScreen() {
  return shown<screens::OvMusicListViewController>([](auto* l) { return l->viewType() == ViewTypePlaylistSortSong; });
}

// A playlist made, its sort screen opened from its row's menu, the window minimised and restored.
std::string sortAcrossMinimise(Hands& hands, MainWindow& window, const QString& out) {
  auto* host = window.findChild<ui::PresentationHost*>();
  if (!host) return "the window presents nothing";
  auto* list = windowcheck::openCategory<screens::OvPlaylistListViewController>(
      hands, window, DeviceTypeDocument, FeatureTypePlaylist,
      [](auto* l) { return l->viewType() == ViewTypePlaylist && l->numberOfSections() > 0; }, kWho);
  if (!list) return "the imported library's playlist list is not shown";
  if (std::string wrong = windowcheck::createPlaylist(hands, list, kPlaylist); !wrong.empty()) return wrong;
  if (!waitFor([&] {
        return !host->presented().empty() &&
               shown<shell::TopTabViewController>([](auto* t) { return t->vcMode() == VCModeAddSong; }) != nullptr;
      }))
    return "no song chooser followed the new playlist";
  if (!windowcheck::clickComplete(hands, *host)) return "the song chooser did not close on Complete";
  std::optional<ui::IndexPath> row;
  if (!waitFor([&] {
        list = visible<screens::OvPlaylistListViewController>(window);
        return list && (row = windowcheck::playlistRow(*list, QString::fromLatin1(kPlaylist)));
      }))
    return "the playlist list does not show the new playlist";
  if (!windowcheck::chooseFromRowMenu(hands, list, *row, plain(ui::Strings::ids("IDS_LBL_DIALOG_EDITPLAYLIST_SORTSONG2"))))
    return "the playlist's row menu offers no sort entry";
  if (!waitFor([] { return sortScreen() != nullptr; })) return "the sort screen did not open";
  windowcheck::settle();
  windowcheck::screenshot(out, ("sort-" + platform::preferredLanguage()).c_str());
  window.showMinimized();
  if (!waitFor([&] { return window.isMinimized(); })) return "the window was not minimised";
  if (!waitFor([&] { return host->presented().empty(); })) return "minimised, the sort screen stays presented";
  window.showNormal();
  if (!waitFor([&] { return !window.isMinimized() && window.isVisible(); })) return "the window was not restored";
  windowcheck::settle();
  if (sortScreen()) return "restored, the sort screen shows again";
  if (!waitFor([&] { return visible<screens::OvPlaylistListViewController>(window) != nullptr; }))
    return "restored, the playlist list does not show";
  windowcheck::screenshot(out, ("sort-restored-" + platform::preferredLanguage()).c_str());
  std::printf("%s: minimised, the sort screen closed; restored, the playlist list shows\n", kWho);
  return "";
}

std::string run(Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the song was never indexed";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, window, kTitle, kWho); !wrong.empty()) return wrong;
  if (!waitFor([&] { return player.isPlaying(); })) return "the song did not play";
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, window); !wrong.empty()) return wrong;
  for (const int width : {1280, 700, 440})
    if (std::string wrong = atWidth(window, width, out); !wrong.empty()) return "at " + std::to_string(width) + " px: " + wrong;
  player.stop();
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px again";
  if (auto* music = nowPlaying(window)) {
    auto* close = music->findChild<QPushButton*>(QStringLiteral("oCloseBtn"));
    if (!close || !windowcheck::clickWhenSteady(hands, [&] { return close; })) return "now playing's close button could not be clicked";
    if (!waitFor([&] { return nowPlaying(window) == nullptr; })) return "now playing did not close";
  }
  return sortAcrossMinimise(hands, window, out);
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::filesystem::create_directories(home.documents());
  // Two minutes, taken by the capture at an eighth of the device's pace: it plays on through every step.
  if (!windowcheck::writeFlac(home.documents() / "Blue Hour.flac",
                              {{"TITLE", kTitle}, {"ALBUM", kAlbum}, {"ARTIST", kArtist}}, kRateHz, 16, kRateHz * 120,
                              windowcheck::quietSample))
    return fail("cannot write the song");
  windowcheck::CaptureDevice device(home.root(), "orvalo_texts_check", 8, kRateHz / 8.0);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, "orvalo_texts_check", kRateHz);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) { return run(hands, window, lists.player(), out); });
}
