// The now-playing screen while the service's desktop app plays a five-item queue over MPRIS:
// the title, the elapsed time and the stream's fixed 44.1 kHz/16-bit format read from its widgets
// as the queue plays through with pause, seek, next, shuffle and repeat pressed on the screen; the
// app quitting mid-track ends the item with the not-installed message and the screen shows it
// stopped.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "SpotifyDesktopAppRig.h"
#include "fakes/ManualScheduler.h"
#include "platform/LocalizedString.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "ui/QtTestEnvironment.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/Settle.h"

using namespace desktopapptest;

namespace {

const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_mpris_screen_tests", {.instantAnimations = true, .english = true}));

// The desktop's sound card as the output.
struct CardOutput : nowplaying::NowPlayingEnvironment {
  CardOutput() { install(this); }
  ~CardOutput() override { install(nullptr); }
  nowplaying::OutputDevice outputDevice() override { return {"Built-in Audio", "Analog", OvDeviceTypeHeadphones, false}; }
  std::optional<std::string> dacModelName2(const std::string&) override { return std::nullopt; }
  std::optional<nowplaying::RendererInfo> renderer(const std::string&) override { return std::nullopt; }
  int storageType(const platform::Url&) override { return 0; }
};

struct Screen {
  CardOutput output;
  ManualScheduler scheduler;
  std::unique_ptr<MusicViewController> view;

  explicit Screen(MusicPlayManager& manager) {
    view = std::make_unique<MusicViewController>(manager, nullptr, &scheduler);
    view->resize(375, 667);
    view->show();
    ui::settle();
  }
  ~Screen() {
    view.reset();
    ui::settle();
  }
  QString title() const { return view->findChild<TickerLabel*>(QStringLiteral("oSongTitleLbl"))->text(); }
  QString elapsed() const { return view->seekView()->currentPosLabel()->text(); }
  QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(QString::fromLatin1(name)); }
  QString image(const char* name) const { return button(name)->property("imageName").toString(); }
  std::string infoRow(int section, int index) const {
    return view->playMusicInfoView()->dataSource()[size_t(section)].rows[size_t(index)].value;
  }
};

// The service's stream is taken as 44.1 kHz/16-bit: not hi-res, and the spectrum scaled for that
// rate; the badges name the stream rather than a rate, and the panel's rate rows stay empty.
void expectTheFixedFormat(MusicPlayManager& manager, const Screen& screen) {
  EXPECT_EQ(manager.selectedMediaItemSamplingrate(), 44100u);
  EXPECT_EQ(manager.selectedMediaItemBitCount(), 16u);
  EXPECT_FALSE(screen.view->inputIsHiRes());
  EXPECT_EQ(screen.view->visualizerView()->model().outputSamplingRate(), 44100u);
  EXPECT_EQ(screen.view->formatBadgeText(), QString::fromStdString(platform::localizedString("IDS_LBL_FORMAT_STREAMING")));
  EXPECT_EQ(screen.view->inputSamplingText(), "-----");
  EXPECT_EQ(screen.view->outputSamplingText(), "-----");
  EXPECT_EQ(screen.infoRow(0, 4), "-");
  EXPECT_EQ(screen.infoRow(0, 5), "-");
}

// Runs the main queue until the screen's condition holds.
bool shows(const std::function<bool()>& condition) {
  return runUntil([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

TEST(SpotifyNowPlayingScreen, TheQueuePlaysThroughWithTitlePositionAndTheFixedFormat) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  auto app = fakes::FakeMprisApp::start(kBusName);
  ASSERT_TRUE(app);
  app->addContext(kAlbum, fiveTracks());
  DesktopAppRig rig;
  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, rig.items, rig.items[0]));
  ASSERT_TRUE(runUntil([&] { return rig.manager->isPlaying() && rig.title() == "Track 1"; }));
  Screen screen(*rig.manager);

  ASSERT_TRUE(shows([&] { return screen.title() == "Track 1"; })) << screen.title().toStdString();
  expectTheFixedFormat(*rig.manager, screen);
  EXPECT_EQ(screen.image("oPlayPauseBtn"), "btn_playback_stop_off");

  // The app's position reaches the screen with the next poll.
  app->setPosition(75000);
  rig.poll();
  ASSERT_TRUE(shows([&] { return screen.elapsed() == "1:15"; })) << screen.elapsed().toStdString();

  // Pause and play from the screen's own button.
  screen.button("oPlayPauseBtn")->click();
  ASSERT_TRUE(app->waitForCall("Pause"));
  ASSERT_TRUE(shows([&] { return screen.image("oPlayPauseBtn") == "btn_playback_play_off"; }));
  EXPECT_EQ(screen.elapsed(), "1:15") << "a pause keeps the position shown";
  screen.button("oPlayPauseBtn")->click();
  ASSERT_TRUE(app->waitForCall("Play"));
  ASSERT_TRUE(shows([&] { return screen.image("oPlayPauseBtn") == "btn_playback_stop_off"; }));

  // A seek: the app is told, and its new position comes back to the screen.
  rig.manager->seekTo(125);
  ASSERT_TRUE(app->waitForCall("SetPosition " + fakes::FakeMprisApp::trackObjectPath("t1") + " 125000000"));
  rig.poll();
  ASSERT_TRUE(shows([&] { return screen.elapsed() == "2:05"; })) << screen.elapsed().toStdString();

  // Next from the screen.
  screen.view->goForward();
  ASSERT_TRUE(app->waitForCall("Next"));
  ASSERT_TRUE(shows([&] { return screen.title() == "Track 2"; })) << screen.title().toStdString();
  app->setPosition(4000);
  rig.poll();
  ASSERT_TRUE(shows([&] { return screen.elapsed() == "0:04"; })) << screen.elapsed().toStdString();

  // Repeat and shuffle pressed on the screen reach the app; both back off again.
  screen.button("oRepeatBtn")->click();
  ASSERT_TRUE(shows([&] { return app->loopStatus() == "Track"; }));
  EXPECT_EQ(screen.image("oRepeatBtn"), "btn_playback_repeat_one");
  screen.button("oRepeatBtn")->click();
  ASSERT_TRUE(shows([&] { return app->loopStatus() == "Playlist"; }));
  EXPECT_EQ(screen.image("oRepeatBtn"), "btn_playback_repeat_all");
  screen.button("oShuffleBtn")->click();
  ASSERT_TRUE(shows([&] { return app->shuffle(); }));
  EXPECT_EQ(screen.image("oShuffleBtn"), "btn_playback_shuffle_on");
  screen.button("oShuffleBtn")->click();
  screen.button("oRepeatBtn")->click();
  ASSERT_TRUE(shows([&] { return !app->shuffle() && app->loopStatus() == "None"; }));
  EXPECT_EQ(screen.image("oShuffleBtn"), "btn_playback_shuffle_off");
  EXPECT_EQ(screen.image("oRepeatBtn"), "btn_playback_repeat_off");

  // The app plays on to the end of the queue; each item's title reaches the screen, the format
  // stays the fixed one.
  for (int n = 3; n <= 5; ++n) {
    app->endTrack();
    ASSERT_TRUE(shows([&] { return screen.title() == QStringLiteral("Track %1").arg(n); })) << n;
    expectTheFixedFormat(*rig.manager, screen);
  }
  app->endTrack();
  ASSERT_TRUE(shows([&] { return !rig.manager->isPlaying() && screen.image("oPlayPauseBtn") == "btn_playback_play_off"; }));
  EXPECT_EQ(rig.remote->events.notInstalled, 0);
}

TEST(SpotifyNowPlayingScreen, TheAppQuittingMidTrackEndsTheItemWithTheMessage) {
  if (!onPrivateBus()) GTEST_SKIP() << "needs a private session bus: CTest runs this suite under dbus-run-session";
  auto app = fakes::FakeMprisApp::start(kBusName);
  ASSERT_TRUE(app);
  app->addContext(kAlbum, fiveTracks());
  DesktopAppRig rig;
  ASSERT_TRUE(rig.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, rig.items, rig.items[1]));
  ASSERT_TRUE(runUntil([&] { return rig.manager->isPlaying() && rig.title() == "Track 2"; }));
  Screen screen(*rig.manager);
  app->setPosition(42000);
  rig.poll();
  ASSERT_TRUE(shows([&] { return screen.title() == "Track 2" && screen.elapsed() == "0:42"; }));

  app->quit();
  ASSERT_TRUE(shows([&] { return rig.finished == 1 && !rig.manager->isPlaying(); }));
  EXPECT_EQ(rig.remote->events.notInstalled, 1) << "the not-installed message is the one shown";
  ASSERT_TRUE(shows([&] { return screen.image("oPlayPauseBtn") == "btn_playback_play_off"; }));
  EXPECT_FALSE(rig.player->isPolling());
}

}  // namespace
