// list-rows-window: the song list's rows in the program's real window with real pointer events
// (XTest). Songs of the imported library, one titled too long for its row, the list opened by
// clicks on the library tab. At 1280 and 440 px wide: the long-titled song, clicked, plays and
// its row shows the song meter where its duration was, its bars moving with the engine's
// reports; the pointer resting on a row whose title is cut scrolls that title (after its 2 s
// rest) while the other rows stay still, and shows the whole title as its tooltip. Then a
// streaming list recorded as the last played one: the home tab, clicked, draws its song with
// the media song cell and the streams' badges. The language is the environment's (ctest runs
// it in English and in Japanese).
//   list-rows-window [--out DIR]     (ctest runs it with xvfb-run at 1920 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QPushButton>
#include <QToolTip>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/metadata/OvMetaData.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "library/model/SpotifySongListModel.h"
#include "platform/UserDefaults.h"
#include "screens/cells/MediaCellData.h"
#include "screens/home/OvHomeViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/meters/RateMeterView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/RepeatShuffleCell.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/cells/StreamingCellRenderers.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "support/DsfWriter.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "list-rows-window";
constexpr int kSkip = 77;
constexpr uint32_t kPcmRateHz = 176400;
// The capture reads at a fortieth of the device's pace, so the song lasts the whole check.
constexpr double kReadFramesPerSecond = kPcmRateHz / 40.0;
const std::string kLongTitle =
    "A song whose title is far too long to be shown whole in its row of the list, so that it scrolls";
const std::string kOtherLongTitle =
    "Another song with a title that is much too long for the row it is listed in, even in the wide window of a desktop";

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

QModelIndex indexOf(shell::OvTableViewController& list, ui::IndexPath path) {
  return list.tableView()->model()->indexFor(path);
}

QRect rowRect(shell::OvTableViewController& list, ui::IndexPath path) {
  return list.tableView()->view()->visualRect(indexOf(list, path));
}

// The song meter over the playing row, its bars moving; "" when it holds.
std::string meterFaults(shell::OvTableViewController& list, ui::IndexPath playing) {
  auto* mark = qobject_cast<meters::SongWaveformView*>(list.tableView()->playingMark());
  if (!mark || !mark->isVisible()) return "the playing row shows no song meter";
  const QRect row = rowRect(list, playing);
  const QRect bars(mark->pos(), QSize(mark->width(), mark->height() / 2));
  if (!row.contains(bars)) return "the song meter is not over the playing row";
  if (bars.left() < row.width() / 2) return "the song meter is not where the duration goes";
  // Its bars jump at the reports and fall between them: their heights change.
  float first[4];
  for (int band = 0; band < 4; ++band) first[band] = mark->model().value(band);
  if (!waitFor(
          [&] {
            windowcheck::settle();
            for (int band = 0; band < 4; ++band)
              if (mark->model().value(band) != first[band] && mark->model().value(band) > -130) return true;
            return false;
          },
          std::chrono::seconds(10)))
    return "the song meter's bars do not move";
  return "";
}

// What the X screen shows of the title line of a row's texts (its right end, where a song meter
// may move, and the line below, where a tooltip may open, left out).
QImage seenTitle(shell::OvTableViewController& list, ui::IndexPath path) {
  QWidget* viewport = list.tableView()->view()->viewport();
  const QRect row = rowRect(list, path);
  const QPoint at = viewport->mapToGlobal(row.topLeft());
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), row.width() / 2, 30).toImage();
}

// The pointer rests on the cut title of `path`: it scrolls on the screen after its rest while
// `still` does not, and its tooltip is the whole title; "" when it holds.
std::string tickerFaults(windowcheck::Hands& hands, shell::OvTableViewController& list, ui::IndexPath path,
                         ui::IndexPath still, const std::string& title, const QString& out, const std::string& shot) {
  ui::SectionListView* view = list.tableView()->view();
  QWidget* viewport = view->viewport();
  const QRect row = rowRect(list, path);
  if (!viewport->rect().contains(row)) return "the long-titled row is not in sight";
  const QImage stillBefore = seenTitle(list, still);
  const QImage resting = seenTitle(list, path);
  // On the title: right of the artwork, on its first line.
  hands.moveTo(viewport->mapToGlobal(QPoint(row.left() + row.height() + 40, row.top() + 16)));
  if (!waitFor([&] { return view->tickSecondsOf(indexOf(list, path)) >= 0; }))
    return "the row under the pointer does not tick";
  if (!waitFor(
          [&] {
            windowcheck::settle();
            return seenTitle(list, path) != resting;
          },
          std::chrono::seconds(15)))
    return "the cut title under the pointer does not scroll";
  windowcheck::screenshot(out, (shot + "-scrolling").c_str());
  if (seenTitle(list, still) != stillBefore) return "a row not under the pointer moved";
  if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == QString::fromStdString(title); },
               std::chrono::seconds(10)))
    return "the cut title's tooltip is not the whole title";
  windowcheck::screenshot(out, (shot + "-tooltip").c_str());
  return "";
}

// The song list's shuffle row: its shuffle button is an image with no word, and the pointer
// resting on it shows the word as its tooltip; "" when it holds.
std::string shuffleRowFaults(windowcheck::Hands& hands, shell::OvTableViewController& list, const QString& out,
                             const std::string& shot) {
  auto* row = list.findChild<shell::RepeatShuffleCell*>();
  auto* shuffle = row ? row->findChild<QPushButton*>(QStringLiteral("oCenterShuffleBtn")) : nullptr;
  if (!shuffle || !shuffle->isVisible()) return "the song list shows no shuffle button";
  if (!shuffle->text().isEmpty() || shuffle->icon().isNull()) return "the shuffle button is not an image";
  const QString word = ui::Strings::ids("IDS_BTN_SHUFFLE");
  if (shuffle->accessibleName() != word) return "the shuffle button's accessible name is not its word";
  hands.moveTo(shuffle->mapToGlobal(shuffle->rect().center()));
  if (!waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == word; }, std::chrono::seconds(10)))
    return "the shuffle button's tooltip is not its word";
  windowcheck::screenshot(out, shot.c_str());
  hands.moveTo(list.window()->mapToGlobal(QPoint(list.window()->width() / 2, 5)));
  if (!waitFor([] { return !QToolTip::isVisible(); })) return "the shuffle button's tooltip stayed";
  return "";
}

// The last played song of a streaming service on the home tab: a list of the second service
// started last (recorded as the controller records it) while the user is signed in to it, and
// the home tab clicked. Its row is the media song cell with the item's own badges, at 1280 and
// 440 px; "" when it holds.
std::string homeFaults(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out,
                       const std::string& lang) {
  platform::UserDefaults::standard().setString("a-user-token", MusicPlayManager::kAppleMusicUserTokenKey);
  const auto song = [](const std::string& id, const std::string& name) {
    auto track = std::make_shared<SpotifySongListModel>(platform::Dictionary{
        {"name", name}, {"durationInMillis", int64_t(245000)},
        {"playParams", platform::Dictionary{{"id", id}, {"kind", std::string("song")}}}});
    track->appleMusicPlayParams = platform::Dictionary{{"id", id}, {"kind", std::string("song")}};
    track->spotifyArtistName = "Clara Venn";
    track->spotifyAlbumName = "Northgate Sessions";
    return track;
  };
  const auto start = song("i.1", "Nocturne in Blue, streamed from the service with a title long enough to be cut");
  player.saveUpdatedSongWithMediaList(start, {start, song("i.2", "Dawn")});
  screens::OvHomeViewController* home = nullptr;
  for (const int width : {1280, 440}) {
    const std::string at = " at " + std::to_string(width) + " px";
    if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
    if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeHome); }))
      return "the home tab could not be clicked" + at;
    if (!waitFor(
            [&] {
              windowcheck::settle();
              home = windowcheck::visible<screens::OvHomeViewController>(window);
              return home && home->rowHeight(screens::OvHomeViewController::RowLastPlayedSong) > 0 &&
                     home->cellData({0, int(screens::OvHomeViewController::RowLastPlayedSong)}).canConvert<StreamingSongCell>();
            },
            std::chrono::seconds(20)))
      return "the home tab does not show the last played streaming song in the media song cell" + at;
    const ui::IndexPath row{0, int(screens::OvHomeViewController::RowLastPlayedSong)};
    // Home's last-played row keeps its own height and draws through the media song cell.
    const auto* lastPlayed = dynamic_cast<const screens::LastPlayedRowRenderer*>(&home->tableView()->renderer(home->cellKind(row)));
    if (!lastPlayed || !dynamic_cast<const streamingcell::StreamingSongCellRenderer*>(&lastPlayed->row()))
      return "the last played streaming song is not drawn by the media song cell" + at;
    const auto cell = home->cellData(row).value<StreamingSongCell>();
    // The item's own badges: the name of its format code (the protected mark without an
    // address), and no known rate.
    const QString format = !cell.item ? QString()
                           : cell.item->assetURL().isValid()
                               ? QString::fromStdString(OvMetaData::getFormatFromTypeID(cell.item->audioFormat()))
                               : ui::Strings::ids("IDS_LBL_DRM");
    if (format.isEmpty() || cell.oFormatLbl != format || cell.oSamplingLbl != ui::Strings::ids("IDS_UNKNOWN_SAMPLING") ||
        cell.oPlaybackSecondLbl != QStringLiteral("04:05"))
      return "the streaming row reads " + cell.oFormatLbl.toStdString() + ", " + cell.oSamplingLbl.toStdString() + " and " +
             cell.oPlaybackSecondLbl.toStdString() + at;
    home->tableView()->scrollToRow({0, 0});
    windowcheck::settle();
    windowcheck::screenshot(out, ("home-streaming-" + lang + "-" + std::to_string(width)).c_str());
    std::printf("%s: the home tab draws the last played streaming song with its own badges%s\n", kWho, at.c_str());
  }
  return "";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out,
                const std::string& lang) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the songs were never indexed";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  std::optional<ui::IndexPath> longRow, otherRow;
  auto* songs = windowcheck::openCategory<screens::OvMusicListViewController>(
      hands, window, DeviceTypeDocument, FeatureTypeMusicList,
      [&](auto* list) {
        longRow = windowcheck::songRow(*list, kLongTitle);
        otherRow = windowcheck::songRow(*list, kOtherLongTitle);
        return longRow && otherRow;
      },
      kWho);
  if (!songs) return "the imported song list does not list the long-titled songs";
  if (!windowcheck::clickRow(hands, songs, *longRow)) return "the long-titled song could not be clicked";
  if (!waitFor([&] { return player.isPlaying(); })) return "the clicked song did not play";

  for (const int width : {1280, 440}) {
    if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
    // A played list opens now playing over it: its close button goes back to it.
    if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
    if (!waitFor([&] { return songs->isVisible(); })) return "the song list is not shown at " + std::to_string(width) + " px";
    windowcheck::settle();
    const std::string at = " at " + std::to_string(width) + " px";
    if (std::string wrong = meterFaults(*songs, *longRow); !wrong.empty()) return wrong + at;
    windowcheck::screenshot(out, ("rows-playing-" + lang + "-" + std::to_string(width)).c_str());
    std::printf("%s: the playing row shows the moving song meter%s\n", kWho, at.c_str());
    if (std::string wrong = shuffleRowFaults(hands, *songs, out, "rows-shuffle-" + lang + "-" + std::to_string(width));
        !wrong.empty())
      return wrong + at;
    std::printf("%s: the shuffle row's button is an image with its word as tooltip%s\n", kWho, at.c_str());
    if (std::string wrong = tickerFaults(hands, *songs, *otherRow, *longRow, kOtherLongTitle, out,
                                         "rows-ticker-" + lang + "-" + std::to_string(width));
        !wrong.empty())
      return wrong + at;
    std::printf("%s: the cut title under the pointer scrolls, alone, and shows whole as a tooltip%s\n", kWho, at.c_str());
    // The pointer leaves the list before the next width.
    hands.moveTo(window.mapToGlobal(QPoint(window.width() / 2, 5)));
    if (!waitFor([] { return !QToolTip::isVisible(); })) return "the tooltip stayed after the pointer left" + at;
    windowcheck::settle();
  }
  if (!player.isPlaying()) return "the song stopped before the check ended";
  player.stop();
  return homeFaults(hands, window, player, out, lang);
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::filesystem::create_directories(home.documents());
  for (const std::string& title : {kLongTitle, kOtherLongTitle, std::string("Short"), std::string("Short too")})
    if (!testsupport::writeIdleDsf(home.documents() / (title + ".dsf"), 10.0)) return fail("cannot write the songs");
  windowcheck::CaptureDevice device(home.root(), "default", 8, kReadFramesPerSecond);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  // As the program does: the streaming screens give the home tab their song row.
  streamingui::registerStreamingScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", kWho);
    return kSkip;
  }
  windowcheck::ListPlayer lists(program, "default", kPcmRateHz);
  std::string failure;
  {
    MainWindow* window = program.launch();
    failure = window ? run(hands, *window, lists.player(), out, platform::preferredLanguage())
                     : "the program did not show its window";
  }
  if (!failure.empty()) return fail(failure);
  std::printf("%s: OK\n", kWho);
  return 0;
}
