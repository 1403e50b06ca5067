// apple-music-play-window: a song of the second streaming service clicked in the real window,
// against its fake on loopback, the user's token stored as a sign-in leaves it. This desktop has
// no player for that service: each try shows one alert that says so, plainly, and nothing else:
// a song clicked, another song clicked after the alert was closed, and the docked panel's play
// button pressed for the song the failed try left chosen.
//   apple-music-play-window [--out DIR]   (ctest runs it with xvfb-run, in English and in Japanese)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/streaming/FakeAppleMusic.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "apple-music-play-window";
constexpr int64_t kSource = 6;  // the second streaming service's library source

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The open dialogs that show `message`.
std::vector<DialogBaseView*> dialogsSaying(const QString& message) {
  std::vector<DialogBaseView*> found;
  for (QWidget* top : QApplication::allWidgets()) {
    auto* dialog = qobject_cast<DialogBaseView*>(top);
    if (!dialog || dialog->isDisimised() || !dialog->isVisible()) continue;
    for (auto* label : dialog->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == message) {
        found.push_back(dialog);
        break;
      }
  }
  return found;
}

// Every open dialog's texts, for a failure's report.
std::string openDialogs() {
  std::string texts;
  for (QWidget* top : QApplication::allWidgets()) {
    auto* dialog = qobject_cast<DialogBaseView*>(top);
    if (!dialog || dialog->isDisimised() || !dialog->isVisible()) continue;
    texts += " [";
    for (auto* label : dialog->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) texts += label->text().toStdString() + "|";
    texts += "]";
  }
  return texts.empty() ? " none" : texts;
}

// One try (`click`, which answers what went wrong or ""): one alert says why the song cannot
// play, and no other follows while the player settles after the failed queue. "" when it holds,
// else what went wrong.
std::string tryToPlay(windowcheck::Hands& hands, const std::function<std::string()>& click, const QString& message,
                      const QString& out, const char* shot) {
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  if (player.isPlaying()) return "something plays before the try";
  if (std::string wrong = click(); !wrong.empty()) return wrong;
  if (!waitFor([&] { return !dialogsSaying(message).empty(); }))
    return "no dialog said why the song cannot play; open dialogs:" + openDialogs();
  // The failed queue is cleared and the player stopped: nothing more is coming from this try.
  if (!waitFor([&] { return !player.isPlaying(); })) return "the player reports playing a song that cannot play";
  windowcheck::settle();
  windowcheck::settle();
  const auto saying = dialogsSaying(message);
  if (saying.size() != 1) return std::to_string(saying.size()) + " dialogs say it for one click";
  windowcheck::screenshot(out, shot);
  // Closed by its only button, as the user does.
  QPointer<DialogBaseView> dialog(saying.front());
  QPushButton* button = nullptr;
  for (auto* candidate : dialog->findChildren<QPushButton*>())
    if (candidate->isVisible()) button = candidate;
  if (!button) return "the dialog has no button to close it";
  hands.click(button);
  if (!waitFor([&] { return !dialog || dialog->isDisimised() || !dialog->isVisible(); }))
    return "the dialog did not close";
  windowcheck::settle();
  if (!dialogsSaying(message).empty()) return "the message came again after its dialog was closed";
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  FakeAppleMusic apple;
  windowcheck::useFakeAppleMusic(apple.apiBase(), apple.serverUrl());

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  streamingui::registerStreamingScreens();
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  // Signed in: the token is stored as a sign-in stores it.
  AppleMusicTokens().setUserToken(apple.userToken());
  AppleMusicTokens().setStorefront("jp");
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window, false); !wrong.empty()) return fail(wrong);
  if (!windowcheck::resizeWindow(*window, 1280)) return fail("the window did not take 1280 px");

  if (std::string wrong = windowcheck::openServiceCategory(hands, *window, kSource, FeatureTypeMusicList); !wrong.empty())
    return fail(wrong);
  screens::OvMusicListViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = nullptr;
        for (auto* shown : window->findChildren<screens::OvMusicListViewController*>())
          if (shown->isVisible() && shown->deviceType() == kSource && shown->streamingSongs().size() >= 3) songs = shown;
        return songs != nullptr;
      })) {
    windowcheck::screenshot(out, "apple-music-failed");
    return fail("the service's songs did not show");
  }
  windowcheck::screenshot(out, "apple-music-1-songs");

  const QString message = ui::Strings::ids("IDS_LBL_ERROR_APPLE_MUSIC_CANNOT_PLAY");
  if (message.isEmpty() || message == QStringLiteral("IDS_LBL_ERROR_APPLE_MUSIC_CANNOT_PLAY"))
    return fail("the message has no text in this language");
  auto clickSong = [&](int row) {
    return [&, row]() -> std::string {
      // A song tried before opened now playing over the list: closed, back to the list.
      if (std::string wrong = windowcheck::closeNowPlaying(hands, *window); !wrong.empty()) return wrong;
      return windowcheck::clickRow(hands, songs, {0, row}) ? "" : "song row " + std::to_string(row) + " could not be clicked";
    };
  };
  // The docked panel's play button asks for the song the failed try left chosen.
  const auto clickPlay = [&]() -> std::string {
    // The panel is docked once now playing is closed.
    if (std::string wrong = windowcheck::closeNowPlaying(hands, *window); !wrong.empty()) return wrong;
    return windowcheck::clickWhenSteady(hands, [&]() -> QWidget* {
             PlayerPanelView* panel = windowcheck::dockedPlayerPanel(*window);
             return panel ? panel->findChild<QPushButton*>(QStringLiteral("oPlayPauseBtn")) : nullptr;
           })
               ? ""
               : "the player panel's play button could not be clicked";
  };
  const std::pair<std::function<std::string()>, const char*> tries[] = {
      {clickSong(0), "apple-music-2-first-song"},
      {clickSong(2), "apple-music-3-second-song"},
      {clickPlay, "apple-music-4-play-button"},
  };
  for (const auto& [click, shot] : tries)
    if (std::string wrong = tryToPlay(hands, click, message, out, shot); !wrong.empty()) {
      windowcheck::screenshot(out, "apple-music-failed");
      return fail(std::string(shot) + ": " + wrong);
    }
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
