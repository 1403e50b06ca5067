// The meters as now playing and the docked panel set them: the rate meter's caption naming the
// mode and the signal's path for each kind of source, its animation stopped by a pause through
// the play controller and started again on resume, the spectrum emptied by a stop or a pause,
// and the "PCM" badge readable on the panel's light ground.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <cmath>
#include <memory>
#include <vector>

#include "didl/XmlParser.h"
#include "fakes/FakeMediaServer.h"
#include "library/model/NASObjectItem.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/ShellServices.h"
#include "shell/container/IPadListContainerViewController.h"
#include "ui/kit/Appearance.h"

using namespace nowplayingtest;

namespace {

struct StorageName : shell::ShellServices {
  StorageName() { install(this); }
  ~StorageName() override { install(nullptr); }
  std::string wirelessStorageDeviceName() override { return "Air Disk"; }
  std::string deviceModelName() override { return "Studio Tower"; }
};

// A media server's song.
std::shared_ptr<BaseMediaItem> mediaServerSong() {
  platform::Error error;
  auto root = XmlParser::parserWithData(
      FakeMediaServer::didl({FakeMediaServer::track("t", "Harbour", "http://10.77.0.1:8200/t.dsf")}), &error);
  EXPECT_TRUE(root) << error.description;
  return std::make_shared<NASObjectItem>(std::make_shared<const UPnPObject>(root->children.at(0), &*root));
}

// Now playing or the docked panel over the fixture's controller, shown.
struct Screen {
  std::unique_ptr<MusicViewController> music;
  std::unique_ptr<PlayerPanelView> panel;
  meters::RateMeterView* rateMeter() const { return music ? music->dsdVisualizerView() : panel->dsdVisualizerView(); }
  meters::VisualizerView* spectrum() const { return music ? music->visualizerView() : panel->visualizerView(); }
  QPushButton* playPause() const {
    QWidget* w = music ? static_cast<QWidget*>(music.get()) : panel.get();
    return w->findChild<QPushButton*>(QStringLiteral("oPlayPauseBtn"));
  }
};

class NowPlayingMeters : public NowPlayingFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    shown.music.reset();
    shown.panel.reset();
    shell::setPad(false);
    NowPlayingFixture::TearDown();
  }
  bool inPanel() const { return GetParam(); }
  Screen& show() {
    if (inPanel()) {
      shell::setPad(true);
      shown.panel = std::make_unique<PlayerPanelView>(*controller.manager, nullptr, &scheduler);
      shown.panel->resize(shell::IPadListContainerViewController::kPlayerPanelWidth, 760);
      shown.panel->show();
      shown.panel->panelWillAppear();
    } else {
      shown.music = std::make_unique<MusicViewController>(*controller.manager, nullptr, &scheduler);
      shown.music->resize(375, 667);
      shown.music->show();
    }
    ui::settle();
    return shown;
  }
  void playDoP() {
    controller.engine->formatType = 6;
    controller.engine->rateHz = 2822400;
    controller.engine->bits = 1;
    controller.engine->outputMode = 1;
    playAlbum(1);
  }
  Screen shown;
};

// The view painted on the ground it stands on.
QImage rendered(QWidget& view, const QColor& ground) {
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(ground);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QColor groundOf(bool panel) { return panel ? ui::Appearance::panelGround() : ui::Appearance::darkGround(); }

}  // namespace

// Every source type the screens set: the mode, the path's two ends (this computer by its model's
// name, not its output's; the Wi-Fi storage by its own) and the arrow between them, in the colour
// that reads on the screen's ground.
TEST_P(NowPlayingMeters, CaptionNamesTheModeAndThePathForEachSource) {
  StorageName storageName;
  environment.device = {"Desk DAC", "", OvDeviceTypeUSBAudio, false};
  struct Case {
    const char* name;
    bool mediaServer;
    int storage;
    bool renderer;
    int sourceType;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"a file of this computer", false, 0, false, 0, "", ""},
      {"a media server's song here", true, 0, false, 1, "NAS", "Studio Tower"},
      {"a media server's song on a renderer", true, 0, true, 2, "NAS", "DLNA"},
      {"a file of this computer on a renderer", false, 0, true, 3, "Studio Tower", "DLNA"},
      {"a Wi-Fi storage file here", false, 2, false, 4, "Air Disk", "Studio Tower"},
      {"a Wi-Fi storage file on a renderer", false, 2, true, 5, "Air Disk", "DLNA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment.storage = c.storage;
    playDoP();
    if (c.mediaServer) {
      album[0] = mediaServerSong();
      ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
      controller.engine->announceSource();
      // Opened: the meter takes no report while its song still opens.
      controller.engine->completeAsync(true);
      controltest::drainMainQueue();
    }
    Screen& screen = show();
    if (c.renderer) {
      controller->setUdn(std::string("uuid:na-1"));
      controltest::drainMainQueue();
      ASSERT_EQ(controller->playOutputMode(), MusicPlayOutputModeRenderer);
    }
    meters::RateMeterView& meter = *screen.rateMeter();
    controller.manager->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{});  // the mode
    // The docked panel tells only a media server's songs apart: a storage's are this computer's.
    Case expected = c;
    if (inPanel() && c.storage != 0) {
      expected.sourceType = c.renderer ? 3 : 0;
      expected.from = c.renderer ? "Studio Tower" : "";
      expected.to = c.renderer ? "DLNA" : "";
    }
    EXPECT_EQ(meter.model().sourceType(), expected.sourceType);
    const meters::RateMeterCaption caption = meter.caption();
    EXPECT_EQ(caption.mode, QStringLiteral("DoP"));
    EXPECT_EQ(caption.from, QString::fromUtf8(expected.from));
    EXPECT_EQ(caption.to, QString::fromUtf8(expected.to));
    if (expected.sourceType != 0) {
      // The arrow is painted, filled, in the caption's colour.
      const QImage image = rendered(meter, groundOf(inPanel()));
      ASSERT_EQ(caption.arrow.size(), 3);
      const QPointF centre =
          meter.captionRect().topLeft() + (caption.arrow[0] + caption.arrow[1] + caption.arrow[2]) / 3 - QPointF(0.5, 0.5);
      const QColor painted = image.pixelColor(centre.toPoint());
      const QColor expected = inPanel() ? QColor(Qt::black) : QColor(159, 160, 160);
      EXPECT_EQ(painted.rgb(), expected.rgb()) << "the arrow at " << centre.x() << ", " << centre.y();
    }
    if (c.renderer) controller->setUdn(std::nullopt);
    controltest::drainMainQueue();
    shown.music.reset();
    shown.panel.reset();
    album.clear();
  }
}

// A pause through the play controller stops the squares; the resume sets them going again
// (the rate is known from the reports before the pause).
TEST_P(NowPlayingMeters, PauseStopsTheRateMeterAndResumeRestartsIt) {
  playDoP();
  Screen& screen = show();
  meters::RateMeterView& meter = *screen.rateMeter();
  controller.engine->playing = true;
  controller.manager->audioPlayerDidChangePlaying(true);
  controller.manager->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{});
  ASSERT_TRUE(meter.isVisibleTo(meter.window())) << "a DSD report shows the rate meter";
  ASSERT_TRUE(meter.isTimerActive());

  screen.playPause()->click();
  ASSERT_FALSE(controller->isPlaying());
  controller.manager->audioPlayerDidChangePlaying(false);  // the engine's answer
  EXPECT_FALSE(meter.isTimerActive()) << "paused, the squares went on moving";

  screen.playPause()->click();
  ASSERT_TRUE(controller->isPlaying());
  controller.manager->audioPlayerDidChangePlaying(true);
  EXPECT_TRUE(meter.isTimerActive()) << "resumed, the squares stayed still";
}

// Bars of the spectrum that still show, by band (empty when nothing shows).
std::vector<uint32_t> standingBars(const meters::VisualizerModel& model) {
  std::vector<uint32_t> standing;
  for (uint32_t b = 0; b < model.bandNum(); ++b)
    if (model.inputValue(b) >= meters::VisualizerModel::kFloorDb || model.outputValue(b) >= meters::VisualizerModel::kFloorDb)
      standing.push_back(b);
  return standing;
}

// A stop or a pause ends the reports: the spectrum shows no bar of the sound that stopped, also
// when the output side was silent (then the redraws had already come to rest with the source's
// bars standing), and none comes back at a later redraw.
TEST_P(NowPlayingMeters, StopOrPauseLeavesNoBarsStanding) {
  struct Case {
    const char* name;
    bool pause;        // else a stop
    bool silentOutput;
  };
  const Case cases[] = {{"stopped, both sides lit", false, false},
                        {"stopped, the output silent", false, true},
                        {"paused, both sides lit", true, false},
                        {"paused, the output silent", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlayEngine& engine = *controller.engine;
    engine.formatType = 3;
    engine.rateHz = 96000;
    engine.bits = 24;
    engine.outputRateHz = 96000;
    engine.outputMode = 0;
    playAlbum(1);
    Screen& screen = show();
    meters::VisualizerView& spectrum = *screen.spectrum();
    double clock = 100;
    spectrum.setClock([&] { return clock; });
    engine.playing = true;
    controller.manager->audioPlayerDidChangePlaying(true);
    const std::vector<float> loud(1025, -40.0f), silence(1025, -INFINITY);
    controller.manager->audioPlayerDidUpdateAnalyzeData(loud, c.silentOutput ? silence : loud);
    QWidget* top = inPanel() ? static_cast<QWidget*>(screen.panel.get()) : screen.music.get();
    ASSERT_TRUE(spectrum.isVisibleTo(top));
    spectrum.fire();
    ASSERT_FALSE(standingBars(spectrum.model()).empty()) << "the report lit no bar";

    if (c.pause) {
      screen.playPause()->click();
    } else {
      controller->stop();
    }
    engine.playing = false;
    controller.manager->audioPlayerDidChangePlaying(false);  // the engine's answer
    ASSERT_FALSE(controller->isPlaying());
    EXPECT_EQ(standingBars(spectrum.model()).size(), 0u) << "bars of the stopped sound still stand";
    clock += 0.1;
    if (spectrum.isTimerActive()) spectrum.fire();
    EXPECT_EQ(standingBars(spectrum.model()).size(), 0u) << "a redraw brought bars back";

    shown.music.reset();
    shown.panel.reset();
    album.clear();
    controltest::drainMainQueue();
  }
}

// DSD played as PCM: the spectrum's "PCM" badge above the gauge is dark on the panel's light
// ground and the meters' grey on now playing's dark one; either way it stands apart from it.
TEST_P(NowPlayingMeters, PCMBadgeReadsOnItsGround) {
  controller.engine->playDsd64(0);
  playAlbum(1);
  Screen& screen = show();
  meters::VisualizerView& spectrum = *screen.spectrum();
  ASSERT_TRUE(spectrum.showsPCMBadge());
  const QColor ground = groundOf(inPanel());
  const QImage image = rendered(spectrum, ground);
  const QRectF badge = meters::pcmBadgeRect(QSizeF(spectrum.size()), spectrum.model().wide());
  ASSERT_LE(badge.bottom(), meters::gaugeRect(QSizeF(spectrum.size())).top() + 2) << "the badge stands above the gauge";
  // The text's strongest pixel against the ground: black on light, grey on dark.
  int strongest = 0;
  QColor text;
  for (int y = int(badge.top()); y < int(badge.bottom()); ++y)
    for (int x = int(badge.left()); x < int(badge.right()); ++x) {
      const QColor p = image.pixelColor(x, y);
      const int contrast = std::abs(p.lightness() - ground.lightness());
      if (contrast > strongest) strongest = contrast, text = p;
    }
  if (inPanel())
    EXPECT_LT(text.lightness(), 60) << "the badge reads " << text.name().toStdString() << " on the light panel";
  else
    EXPECT_GT(text.lightness(), 120) << "the badge reads " << text.name().toStdString() << " on the dark screen";
  EXPECT_GT(strongest, 100);
}

INSTANTIATE_TEST_SUITE_P(NowPlayingAndPanel, NowPlayingMeters, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Panel" : "NowPlaying"; });
