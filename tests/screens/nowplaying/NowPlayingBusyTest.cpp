// While a media server's song opens, now playing and the docked panel show their busy indicator
// over the artwork: a spinner turning, no text; it goes once the song has opened. Their rate meter
// lights nothing of the song before meanwhile.
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "didl/XmlParser.h"
#include "fakes/FakeMediaServer.h"
#include "library/model/NASObjectItem.h"
#include "screens/meters/RateMeterView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"
#include "ui/controls/BusyIndicator.h"

using namespace nowplayingtest;

namespace {

// A media server's song: its open waits for the network.
std::shared_ptr<BaseMediaItem> mediaServerSong() {
  platform::Error error;
  auto root = XmlParser::parserWithData(
      FakeMediaServer::didl({FakeMediaServer::track("t", "Tide Line", "http://10.77.0.1:8200/MediaItems/22.flac")}),
      &error);
  EXPECT_TRUE(root) << error.description;
  return std::make_shared<NASObjectItem>(std::make_shared<const UPnPObject>(root->children.at(0), &*root));
}

class NowPlayingBusy : public NowPlayingFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    panel.reset();
    shell::setPad(false);
    NowPlayingFixture::TearDown();
  }
  QWidget& show() {
    if (GetParam()) {
      shell::setPad(true);
      panel = std::make_unique<PlayerPanelView>(*controller.manager, nullptr, &scheduler);
      panel->resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
      panel->show();
      panel->panelWillAppear();
      ui::settle();
      return *panel;
    }
    open().show();
    ui::settle();
    return *screen;
  }

  meters::RateMeterView* rateMeter() const { return panel ? panel->dsdVisualizerView() : screen->dsdVisualizerView(); }

  std::unique_ptr<PlayerPanelView> panel;
};

}  // namespace

TEST_P(NowPlayingBusy, ASpinnerTurnsWhileTheSongOpens) {
  FakePlayEngine& engine = *controller.engine;
  MusicPlayManager::ItemList album{albumSong("Track 1"), mediaServerSong()};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  engine.announceSource();
  controltest::drainMainQueue();
  QWidget& root = show();
  auto* busy = root.findChild<QWidget*>(QStringLiteral("oProgressView"));
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(busy->isVisible()) << "nothing opens";

  ASSERT_TRUE(controller->playAtIndex(1));
  ASSERT_TRUE(engine.pendingAsync);
  ASSERT_TRUE(controller->isProccessing());
  controltest::drainMainQueue();
  ui::settle();
  ASSERT_TRUE(busy->isVisible());
  auto* spinner = busy->findChild<ui::BusyIndicator*>();
  ASSERT_NE(spinner, nullptr) << "the busy indicator is no spinner";
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(spinner->isSpinning());
  if (auto* label = qobject_cast<QLabel*>(busy)) {
    EXPECT_EQ(label->text().toStdString(), "") << "a text in place of it";
  }

  engine.completeAsync(true);
  controltest::drainMainQueue();
  ui::settle();
  EXPECT_FALSE(busy->isVisible());
  EXPECT_FALSE(spinner->isSpinning());
}

// A DSD song sent as DoP lights the rate meter; the next song, a media server's, opens slowly:
// meanwhile the meter lights nothing and stands still, as the badges know no rate; the new song's
// first report lights it again with its own rates.
TEST_P(NowPlayingBusy, TheRateMeterLightsNothingOfTheSongBeforeWhileTheNextOpens) {
  FakePlayEngine& engine = *controller.engine;
  engine.playDsd64(1);
  MusicPlayManager::ItemList album{albumSong("Track 1"), mediaServerSong()};
  ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
  engine.announceSource();
  controltest::drainMainQueue();
  QWidget& root = show();
  engine.playing = true;
  controller.manager->audioPlayerDidChangePlaying(true);
  controller.manager->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{});
  ui::settle();
  meters::RateMeterView& meter = *rateMeter();
  ASSERT_TRUE(meter.isVisibleTo(&root));
  ASSERT_EQ(meter.model().inputSamplingRate(), 2822400);
  ASSERT_TRUE(meter.isTimerActive());

  ASSERT_TRUE(controller->playAtIndex(1));
  ASSERT_TRUE(controller->isProccessing());
  controltest::drainMainQueue();
  ui::settle();
  EXPECT_EQ(meter.model().inputSamplingRate(), 0) << "the meter lights the song before's input rate";
  EXPECT_EQ(meter.model().outputSamplingRate(), 0) << "the meter lights the song before's output rate";
  EXPECT_FALSE(meter.isTimerActive());
  // A report of the song before that comes while the next opens (queued before the switch, or
  // played on until it) lights nothing either.
  controller.manager->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{});
  ui::settle();
  EXPECT_EQ(meter.model().inputSamplingRate(), 0) << "a late report of the song before lit the meter";
  EXPECT_FALSE(meter.isTimerActive());

  // Opened, at 5.6 MHz: its report lights the meter anew.
  engine.rateHz = 5644800;
  engine.outputRateHz = 5644800;
  engine.completeAsync(true);
  controltest::drainMainQueue();
  controller.manager->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{});
  ui::settle();
  EXPECT_EQ(meter.model().inputSamplingRate(), 5644800);
  EXPECT_TRUE(meter.isTimerActive());
}

INSTANTIATE_TEST_SUITE_P(NowPlayingAndPanel, NowPlayingBusy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Panel" : "NowPlaying"; });
