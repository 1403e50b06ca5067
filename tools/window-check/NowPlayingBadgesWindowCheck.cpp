// nowplaying-badges-window: the format row and the meters' "PCM" badge on the desktop's sound
// route, in the program's real window with real pointer events (XTest). The route is the sound
// server behind ALSA's "default" (here a file PCM the check reads, slower than a device, so that
// the song lasts), found as PulseAudio through its socket in the runtime folder: the program
// names it "Desktop Sound (PulseAudio)" in its own words. A DSD64 file of the imported library,
// clicked in the song list, plays as PCM at 176.4 kHz and opens now playing. At 1920, 1280, 700
// and 440 px wide now playing must show the format, both rates and the output's name inside the
// window with the room their texts need (the name shortened with an ellipsis where it must be,
// whole in its tooltip), and the "PCM" badge above the gauge, standing out from the dark screen;
// closed by its button, the docked panel at 1280 and 1920 px the same, the badge dark on the
// panel's light ground. The language is the environment's (ctest runs it in
// English and in Japanese).
//   nowplaying-badges-window [--out DIR]     (ctest runs it with xvfb-run at 1920 x 1000)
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
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/FormatRowFaults.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "support/DsfWriter.h"
#include "ui/kit/Appearance.h"
#include "ui/table/IndexPath.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "nowplaying-badges-window";
constexpr int kSkip = 77;
// What DSD64 becomes as PCM, the rate the capture PCM opens at.
constexpr uint32_t kPcmRateHz = 176400;
// The capture takes a fortieth of the device's pace: ten seconds of DSD last 400 s, longer than
// the check may take on a busy machine.
constexpr double kReadFramesPerSecond = kPcmRateHz / 40.0;
const QString kRouteName = QStringLiteral("PulseAudio");

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

// A runtime folder in which PulseAudio's socket stands, as on a desktop that runs it.
bool pretendPulseAudio(const std::filesystem::path& runtime) {
  std::error_code ec;
  std::filesystem::create_directories(runtime / "pulse", ec);
  if (ec || ::chmod(runtime.c_str(), 0700) != 0) return false;
  std::ofstream(runtime / "pulse" / "native").put('\n');
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return std::filesystem::exists(runtime / "pulse" / "native");
}

// The badge as painted on the ground around the view: its strongest pixel must stand out from
// that ground, and on a light ground be dark.
std::string badgeColourFaults(meters::VisualizerView& view, const QColor& ground) {
  const QImage image = view.grab().toImage();
  const double ratio = image.width() / double(view.width());
  const QRectF badge = meters::pcmBadgeRect(QSizeF(view.size()), view.model().wide());
  int strongest = 0;
  QColor text = ground;
  for (int y = int(badge.top() * ratio); y < int(badge.bottom() * ratio) && y < image.height(); ++y)
    for (int x = int(badge.left() * ratio); x < int(badge.right() * ratio) && x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      if (p.alpha() < 128) continue;
      if (const int contrast = std::abs(p.lightness() - ground.lightness()); contrast > strongest) strongest = contrast, text = p;
    }
  if (strongest < 100)
    return "the \"PCM\" badge (" + text.name().toStdString() + ") barely stands out from its ground " +
           ground.name().toStdString() + "; ";
  if (ground.lightnessF() > 0.5 && text.lightness() > 80)
    return "the \"PCM\" badge is " + text.name().toStdString() + " on the light ground; ";
  return "";
}

std::string meterFaults(meters::VisualizerView* view, const QColor& ground) {
  if (!view || !view->isVisible()) return "the spectrum is not shown; ";
  if (!view->showsPCMBadge()) return "the spectrum has no \"PCM\" badge; ";
  return nowplayingcheck::pcmBadgeFaults(*view) + badgeColourFaults(*view, ground);
}

std::string nowPlayingFaults(MainWindow& window) {
  auto* music = windowcheck::visible<MusicViewController>(window);
  if (!music) return "now playing is not shown";
  if (music->outputSamplingText() != QStringLiteral("176.4kHz"))
    return "now playing's output rate reads " + music->outputSamplingText().toStdString();
  return nowplayingcheck::formatRowFaults(*music, kRouteName) +
         meterFaults(music->visualizerView(), ui::Appearance::darkGround());
}

PlayerPanelView* dockedPanel(MainWindow& window) {
  auto* dock = window.findChild<shell::PlayerPanelDock*>();
  if (!dock || !dock->panelArea()->isVisible()) return nullptr;
  auto* panel = qobject_cast<PlayerPanelView*>(dock->playerPanel());
  return panel && panel->isVisible() ? panel : nullptr;
}

std::string panelFaults(MainWindow& window) {
  PlayerPanelView* panel = dockedPanel(window);
  if (!panel) return "the player panel is not docked";
  if (panel->outputSamplingText() != QStringLiteral("176.4kHz"))
    return "the panel's output rate reads " + panel->outputSamplingText().toStdString();
  return nowplayingcheck::formatRowFaults(*panel, kRouteName) +
         meterFaults(panel->visualizerView(), ui::Appearance::panelGround());
}

// The window at `width`, then `faults` judged once the screen has followed (its texts and meters
// settle with the song's first reports); "" when they hold.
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

std::string run(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out,
                const std::string& lang) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the DSD file was never indexed";
  if (!windowcheck::resizeWindow(window, 1920)) return "the window did not take 1920 px";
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
  if (!waitFor([&] { return player.isPlaying() && player.DSDPlaying() && player.currentOutputMode() == 0; }))
    return "the DSD song did not play as PCM";
  // In the wide window the song plays on beside the list; the panel's artwork opens now playing.
  if (!waitFor([&] { return windowcheck::visible<MusicViewController>(window) || dockedPanel(window); }))
    return "neither now playing nor the panel shows the song";
  if (!windowcheck::visible<MusicViewController>(window)) {
    QWidget* artwork = dockedPanel(window)->findChild<QWidget*>(QStringLiteral("oArtworkIV"));
    if (!artwork || !windowcheck::clickWhenSteady(hands, [&] { return artwork; })) return "the panel's artwork could not be clicked";
    if (!waitFor([&] { return windowcheck::visible<MusicViewController>(window) != nullptr; }))
      return "the panel's artwork did not open now playing";
  }

  // Now playing, opened by the click, from the widest window to the narrowest.
  for (const int width : {1920, 1280, 700, 440}) {
    if (std::string wrong = at(window, width, [&] { return nowPlayingFaults(window); }); !wrong.empty())
      return "now playing " + wrong;
    windowcheck::screenshot(out, ("nowplaying-" + lang + "-" + std::to_string(width)).c_str());
    std::printf("%s: now playing at %d px: every badge and rate whole, \"PCM\" above the gauge\n", kWho, width);
  }
  auto* music = windowcheck::visible<MusicViewController>(window);
  auto* close = music ? music->findChild<QPushButton*>(QStringLiteral("oCloseBtn")) : nullptr;
  if (!close) return "now playing has no close button";
  hands.click(close);
  if (!waitFor([&] { return !windowcheck::visible<MusicViewController>(window); })) return "now playing did not close";

  // The song goes on beside the list in the docked panel.
  for (const int width : {1280, 1920}) {
    if (std::string wrong = at(window, width, [&] { return panelFaults(window); }); !wrong.empty())
      return "the panel " + wrong;
    windowcheck::screenshot(out, ("panel-" + lang + "-" + std::to_string(width)).c_str());
    std::printf("%s: the panel at %d px: every badge and rate whole, \"PCM\" above the gauge\n", kWho, width);
  }
  if (!player.isPlaying()) return "the song stopped before the check ended";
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
  // The sound server's device, as ALSA's "default" leads to it.
  windowcheck::CaptureDevice device(home.root(), "default", 8, kReadFramesPerSecond);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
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
