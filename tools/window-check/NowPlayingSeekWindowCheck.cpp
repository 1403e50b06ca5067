// nowplaying-seek-window: a drag of now playing's seek bar called off with Escape, in the
// program's real window with real pointer and key events (XTest). A song of the imported library
// plays from the song list and now playing shows it. At 1280 and at 440 px wide the thumb is
// taken and dragged along (the song seeks as it moves), then Escape is pressed with the button
// still down: the drag ends there, the song goes back to where the press began, now playing
// stays (Escape does not go back), the bar follows
// the playing song again while the button is still held, and letting go afterwards starts no
// hold. The language is the environment's (ctest runs it in English and in Japanese).
//   nowplaying-seek-window [--out DIR]     (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/util/OVUtility.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/keysym.h>

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "nowplaying-seek-window";
constexpr uint32_t kRateHz = 44100;
constexpr int kSongSeconds = 600;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

MusicViewController* nowPlaying(MainWindow& window) { return windowcheck::visible<MusicViewController>(window); }

QString timeText(double seconds) {
  return QString::fromStdString(OVUtility::stringFromPlaybackSecond(std::floor(std::max(0.0, seconds))));
}

std::string atWidth(windowcheck::Hands& hands, MainWindow& window, MusicPlayManager& player, int width,
                    const QString& out) {
  const std::string tag = platform::preferredLanguage() + "-" + std::to_string(width);
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  if (!waitFor([&] { return nowPlaying(window) != nullptr; })) return "now playing is not shown";
  windowcheck::settle();
  // Guarded: an Escape that goes back closes now playing with its seek bar.
  QPointer<MusicViewController> music = nowPlaying(window);
  QPointer<MusicPlaySeekView> seek = music->seekView();
  MusicPlaySlider* slider = seek->slider();
  if (!slider->isVisible() || slider->maximum() <= 0) return "the seek bar is not shown with the song's length";

  // The thumb taken where it is seen and dragged a fifth of the track along.
  const int span = slider->width() - MusicPlaySlider::kThumbSide;
  const auto thumb = [&] {
    const double fraction = double(slider->value() - slider->minimum()) / double(slider->maximum() - slider->minimum());
    return slider->mapToGlobal(
        QPoint(int(std::lround(fraction * span)) + MusicPlaySlider::kThumbSide / 2, slider->height() / 2));
  };
  const QPoint from = thumb();
  const double before = slider->valueSeconds();
  hands.moveTo(from);
  hands.button(true);
  if (!waitFor([&] { return seek->isSeeking(); }, std::chrono::seconds(10))) {
    hands.button(false);
    return "a press on the thumb started no drag";
  }
  for (int step = 1; step <= 5; ++step) hands.moveTo(from + QPoint(step * span / 25, 0));
  if (!waitFor([&] { return player.selectedMediaItemCurrentPosition() > before + 30; }, std::chrono::seconds(10))) {
    hands.button(false);
    return "dragging the thumb did not seek the song";
  }
  windowcheck::settle();
  windowcheck::screenshot(out, ("seek-dragged-" + tag).c_str());

  const double dragged = player.selectedMediaItemCurrentPosition();
  hands.key(XK_Escape);
  const auto left = [&] { return !seek || !music || nowPlaying(window) != music; };
  if (!waitFor([&] { return left() || !seek->isSeeking(); }, std::chrono::seconds(10))) {
    hands.button(false);
    return "Escape did not end the drag";
  }
  windowcheck::settle();
  std::string wrong;
  if (left()) wrong = "Escape during the drag went back from now playing";
  else if (slider->isSliderDown()) wrong = "the thumb is still held after Escape";
  else if (seek->isStopSeek()) wrong = "the called-off drag holds the position reports back";
  // The song followed the thumb as it moved: called off, it is back where the press began.
  else if (!waitFor([&] { return player.selectedMediaItemCurrentPosition() + 10 < dragged; }, std::chrono::seconds(10)))
    wrong = "after Escape the song stays at " + timeText(player.selectedMediaItemCurrentPosition()).toStdString() +
            ", where it was dragged, not back at " + timeText(before).toStdString();
  // Still held down, the bar shows the song's position and follows it.
  else if (!waitFor([&] { return seek && seek->currentPosLabel()->text() == timeText(player.selectedMediaItemCurrentPosition()); },
                    std::chrono::seconds(10)))
    wrong = seek ? "after Escape the bar shows " + seek->currentPosLabel()->text().toStdString() + ", not the song's position"
                 : "now playing closed after Escape";
  if (!wrong.empty()) {
    hands.button(false);
    return wrong;
  }
  const QString shown = seek->currentPosLabel()->text();
  if (!waitFor([&] { return !seek || seek->currentPosLabel()->text() != shown; }, std::chrono::seconds(10)) || !seek) {
    hands.button(false);
    return "after Escape the bar stays on " + shown.toStdString() + " while the song plays on";
  }
  windowcheck::screenshot(out, ("seek-called-off-" + tag).c_str());
  const double playing = player.selectedMediaItemCurrentPosition();
  hands.moveTo(from + QPoint(span / 2, 0));
  hands.button(false);
  windowcheck::settle();
  if (!seek) return "letting go after Escape closed now playing";
  if (seek->isStopSeek()) return "letting go after Escape started a hold";
  if (std::abs(player.selectedMediaItemCurrentPosition() - playing) > 5)
    return "letting go after Escape moved the song";
  std::printf("%s: at %d px Escape ends a drag of the seek bar, the song is back where it was, now playing stays and the bar follows the song\n", kWho,
              width);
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
    if (std::string wrong = atWidth(hands, window, player, width, out); !wrong.empty())
      return "at " + std::to_string(width) + " px: " + wrong;
  player.stop();
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::filesystem::create_directories(home.documents());
  // Ten minutes at the device's pace: it plays on through every step.
  if (!windowcheck::writeFlac(home.documents() / "Harbour Bell.flac",
                              {{"TITLE", "Harbour Bell"}, {"ALBUM", "Lighthouse Songs"}, {"ARTIST", "Mara Quill"}},
                              kRateHz, 16, uint64_t(kRateHz) * kSongSeconds, windowcheck::quietSample))
    return fail("cannot write the song");
  windowcheck::CaptureDevice device(home.root(), "orvalo_seek_check", 8, kRateHz);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, "orvalo_seek_check", kRateHz);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) {
    return run(hands, window, lists.player(), out);
  });
}
