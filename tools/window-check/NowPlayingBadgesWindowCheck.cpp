// nowplaying-badges-window: the format row and the meters' "PCM" badge on the desktop's sound
// route, in the program's real window with real pointer events (XTest). The route is the sound
// server behind ALSA's "default" (here a file PCM the check reads, slower than a device, so that
// the song lasts), found as PulseAudio through its socket in the runtime folder: the program
// names it "Desktop Sound (PulseAudio)" in its own words. A DSD64 file of the imported library,
// clicked in the song list, plays as PCM at 176.4 kHz and opens now playing. At 1920, 1280, 700
// and 440 px wide now playing must show the format, both rates and the output's name inside the
// window with the room their texts need (the name shortened with an ellipsis where it must be,
// whole in its tooltip), and the "PCM" badge above the gauge, standing out from the dark screen;
// at 1280 and 440 px the information panel, shown by a click on the artwork, names the same
// output in its device row; closed by its button, the docked panel at 1280 and 1920 px the same
// as now playing, the badge dark on the panel's light ground. The language is the environment's
// (ctest runs it in English and in Japanese).
//   nowplaying-badges-window [--out DIR]     (ctest runs it with xvfb-run at 1920 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "DesktopRouteSteps.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/FormatRowFaults.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "nowplaying-badges-window";
// What DSD64 becomes as PCM, the rate the capture PCM opens at.
constexpr uint32_t kPcmRateHz = 176400;
// The capture takes a fortieth of the device's pace: ten seconds of DSD last 400 s, longer than
// the check may take on a busy machine.
constexpr double kReadFramesPerSecond = kPcmRateHz / 40.0;
const QString kRouteName = QStringLiteral("PulseAudio");

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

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

std::string panelFaults(MainWindow& window) {
  PlayerPanelView* panel = windowcheck::dockedPlayerPanel(window);
  if (!panel) return "the player panel is not docked";
  if (panel->outputSamplingText() != QStringLiteral("176.4kHz"))
    return "the panel's output rate reads " + panel->outputSamplingText().toStdString();
  return nowplayingcheck::formatRowFaults(*panel, kRouteName) +
         meterFaults(panel->visualizerView(), ui::Appearance::panelGround());
}

// The information panel, shown by a click on the artwork: its device row names the output the
// badge names, never "not connected" while the sound server plays the song. "" when it does.
std::string infoPanelFaults(windowcheck::Hands& hands, MusicViewController& music, const QString& out,
                            const std::string& tag) {
  auto* artwork = music.findChild<QPushButton*>(QStringLiteral("oArtworkBtn"));
  if (!artwork || !windowcheck::clickWhenSteady(hands, [&] { return artwork; })) return "the artwork could not be clicked";
  PlayMusicInfoView* panel = music.playMusicInfoView();
  if (!waitFor([&] { return music.showInfo() && panel->isVisible(); }))
    return "a click on the artwork did not show the information panel";
  windowcheck::settle();
  // The second section is the output's: its first row the device.
  const ui::IndexPath deviceRow{1, 0};
  if (panel->numberOfSections() < 2 || panel->numberOfRows(1) < 1) return "the information panel has no device row";
  const QVariantMap row = panel->cellData(deviceRow).toMap();
  const QString title = row.value(QStringLiteral("title")).toString();
  const QString value = row.value(QStringLiteral("value")).toString();
  if (title != ui::Strings::ids("IDS_LBL_PLAYMUSICINFO_ROW_DEVICE"))
    return "the panel's device row is titled \"" + title.toStdString() + "\"";
  if (value != music.outputBadgeText() || !value.contains(kRouteName))
    return "the panel's device row reads \"" + value.toStdString() + "\" beside the badge \"" +
           music.outputBadgeText().toStdString() + "\"";
  windowcheck::screenshot(out, ("info-panel-" + tag).c_str());
  music.switchArtworkOrInfo();
  if (!waitFor([&] { return !music.showInfo(); })) return "the information panel did not flip back";
  return "";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out,
                const std::string& lang) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the DSD file was never indexed";
  if (!windowcheck::resizeWindow(window, 1920)) return "the window did not take 1920 px";
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, window, "the DSD song", kWho); !wrong.empty())
    return wrong;
  if (!waitFor([&] { return player.isPlaying() && player.DSDPlaying() && player.currentOutputMode() == 0; }))
    return "the DSD song did not play as PCM";
  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, window); !wrong.empty()) return wrong;

  // Now playing, opened by the click, from the widest window to the narrowest.
  for (const int width : {1920, 1280, 700, 440}) {
    if (std::string wrong = windowcheck::atWidth(window, width, [&] { return nowPlayingFaults(window); }); !wrong.empty())
      return "now playing " + wrong;
    windowcheck::screenshot(out, ("nowplaying-" + lang + "-" + std::to_string(width)).c_str());
    std::printf("%s: now playing at %d px: every badge and rate whole, \"PCM\" above the gauge\n", kWho, width);
    if (width == 1280 || width == 440) {
      auto* shown = windowcheck::visible<MusicViewController>(window);
      if (!shown) return "now playing is not shown";
      if (std::string wrong = infoPanelFaults(hands, *shown, out, lang + "-" + std::to_string(width)); !wrong.empty())
        return "at " + std::to_string(width) + " px: " + wrong;
      std::printf("%s: the information panel at %d px names the output as the badge does\n", kWho, width);
    }
  }
  auto* music = windowcheck::visible<MusicViewController>(window);
  auto* close = music ? music->findChild<QPushButton*>(QStringLiteral("oCloseBtn")) : nullptr;
  if (!close) return "now playing has no close button";
  hands.click(close);
  if (!waitFor([&] { return !windowcheck::visible<MusicViewController>(window); })) return "now playing did not close";

  // The song goes on beside the list in the docked panel.
  for (const int width : {1280, 1920}) {
    if (std::string wrong = windowcheck::atWidth(window, width, [&] { return panelFaults(window); }); !wrong.empty())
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
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::optional<windowcheck::CaptureDevice> device;
  if (std::string wrong = windowcheck::dsdOnDesktopRoute(home, device, kReadFramesPerSecond); !wrong.empty())
    return fail(wrong);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, "default", kPcmRateHz);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) {
    return run(hands, window, lists.player(), out, platform::preferredLanguage());
  });
}
