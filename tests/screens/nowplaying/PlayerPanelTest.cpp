// The wide layout's player panel: the sound buttons' rules, the panel docked in every wide list
// container and following the controller only while its container shows, the transport, the
// artwork loaded off the main thread and answered once, the output side and the volume area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "engine/output/OvAudioDeviceManager.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "platform/Image.h"
#include "platform/LocalizedString.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "screens/nowplaying/VolumeView.h"
#include "shell/FormFactor.h"
#include "support/TestSupport.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/frame/PlayerPanelDock.h"
#include "shell/frame/ShellFrame.h"
#include "ui/kit/PresentationHost.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

using namespace nowplayingtest;
using nowplaying::SoundButtonLook;

namespace {

QString imageOf(const PlayerPanelView& panel, const char* button) {
  return panel.findChild<QPushButton*>(QString::fromLatin1(button))->property("imageName").toString();
}
QString tickerText(const PlayerPanelView& panel, const char* name) {
  return panel.findChild<TickerLabel*>(QString::fromLatin1(name))->text();
}

struct TabRequests : shell::TabContentsNavigationControllerDelegate {
  int nowPlaying = 0;
  void tabContentsNavigationControllerShowMusicView(shell::TabContentsNavigationController&) override { ++nowPlaying; }
};

class PlayerPanel : public NowPlayingFixture {
 protected:
  // The wide containers dock their panel in the wide layout only.
  void SetUp() override {
    NowPlayingFixture::SetUp();
    shell::setPad(true);
  }
  // A panel shown and following the controller, as its container makes it appear.
  PlayerPanelView& openPanel() {
    panel = std::make_unique<PlayerPanelView>(*controller.manager, nullptr, &scheduler);
    panel->resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
    panel->show();
    panel->panelWillAppear();
    return *panel;
  }
  void TearDown() override {
    panel.reset();
    shell::setPad(false);
    NowPlayingFixture::TearDown();
  }
  std::unique_ptr<PlayerPanelView> panel;
};

}  // namespace

TEST(PlayerPanelRules, SoundButtonsByOutputAndSource) {
  using L = std::optional<SoundButtonLook>;
  struct Case {
    const char* name;
    bool item;
    int64_t playOutputMode;
    int currentOutputMode;
    int64_t source;
    bool on;
    L look;
  };
  for (const Case& c : {
           Case{"nothing selected", false, 0, 0, 1, true, std::nullopt},
           Case{"renderer", true, 1, 0, 1, true, SoundButtonLook{false, false}},
           Case{"unknown play output", true, 2, 0, 1, true, std::nullopt},
           Case{"DoP", true, 0, 1, 1, true, SoundButtonLook{false, false}},
           Case{"unknown device output", true, 0, 2, 1, true, std::nullopt},
           Case{"Apple Music", true, 0, 0, 6, true, SoundButtonLook{false, false}},
           Case{"imported, on", true, 0, 0, 1, true, SoundButtonLook{true, true}},
           Case{"imported, off", true, 0, 0, 1, false, SoundButtonLook{true, false}},
           Case{"Spotify plays through the device", true, 0, 0, 5, true, SoundButtonLook{true, true}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nowplaying::soundButtonLook(c.item, c.playOutputMode, c.currentOutputMode, c.source, c.on), c.look);
  }
}

// Every wide container docks the registered panel; it reads the controller when its container
// appears and stops following it when the container is covered.
TEST_F(PlayerPanel, DockedInWideContainersFollowingTheControllerWhileShown) {
  shell::registerPlayerPanelMaker([this] { return new PlayerPanelView(*controller.manager, nullptr, &scheduler); });
  playAlbum(4);
  TabRequests requests;
  auto* root = new ui::Screen;
  auto* stack = new shell::TabContentsNavigationController(root);
  stack->setDelegate(&requests);
  stack->resize(1024, 768);
  stack->show();
  stack->beginAppearanceTransition(true, false);
  stack->endAppearanceTransition();
  shell::overrideContentScreenMaker(ViewTypeAlbumList, [] { return new shell::ContentScreen; });
  auto* wide = new shell::IPadListContainerViewController(ViewTypeAlbumList);
  stack->push(wide, false);
  ui::settle();
  auto* docked = qobject_cast<PlayerPanelView*>(wide->playerPanel());
  ASSERT_NE(docked, nullptr);
  EXPECT_TRUE(wide->playerPanelArea()->isVisible());
  EXPECT_TRUE(docked->isFollowingController());
  EXPECT_EQ(tickerText(*docked, "oSongTitleLbl"), "Track 1");
  EXPECT_EQ(tickerText(*docked, "oArtistLbl"), "Amara Quinn");
  EXPECT_EQ(tickerText(*docked, "oAlbumTitleLbl"), "Harbour Lights");

  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  EXPECT_EQ(tickerText(*docked, "oSongTitleLbl"), "Track 2");

  // Covered: the track changes unseen; shown again, the panel reads the controller anew.
  stack->push(new ui::Screen, false);
  ui::settle();
  EXPECT_FALSE(docked->isFollowingController());
  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  EXPECT_EQ(tickerText(*docked, "oSongTitleLbl"), "Track 2");
  stack->pop(false);
  ui::settle();
  EXPECT_TRUE(docked->isFollowingController());
  EXPECT_EQ(tickerText(*docked, "oSongTitleLbl"), "Track 3");

  // The artwork opens the full now-playing screen through the tab.
  docked->findChild<QPushButton*>(QStringLiteral("oArtworkIV"))->click();
  EXPECT_EQ(requests.nowPlaying, 1);

  // The phone's container has no panel.
  auto* phone = new shell::ListContainerViewController(ViewTypeAlbumList);
  EXPECT_TRUE(phone->findChildren<PlayerPanelView*>().isEmpty());
  delete phone;
  shell::overrideContentScreenMaker(ViewTypeAlbumList, nullptr);
  stack->setDelegate(nullptr);
  delete stack;
  shell::registerPlayerPanelMaker(nullptr);
}

TEST_F(PlayerPanel, TransportRepeatAndShuffle) {
  playAlbum(3);
  PlayerPanelView& view = openPanel();
  EXPECT_EQ(imageOf(view, "oPlayPauseBtn"), "btn_playback_stop_off");
  view.playAndPause();
  EXPECT_FALSE(controller->isPlaying());
  controller.manager->audioPlayerDidChangePlaying(false);
  EXPECT_EQ(imageOf(view, "oPlayPauseBtn"), "btn_playback_play_off");
  view.playAndPause();
  controltest::drainMainQueue();
  EXPECT_TRUE(controller->isPlaying());

  for (const char* image : {"btn_playback_repeat_one", "btn_playback_repeat_all", "btn_playback_repeat_off"}) {
    view.switchRepeatMode();
    controltest::drainMainQueue();
    EXPECT_EQ(imageOf(view, "oRepeatBtn"), image);
  }
  view.switchPlayMode();
  EXPECT_EQ(controller->playMode(), MusicPlayModeShuffle);
  EXPECT_EQ(imageOf(view, "oShuffleBtn"), "btn_playback_shuffle_on");
  view.switchPlayMode();
  EXPECT_EQ(imageOf(view, "oShuffleBtn"), "btn_playback_shuffle_off");

  // Next from the last song: repeat off or one rests at the song's start, paused; repeat all
  // goes round.
  for (int64_t repeat : {MusicRepeatModeNone, MusicRepeatModeOne, MusicRepeatModeAll}) {
    SCOPED_TRACE(repeat);
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, repeat, album, album.back()));
    controller.engine->announceSource();
    controltest::drainMainQueue();
    controller.engine->position = 42;
    view.goForward();
    controller.engine->announceSource();
    controltest::drainMainQueue();
    if (repeat == MusicRepeatModeAll) {
      EXPECT_TRUE(controller->isPlaying());
      EXPECT_EQ(tickerText(view, "oSongTitleLbl"), "Track 1");
    } else {
      EXPECT_FALSE(controller->isPlaying());
      EXPECT_EQ(controller.engine->position, 0);
      EXPECT_EQ(imageOf(view, "oPlayPauseBtn"), "btn_playback_play_off");
      EXPECT_EQ(tickerText(view, "oSongTitleLbl"), "Track 3");
    }
  }
}

// The artwork is never decoded on the main thread: a cached one shows at once, an uncached one
// is asked of the cache's queue and only its own report is taken, once.
TEST_F(PlayerPanel, ArtworkComesFromTheCacheOrItsOwnReport) {
  playAlbum(2, /*fromServer=*/true);
  QImage cover(PlayerPanelView::kArtworkSide, PlayerPanelView::kArtworkSide, QImage::Format_RGBA8888);
  cover.fill(QColor(40, 90, 160));
  platform::Data rgba(cover.constBits(), cover.constBits() + cover.sizeInBytes());
  auto decoded = platform::Image::fromPixels(cover.width(), cover.height(), std::move(rgba));
  ASSERT_TRUE(decoded);
  auto image = std::make_shared<const platform::Image>(std::move(*decoded));
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  cache.setCacheImage(image, ArtworkImageCacheManager::cacheKeyFromMediaItem(*album[0], 224, 224),
                      ArtworkImageCacheManager::costOfImage(*image));
  PlayerPanelView& view = openPanel();
  EXPECT_FALSE(view.showsNoArtwork());
  EXPECT_EQ(view.artworkIdentifier(), 0u);

  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  ASSERT_EQ(controller->selectedMediaItem()->assetURL().string(), album[1]->assetURL().string());
  // Asked again with the main queue held, so the real load's report waits behind ours.
  view.updateArtwork(false);
  EXPECT_TRUE(view.showsNoArtwork());
  const uint64_t asked = view.artworkIdentifier();
  ASSERT_NE(asked, 0u);
  auto report = [](uint64_t id) {
    platform::NotificationCenter::defaultCenter().post(
        ArtworkImageCacheManagerDidLoadedNotification, nullptr,
        {{ArtworkImageCacheManagerIdentifierUserInfoKey, platform::Value(int64_t(id))}});
  };
  report(asked + 1000);
  EXPECT_EQ(view.artworkIdentifier(), asked) << "another load's report changes nothing";
  report(asked);
  EXPECT_EQ(view.artworkIdentifier(), 0u) << "a miss after its own report starts no second load";
  EXPECT_TRUE(view.showsNoArtwork());
}

// A song of this computer's libraries has its artwork made on the spot: no load is left pending.
TEST_F(PlayerPanel, ALocalSongsArtworkIsMadeOnTheSpot) {
  playAlbum(2);
  PlayerPanelView& view = openPanel();
  EXPECT_EQ(view.artworkIdentifier(), 0u);
  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  EXPECT_EQ(view.artworkIdentifier(), 0u);
}

TEST_F(PlayerPanel, OutputSideSoundButtonsAndVolumeFollowTheOutput) {
  environment.device = {"HD-DAC1", "USB", OvDeviceTypeUSBAudio, true};
  environment.dacModels["HD-DAC1"] = "HD-DAC1 Reference";
  // DSD64 sent as DoP: the output shows the source's rate, the rate meter stands in for the
  // spectrum and no sound processing applies.
  controller.engine->playDsd64(1);
  playAlbum(2);
  PlayerPanelView& view = openPanel();
  EXPECT_EQ(view.inputSamplingText(), "2.8MHz");
  EXPECT_EQ(view.outputSamplingText(), "2.8MHz");
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("oOutputLbl"))->text(), "HD-DAC1 Reference");
  EXPECT_FALSE(view.visualizerView()->model().otherDAC());
  EXPECT_TRUE(view.dsdVisualizerView()->isVisibleTo(&view));
  EXPECT_FALSE(view.visualizerView()->isVisibleTo(&view));
  auto* equalizer = view.findChild<QPushButton*>(QStringLiteral("oEqualizerBtn"));
  EXPECT_FALSE(equalizer->isEnabled());
  EXPECT_EQ(imageOf(view, "oEqualizerBtn"), "btn_playback_equalizer_off");
  EXPECT_TRUE(view.volumeArea()->isHidden()) << "a USB DAC sets its own volume";

  // PCM through an unknown device: the spectrum, grey output bars, and the equalizer follows
  // its switch.
  environment.device = {"Speakers", "", OvDeviceTypeBuiltInSpeaker, false};
  controller.engine->formatType = 5;
  controller.engine->rateHz = 96000;
  controller.engine->bits = 24;
  controller.engine->outputRateHz = 96000;
  controller.engine->outputMode = 0;
  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  platform::NotificationCenter::defaultCenter().post(OvAudioDeviceManagerDeviceChangeNotification);
  controller.manager->audioPlayerDidUpdateOutputMode(0);
  EXPECT_EQ(view.outputSamplingText(), "96kHz");
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("oOutputLbl"))->text(), ui::Strings::ids("IDS_LBL_OUTPUT_OTHER"));
  EXPECT_TRUE(view.visualizerView()->model().otherDAC());
  EXPECT_TRUE(view.visualizerView()->isVisibleTo(&view));
  EXPECT_TRUE(equalizer->isEnabled());
  controller->setEqualizerOn(true);
  controltest::drainMainQueue();
  EXPECT_EQ(imageOf(view, "oEqualizerBtn"), "btn_playback_equalizer_on");
  EXPECT_EQ(view.volumeArea()->isHidden(), !controller->canChangeVolume());

  // The visualizer area closes on a tap and comes back by its button.
  view.dismissVisualizer();
  EXPECT_TRUE(view.visualizerArea()->isHidden());
  EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("oShowVisualizerBtn"))->isHidden());
  view.findChild<QPushButton*>(QStringLiteral("oShowVisualizerBtn"))->click();
  EXPECT_FALSE(view.visualizerArea()->isHidden());
}

// The panel names only the maker's network DAC and the maker's USB or headphone DAC; any other
// output (the maker's Bluetooth DAC included) is "other" with grey output bars, and the rate
// meter counts a storage accessory's song as this computer's.
TEST_F(PlayerPanel, OutputBadgeAndMeterSourceFollowThePanelsOwnRules) {
  environment.device = {"VX-B1", "VX-B1", OvDeviceTypeBluetooth, true};
  environment.storage = 1;
  controller.engine->playDsd64(1);
  playAlbum(2);
  PlayerPanelView& view = openPanel();
  auto* output = view.findChild<QLabel*>(QStringLiteral("oOutputLbl"));
  EXPECT_EQ(output->text(), ui::Strings::ids("IDS_LBL_OUTPUT_OTHER"));
  EXPECT_TRUE(view.visualizerView()->model().otherDAC());
  EXPECT_EQ(view.dsdVisualizerView()->model().sourceType(), 0);

  // A maker's USB DAC by the DAC table's name, in the known colours.
  environment.device = {"HD-DAC1", "USB", OvDeviceTypeUSBAudio, true};
  environment.dacModels["HD-DAC1"] = "HD-DAC1 Reference";
  platform::NotificationCenter::defaultCenter().post(OvAudioDeviceManagerDeviceChangeNotification);
  controltest::drainMainQueue();
  EXPECT_EQ(output->text(), "HD-DAC1 Reference");
  EXPECT_FALSE(view.visualizerView()->model().otherDAC());
}

TEST_F(PlayerPanel, SurroundOpensItsSettingsOverTheWindow) {
  playAlbum(1);
  ui::PresentationHost host;
  host.resize(1024, 768);
  auto* root = new ui::Screen;
  host.setRoot(root);
  host.show();
  auto* view = new PlayerPanelView(*controller.manager, root, &scheduler);
  view->switchSurroundOn();
  ui::settle();
  ASSERT_EQ(host.presented().size(), 1u);
  auto* container = host.presented().back()->findChild<shell::ListContainerViewController*>();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->viewType(), ViewTypeSurround);
  // Titled as the surround screen, not as the menu entry that opens it: the shipped tables
  // word the two alike, so a table of its own tells them apart.
  host.dismiss(false);
  ui::settle();
  const std::string language = platform::preferredLanguage();
  const std::filesystem::path resources = testsupport::makeTempDir("surround-titles");
  std::filesystem::create_directories(resources / "strings" / language);
  std::ofstream(resources / "strings" / language / "Localizable.json")
      << R"({"IDS_LBL_SURROUND_TITLE": "Surround title", "IDS_LBL_SURROUND_SETTING": "Surround entry"})";
  const char* shipped = std::getenv("ORVALO_RESOURCES");
  const std::string restore = shipped ? shipped : "";
  ::setenv("ORVALO_RESOURCES", resources.c_str(), 1);
  view->switchSurroundOn();
  if (shipped)
    ::setenv("ORVALO_RESOURCES", restore.c_str(), 1);
  else
    ::unsetenv("ORVALO_RESOURCES");
  ui::settle();
  ASSERT_EQ(host.presented().size(), 1u);
  container = host.presented().back()->findChild<shell::ListContainerViewController*>();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->headerTitle().toStdString(), "Surround title");
  // No equalizer screen is registered yet: nothing opens.
  view->switchEqualizerOn();
  ui::settle();
  EXPECT_EQ(host.presented().size(), 1u);
}

// The queue emptied while the panel shows, or while its container is covered: the panel no
// longer shows the song that went.
// Docked at the window's side, outside the screens' presentation host, the panel still
// presents its screens over the window and its artwork opens now playing, which then has the
// window to itself.
TEST_F(PlayerPanel, DockedBesideTheWindowItPresentsOverItAndOpensNowPlaying) {
  playAlbum(1);
  shell::registerPlayerPanelMaker([this] { return new PlayerPanelView(*controller.manager, nullptr, &scheduler); });
  shell::setPad(true);
  {
    shell::PlayerPanelDock dock;
    auto* host = new ui::PresentationHost;
    dock.setHost(host);
    shell::ShellFrame::install(host);
    dock.resize(1280, 800);
    dock.show();
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    ui::settle();
    auto* view = qobject_cast<PlayerPanelView*>(dock.playerPanel());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(dock.panelArea()->isVisible());
    view->switchSurroundOn();
    ui::settle();
    ASSERT_EQ(host->presented().size(), 1u) << "presented over the window's screens";
    host->dismiss(false);
    ui::settle();
    auto* artwork = view->findChild<QPushButton*>(QStringLiteral("oArtworkIV"));
    ASSERT_NE(artwork, nullptr);
    artwork->click();
    ui::settle();
    EXPECT_TRUE(shell::PlayerPanelDock::nowPlayingInFront(host));
    EXPECT_FALSE(dock.panelArea()->isVisible());
  }
  shell::setPad(false);
  shell::registerPlayerPanelMaker(nullptr);
}

TEST_F(PlayerPanel, AnEmptiedQueueLeavesNoSongShown) {
  for (bool covered : {false, true}) {
    SCOPED_TRACE(covered ? "covered" : "shown");
    album.clear();
    playAlbum(2);
    PlayerPanelView& view = openPanel();
    ASSERT_EQ(tickerText(view, "oSongTitleLbl"), "Track 1");
    if (covered) view.panelDidDisappear();
    controller->clearPlaylist();
    controltest::drainMainQueue();
    if (covered) view.panelWillAppear();
    ASSERT_EQ(controller->selectedMediaItem(), nullptr);
    for (const char* line : {"oSongTitleLbl", "oArtistLbl", "oAlbumTitleLbl"}) EXPECT_EQ(tickerText(view, line).toStdString(), "") << line;
    EXPECT_TRUE(view.showsNoArtwork());
    EXPECT_EQ(view.artworkIdentifier(), 0u);
  }
}

// A held previous or next winds until released; a button hidden with its container gets no
// release, so covering or destroying the panel ends the hold, and a hold whose wait was still
// running never starts.
TEST_F(PlayerPanel, AHoldEndsWhenThePanelGoes) {
  struct Case {
    const char* name;
    const char* button;
    bool destroy;  // else covered
    bool heldBeforeGoing;
    std::vector<std::string> calls;
  };
  for (const Case& c : {
           Case{"next held, covered", "oGoForwardBtn", false, true, {"startForward", "stopForward"}},
           Case{"previous held, destroyed", "oGoBackBtn", true, true, {"startRewind", "stopRewind"}},
           Case{"next pressed, covered before the hold", "oGoForwardBtn", false, false, {}},
       }) {
    SCOPED_TRACE(c.name);
    album.clear();
    playAlbum(3);
    PlayerPanelView& view = openPanel();
    auto* button = view.findChild<QPushButton*>(QString::fromLatin1(c.button));
    const size_t before = controller.engine->calls.size();
    const QPointF at(8, 8);
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    ASSERT_TRUE(button->isDown());
    auto fireWait = [&] {
      if (QPointer<QTimer> wait = button->findChild<QTimer*>(QStringLiteral("longPressTimer")))
        QMetaObject::invokeMethod(wait.data(), "timeout");
    };
    if (c.heldBeforeGoing) fireWait();
    QPointer<QPushButton> alive(button);
    if (c.destroy) {
      panel.reset();
    } else {
      view.panelDidDisappear();
      ui::settle();
      fireWait();
    }
    std::vector<std::string> calls(controller.engine->calls.begin() + std::ptrdiff_t(before), controller.engine->calls.end());
    EXPECT_EQ(calls, c.calls);
    if (alive) {
      EXPECT_FALSE(alive->isDown());
    }
  }
}

// The panel's previous and next behave as the desktop's buttons do: a hold dragged off its
// button ends its search there and letting go back on the button does not skip; a hold whose
// window loses focus ends too, and its late release is no tap.
TEST_F(PlayerPanel, AHeldSkipEndsWhenDraggedOffOrWhenTheWindowLosesFocus) {
  playAlbum(3);
  PlayerPanelView& view = openPanel();
  ui::settle();
  auto since = [this](size_t from) {
    return std::vector<std::string>(controller.engine->calls.begin() + std::ptrdiff_t(from), controller.engine->calls.end());
  };
  for (const auto& [name, start, stop] : {std::tuple{"oGoForwardBtn", "startForward", "stopForward"},
                                          std::tuple{"oGoBackBtn", "startRewind", "stopRewind"}}) {
    SCOPED_TRACE(name);
    auto* button = view.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(button);
    // Far from the buttons, over the artwork.
    const DragOffSteps steps = holdAndDragOff(*controller.engine, &view, button, true, QPoint(view.width() / 2, 40));
    EXPECT_EQ(steps.heldWithin, std::vector<std::string>{start});
    EXPECT_EQ(steps.draggedOff, (std::vector<std::string>{start, stop}));
    EXPECT_FALSE(steps.downOnTheWayBack);
    EXPECT_EQ(steps.letGoOnTheButton, (std::vector<std::string>{start, stop}));

    SCOPED_TRACE("window deactivated");
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    const size_t before = controller.engine->calls.size();
    const QPoint centre = button->mapTo(&view, button->rect().center());
    windowMouse(&view, QEvent::MouseButtonPress, centre);
    runOutHoldWait(button);
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ui::settle();
    EXPECT_EQ(since(before), (std::vector<std::string>{start, stop}));
    EXPECT_FALSE(button->isDown());
    windowMouse(&view, QEvent::MouseButtonRelease, centre);
    ui::settle();
    EXPECT_EQ(since(before), (std::vector<std::string>{start, stop})) << "the late release did nothing";
  }
}

// In DoP no sound processing applies: the equalizer and surround buttons stay disabled through
// a song change and a library update, which first apply the song's own rule.
TEST_F(PlayerPanel, SoundButtonsStayDisabledInDoPThroughSongChangesAndLibraryUpdates) {
  controller.engine->playDsd64(1);
  controller->setEqualizerOn(true);
  playAlbum(3);
  PlayerPanelView& view = openPanel();
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  for (const Step& step : {
           Step{"shown", [] {}},
           Step{"next song",
                [&] {
                  ASSERT_TRUE(controller->goForward());
                  controller.engine->announceSource();
                  controltest::drainMainQueue();
                }},
           Step{"library updated", [&] { view.panelDocumentDataDidUpdate(); }},
       }) {
    SCOPED_TRACE(step.name);
    step.run();
    for (const char* button : {"oEqualizerBtn", "oSurroundBtn"}) {
      EXPECT_FALSE(view.findChild<QPushButton*>(QString::fromLatin1(button))->isEnabled()) << button;
      EXPECT_TRUE(imageOf(view, button).endsWith("_off")) << button;
    }
  }
}

// Covered and shown again before the covering animation ends, or at once without animation:
// the panel still follows the controller once the stack settles.
TEST_F(PlayerPanel, CoveredAndShownAgainQuicklyStillFollows) {
  shell::registerPlayerPanelMaker([this] { return new PlayerPanelView(*controller.manager, nullptr, &scheduler); });
  playAlbum(3);
  for (bool animated : {true, false}) {
    SCOPED_TRACE(animated ? "animated" : "at once");
    auto* stack = new shell::TabContentsNavigationController(new ui::Screen);
    stack->resize(1024, 768);
    stack->show();
    stack->beginAppearanceTransition(true, false);
    stack->endAppearanceTransition();
    shell::overrideContentScreenMaker(ViewTypeAlbumList, [] { return new shell::ContentScreen; });
    auto* wide = new shell::IPadListContainerViewController(ViewTypeAlbumList);
    stack->push(wide, false);
    ui::settle();
    auto* docked = qobject_cast<PlayerPanelView*>(wide->playerPanel());
    ASSERT_NE(docked, nullptr);
    stack->push(new ui::Screen, animated);
    stack->pop(animated);
    ui::settle();
    EXPECT_EQ(stack->topScreen(), wide);
    EXPECT_TRUE(docked->isFollowingController());
    ASSERT_TRUE(controller->goForward());
    controller.engine->announceSource();
    controltest::drainMainQueue();
    EXPECT_EQ(tickerText(*docked, "oSongTitleLbl"), QString::fromStdString(controller->selectedMediaItem()->title().value_or("")));
    shell::overrideContentScreenMaker(ViewTypeAlbumList, nullptr);
    delete stack;
  }
  shell::registerPlayerPanelMaker(nullptr);
}

// The panel goes (its container destroyed) while its artwork is being loaded: the load's
// report lands afterwards and touches nothing of it (a use after free under the sanitizers).
TEST_F(PlayerPanel, DestroyedWhileItsArtworkLoads) {
  // A song of its own: another test's cached artwork would answer at once.
  album = {serverSong("gone", "Gone Track")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  controller.engine->announceSource();
  controltest::drainMainQueue();
  uint64_t asked = 0;
  bool landed = false;
  platform::ObserverToken report = platform::NotificationCenter::defaultCenter().addObserver(
      ArtworkImageCacheManagerDidLoadedNotification, nullptr, [&](const platform::Notification& n) {
        auto it = n.userInfo.find(ArtworkImageCacheManagerIdentifierUserInfoKey);
        if (asked != 0 && it != n.userInfo.end() && uint64_t(it->second.toInt()) == asked) landed = true;
      });
  asked = openPanel().artworkIdentifier();
  ASSERT_NE(asked, 0u) << "no cached artwork: the panel asked the cache's queue";
  panel.reset();
  // Waits for the report itself, however long the cache's thread takes.
  while (!landed) {
    controltest::drainMainQueue();
    std::this_thread::yield();
  }
}

namespace {
struct PanelRenderer : DetachedRendererPlayer {
  bool setDataSource(std::shared_ptr<BaseMediaItem> item) override {
    DetachedRendererPlayer::setDataSource(item);
    return true;
  }
  bool play() override { return true; }
  bool stop(StopCompletion completion) override {
    if (completion) completion(nullptr);
    return true;
  }
  bool volume() override { return true; }
  uint64_t maxVolume() override { return 100; }
  bool canChangeVolume() override { return true; }
  double duration() override { return 240; }
};
}  // namespace

// The output switched to a network renderer and back while the panel shows, and while it is
// covered: the volume control, the sound buttons and the output badge follow each way.
TEST(PlayerPanelOutput, RendererAndBackWhileShownOrCovered) {
  nowplayingtest::FakeEnvironment environment;
  environment.renderers["uuid:na-1"] = {true, "NA-1", "brevant NA-1"};
  controltest::Controller controller(1, std::make_shared<controltest::NullPresets>(), std::make_unique<PanelRenderer>());
  MusicPlayManager::ItemList album{albumSong("One"), albumSong("Two")};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  controller.engine->announceSource();
  controltest::drainMainQueue();
  for (bool covered : {false, true}) {
    SCOPED_TRACE(covered ? "covered" : "shown");
    PlayerPanelView view(*controller.manager);
    view.resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
    view.show();
    view.panelWillAppear();
    auto* equalizer = view.findChild<QPushButton*>(QStringLiteral("oEqualizerBtn"));
    auto* output = view.findChild<QLabel*>(QStringLiteral("oOutputLbl"));
    for (const std::optional<std::string>& udn : {std::optional<std::string>("uuid:na-1"), std::optional<std::string>()}) {
      if (covered) view.panelDidDisappear();
      controller->setUdn(udn);
      controltest::drainMainQueue();
      if (covered) view.panelWillAppear();
      const bool renderer = udn.has_value();
      ASSERT_EQ(controller->playOutputMode() == MusicPlayOutputModeRenderer, renderer);
      EXPECT_EQ(view.dlnaVolumeSlider()->isVisibleTo(&view), renderer);
      EXPECT_EQ(view.volumeView()->isVisibleTo(&view), !renderer);
      EXPECT_EQ(equalizer->isEnabled(), !renderer);
      EXPECT_EQ(output->text() == "NA-1", renderer);
    }
  }
}

// Nothing was ever queued: every transport control is pressed and nothing starts.
TEST_F(PlayerPanel, TransportWithNothingQueuedStartsNothing) {
  PlayerPanelView& view = openPanel();
  for (const char* name : {"oPlayPauseBtn", "oGoForwardBtn", "oGoBackBtn", "oRepeatBtn", "oShuffleBtn",
                           "oEqualizerBtn", "oSurroundBtn", "oArtworkIV"}) {
    SCOPED_TRACE(name);
    view.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    controltest::drainMainQueue();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->selectedMediaItem(), nullptr);
    EXPECT_EQ(tickerText(view, "oSongTitleLbl").toStdString(), "");
  }
  view.longPressGoForward(true);
  view.longPressGoForward(false);
  view.longPressGoBack(true);
  view.longPressGoBack(false);
  EXPECT_FALSE(controller->isPlaying());
}

// A second wide container over the first, made by the same maker: each docks its own panel,
// only the shown one follows, and the first follows again when the second leaves.
TEST_F(PlayerPanel, ASecondWideContainerDocksItsOwnPanel) {
  shell::registerPlayerPanelMaker([this] { return new PlayerPanelView(*controller.manager, nullptr, &scheduler); });
  shell::overrideContentScreenMaker(ViewTypeAlbumList, [] { return new shell::ContentScreen; });
  playAlbum(3);
  auto* stack = new shell::TabContentsNavigationController(new ui::Screen);
  stack->resize(1024, 768);
  stack->show();
  stack->beginAppearanceTransition(true, false);
  stack->endAppearanceTransition();
  auto* first = new shell::IPadListContainerViewController(ViewTypeAlbumList);
  stack->push(first, false);
  ui::settle();
  auto* second = new shell::IPadListContainerViewController(ViewTypeAlbumList);
  stack->push(second, true);
  ui::settle();
  QPointer<PlayerPanelView> a = qobject_cast<PlayerPanelView*>(first->playerPanel());
  QPointer<PlayerPanelView> b = qobject_cast<PlayerPanelView*>(second->playerPanel());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.data(), b.data());
  EXPECT_FALSE(a->isFollowingController());
  EXPECT_TRUE(b->isFollowingController());
  EXPECT_EQ(tickerText(*b, "oSongTitleLbl"), "Track 1");
  stack->pop(true);
  ui::settle();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->isFollowingController());
  ASSERT_TRUE(controller->goForward());
  controller.engine->announceSource();
  controltest::drainMainQueue();
  EXPECT_EQ(tickerText(*a, "oSongTitleLbl"), "Track 2");
  if (b) {
    EXPECT_FALSE(b->isFollowingController()) << "the panel of the container that left";
  }
  shell::overrideContentScreenMaker(ViewTypeAlbumList, nullptr);
  delete stack;
  shell::registerPlayerPanelMaker(nullptr);
}

// In a window only as tall as a laptop's the fixed-size artwork pushed the column below the
// panel's height and the layout laid the song lines and format badges over the artwork. At any
// height the parts stand one under the other: the artwork gives up room first, and the column
// scrolls only when even without it the controls do not fit.
TEST_F(PlayerPanel, PartsNeverOverlapWhateverThePanelsHeight) {
  playAlbum(2);
  PlayerPanelView& shown = openPanel();
  auto part = [&shown](const char* name) { return shown.findChild<QWidget*>(QString::fromLatin1(name)); };
  const char* column[] = {"oArtworkIV",   "oSongTitleLbl", "oArtistLbl",    "oAlbumTitleLbl", "oFormatLbl",
                          "oVisualizerArea", "oPlayPauseBtn", "oEqualizerBtn", "oVolumeArea"};
  const auto* scroll = shown.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  struct Case {
    int height;
    bool artwork, full, scrolls;
  } cases[] = {{760, true, true, false}, {540, true, false, false}, {470, false, false, false}, {300, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "panel height " << c.height);
    shown.resize(shell::IPadListContainerViewController::kPlayerPanelWidth, c.height);
    ui::settle();
    QWidget* artwork = part("oArtworkIV");
    EXPECT_EQ(artwork->isVisible(), c.artwork);
    if (c.artwork) {
      EXPECT_EQ(artwork->width(), artwork->height());
      EXPECT_EQ(artwork->width() == PlayerPanelView::kArtworkSide, c.full);
    }
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls);
    int bottom = 0;
    for (const char* name : column) {
      QWidget* w = part(name);
      ASSERT_NE(w, nullptr) << name;
      if (!w->isVisible()) continue;
      const QRect r(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
      EXPECT_GE(r.top(), bottom) << name << " over the part above it";
      bottom = r.bottom() + 1;
    }
    EXPECT_LE(bottom, scroll->widget()->height()) << "the last part cut off";
  }
}
