// meters-window: the rate meter in the program's real window with real pointer events (XTest).
// The route is the desktop's sound server as the "PCM" badge check sets it up (ALSA's "default"
// a file PCM the check reads, PulseAudio's socket in the runtime folder), the player set to send
// DSD as DoP. A DSD64 file of the imported library, clicked in the song list, plays as DoP at
// 176.4 kHz: now playing shows the rate meter instead of the spectrum, over the DoP gauge, its
// caption "DoP" above the gauge's top-left corner. At 1280 and 440 px the meter must show its
// gauge's scale and caption inside the view, lit as DoP at 2.8 MHz lights it; the play button's
// pause stops its squares and the next click sets them going again. Closed by its button, the
// docked panel at 1280 px shows the same meter, its caption dark on the panel's light ground,
// and pauses and resumes it the same. The language is the environment's (ctest runs it in English
// and in Japanese).
//   meters-window [--out DIR]     (ctest runs it with xvfb-run at 1920 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/cells/MediaCellData.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/meters/GaugePainter.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "support/DsfWriter.h"
#include "ui/kit/Appearance.h"
#include "ui/table/IndexPath.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "meters-window";
constexpr int kSkip = 77;
// DSD64 as DoP: 16 DSD bits a channel in each 24-bit frame.
constexpr uint32_t kDoPRateHz = 176400;
constexpr uint32_t kDSD64Hz = 2822400;
// A fortieth of the device's pace: ten seconds of DSD last longer than the check.
constexpr double kReadFramesPerSecond = kDoPRateHz / 40.0;

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

bool pretendPulseAudio(const std::filesystem::path& runtime) {
  std::error_code ec;
  std::filesystem::create_directories(runtime / "pulse", ec);
  if (ec || ::chmod(runtime.c_str(), 0700) != 0) return false;
  std::ofstream(runtime / "pulse" / "native").put('\n');
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return std::filesystem::exists(runtime / "pulse" / "native");
}

PlayerPanelView* dockedPanel(MainWindow& window) {
  auto* dock = window.findChild<shell::PlayerPanelDock*>();
  if (!dock || !dock->panelArea()->isVisible()) return nullptr;
  auto* panel = qobject_cast<PlayerPanelView*>(dock->playerPanel());
  return panel && panel->isVisible() ? panel : nullptr;
}

// The meter as the person sees it: shown as DoP at 2.8 MHz over the DoP gauge, the scale
// painted on it, and the caption whole, above the gauge, in a colour that stands out from the
// ground it is on. "" when it holds.
std::string meterFaults(meters::RateMeterView* meter, const QColor& ground) {
  if (!meter || !meter->isVisible()) return "the rate meter is not shown; ";
  const meters::RateMeterModel& model = meter->model();
  if (model.DSDType() != 2) return "the rate meter does not show DoP; ";
  if (model.inputSamplingRate() != kDSD64Hz) return "the rate meter shows " + std::to_string(model.inputSamplingRate()) + " Hz; ";
  if (std::string(model.gaugeImageName()) != "gage_dsd") return std::string("the gauge is ") + model.gaugeImageName() + "; ";
  const uint32_t lit = model.getGridNum(kDSD64Hz);
  if (lit != model.columns() * 5 / 7) return "DoP at 2.8 MHz lights " + std::to_string(lit) + " columns; ";
  const meters::RateMeterCaption caption = meter->caption();
  if (caption.mode != QStringLiteral("DoP") || !caption.from.isEmpty())
    return "the caption reads " + (caption.mode + u' ' + caption.from).toStdString() + "; ";
  const QRectF where = meter->captionRect();
  const QRectF gauge = meters::gaugeRect(QSizeF(meter->size()));
  if (!QRectF(meter->rect()).contains(where)) return "the caption leaves the view; ";
  if (where.bottom() > gauge.top() + 2) return "the caption lies over the gauge; ";
  // What is painted: the caption's strongest pixel against its ground, and the scale's labels
  // over the gauge's panel between its top and the input rows.
  const QImage image = meter->grab().toImage();
  const double ratio = image.width() / double(meter->width());
  int strongest = 0;
  for (int y = int(where.top() * ratio); y < int(where.bottom() * ratio); ++y)
    for (int x = int(where.left() * ratio); x < int(where.right() * ratio) && x < image.width(); ++x)
      strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - ground.lightness()));
  if (strongest < 100) return "the caption barely stands out from its ground (" + std::to_string(strongest) + "); ";
  const auto grid = model.grid(meter->width(), meter->height());
  int scale = 0;
  const QColor panel = ui::Appearance::darkPanel();
  for (int y = int((gauge.top() + 8) * ratio); y < int((grid.inputTop - 1) * ratio); ++y)
    for (int x = 0; x < image.width(); ++x) scale += std::abs(image.pixelColor(x, y).lightness() - panel.lightness()) > 60;
  if (scale < 40) return "the gauge carries no scale above the rows; ";
  return "";
}

std::string at(MainWindow& window, int width, const std::function<std::string()>& faults) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  std::string found;
  if (waitFor([&] {
        windowcheck::settle();
        return (found = faults()).empty();
      },
      std::chrono::seconds(10)))
    return "";
  return "at " + std::to_string(width) + " px: " + found;
}

// The screen once the meter has painted what was judged (the grab judged it off screen).
void shotOf(meters::RateMeterView* meter, const QString& out, const std::string& name) {
  meter->repaint();
  windowcheck::settle();
  windowcheck::screenshot(out, name.c_str());
}

// The play button clicked to pause: the song stops and so do the squares; clicked again, both
// go on. "" when they do.
std::string pauseAndResume(windowcheck::Hands& hands, MusicPlayManager& player, QWidget* screen,
                           meters::RateMeterView* meter, const QString& out, const std::string& shot) {
  auto button = [screen] { return screen->findChild<QPushButton*>(QStringLiteral("oPlayPauseBtn")); };
  if (!windowcheck::clickWhenSteady(hands, button)) return "the play button could not be clicked to pause";
  if (!waitFor([&] { return !player.isPlaying(); })) return "the click did not pause the song";
  if (!waitFor([&] { return !meter->isTimerActive(); })) return "paused, the rate meter's squares go on moving";
  shotOf(meter, out, shot + "-paused");
  if (!windowcheck::clickWhenSteady(hands, button)) return "the play button could not be clicked to resume";
  if (!waitFor([&] { return player.isPlaying(); })) return "the click did not resume the song";
  const double phase = meter->model().currentTime();
  if (!waitFor([&] { return meter->isTimerActive() && meter->model().currentTime() > phase + 0.1; }))
    return "resumed, the rate meter's squares stay still";
  return "";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out,
                const std::string& lang) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the DSD file was never indexed";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  std::optional<ui::IndexPath> row;
  auto* songs = windowcheck::openCategory<screens::OvMusicListViewController>(
      hands, window, DeviceTypeDocument, FeatureTypeMusicList,
      [&row](auto* l) {
        row.reset();
        for (int section = 0; l->viewType() == ViewTypeMusicList && section < l->numberOfSections() && !row; ++section)
          for (int r = 0; r < l->numberOfRows(section) && !row; ++r)
            if (l->cellData({section, r}).template canConvert<mediacell::SongCellData>()) row = ui::IndexPath{section, r};
        return row.has_value();
      },
      kWho);
  if (!songs) return "the imported song list does not list the DSD song";
  if (!windowcheck::clickRow(hands, songs, *row)) return "the DSD song could not be clicked";
  if (!waitFor([&] { return player.isPlaying() && player.DSDPlaying() && player.currentOutputMode() == 1; }))
    return "the DSD song did not play as DoP";
  if (!waitFor([&] { return windowcheck::visible<MusicViewController>(window) || dockedPanel(window); }))
    return "neither now playing nor the panel shows the song";
  if (!windowcheck::visible<MusicViewController>(window)) {
    QWidget* artwork = dockedPanel(window)->findChild<QWidget*>(QStringLiteral("oArtworkIV"));
    if (!artwork || !windowcheck::clickWhenSteady(hands, [&] { return artwork; })) return "the panel's artwork could not be clicked";
    if (!waitFor([&] { return windowcheck::visible<MusicViewController>(window) != nullptr; }))
      return "the panel's artwork did not open now playing";
  }

  auto meterOfNowPlaying = [&window]() -> meters::RateMeterView* {
    auto* music = windowcheck::visible<MusicViewController>(window);
    return music ? music->dsdVisualizerView() : nullptr;
  };
  for (const int width : {1280, 440}) {
    if (std::string wrong = at(window, width, [&] { return meterFaults(meterOfNowPlaying(), ui::Appearance::darkGround()); });
        !wrong.empty())
      return "now playing " + wrong;
    const std::string shot = "meters-nowplaying-" + lang + "-" + std::to_string(width);
    shotOf(meterOfNowPlaying(), out, shot);
    std::printf("%s: now playing at %d px: the DoP rate meter over its gauge, captioned \"DoP\"\n", kWho, width);
    if (std::string wrong = pauseAndResume(hands, player, windowcheck::visible<MusicViewController>(window),
                                           meterOfNowPlaying(), out, shot);
        !wrong.empty())
      return "now playing at " + std::to_string(width) + " px: " + wrong;
    std::printf("%s: now playing at %d px: pause stops the squares, play sets them going\n", kWho, width);
  }
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px again";
  auto* music = windowcheck::visible<MusicViewController>(window);
  auto* close = music ? music->findChild<QPushButton*>(QStringLiteral("oCloseBtn")) : nullptr;
  if (!close) return "now playing has no close button";
  if (!windowcheck::clickWhenSteady(hands, [&] { return close; })) return "now playing's close button could not be clicked";
  if (!waitFor([&] { return !windowcheck::visible<MusicViewController>(window); })) return "now playing did not close";

  auto meterOfPanel = [&window]() -> meters::RateMeterView* {
    PlayerPanelView* panel = dockedPanel(window);
    return panel ? panel->dsdVisualizerView() : nullptr;
  };
  if (std::string wrong = at(window, 1280, [&] { return meterFaults(meterOfPanel(), ui::Appearance::panelGround()); });
      !wrong.empty())
    return "the panel " + wrong;
  const std::string shot = "meters-panel-" + lang + "-1280";
  shotOf(meterOfPanel(), out, shot);
  std::printf("%s: the panel at 1280 px: the DoP rate meter, its caption dark on the light panel\n", kWho);
  if (std::string wrong = pauseAndResume(hands, player, dockedPanel(window), meterOfPanel(), out, shot); !wrong.empty())
    return "the panel: " + wrong;
  std::printf("%s: the panel: pause stops the squares, play sets them going\n", kWho);
  player.stop();
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (!pretendPulseAudio(std::filesystem::path(home.root()) / "run")) return fail("cannot make the runtime folder");
  std::filesystem::create_directories(home.documents());
  if (!testsupport::writeIdleDsf(home.documents() / "Idle Pattern.dsf", 10.0)) return fail("cannot write the DSD file");
  windowcheck::CaptureDevice device(home.root(), "default", 8, kReadFramesPerSecond);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", kWho);
    return kSkip;
  }
  windowcheck::ListPlayer lists(program, "default", kDoPRateHz);
  // DSD goes to the device as DoP, as the user sets it in the sound settings.
  lists.player().setDSDModeDoP(true);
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
