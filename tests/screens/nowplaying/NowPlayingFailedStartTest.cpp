// A song that cannot start after another played (its network open fails): now playing and the
// docked panel show the new title with none of the song before's output rate, place, length or
// meter levels.
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <vector>

#include "didl/XmlParser.h"
#include "fakes/FakeMediaServer.h"
#include "library/model/NASObjectItem.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicPlaySlider.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "shell/FormFactor.h"
#include "shell/container/IPadListContainerViewController.h"
#include "ui/controls/TickerLabel.h"

using namespace nowplayingtest;

namespace {

// A media server's song, as the peer's DSF at an address the converter cannot open.
std::shared_ptr<BaseMediaItem> mediaServerSong() {
  platform::Error error;
  auto root = XmlParser::parserWithData(
      FakeMediaServer::didl({FakeMediaServer::track("t", "Tide Line", "http://10.77.0.1:8200/MediaItems/22.dsd")}),
      &error);
  EXPECT_TRUE(root) << error.description;
  return std::make_shared<NASObjectItem>(std::make_shared<const UPnPObject>(root->children.at(0), &*root));
}

class NowPlayingFailedStart : public NowPlayingFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    panel.reset();
    shell::setPad(false);
    NowPlayingFixture::TearDown();
  }
  bool inPanel() const { return GetParam(); }
  QWidget& show() {
    if (inPanel()) {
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
  template <typename T>
  T* shown(QWidget& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  meters::RateMeterView* rateMeter() const { return panel ? panel->dsdVisualizerView() : screen->dsdVisualizerView(); }
  meters::VisualizerView* spectrum() const { return panel ? panel->visualizerView() : screen->visualizerView(); }

  std::unique_ptr<PlayerPanelView> panel;
};

bool spectrumHoldsLevels(const meters::VisualizerModel& model) {
  for (uint32_t b = 0; b < model.bandNum(); ++b) {
    for (float level : {model.inputPeak(b), model.inputValue(b), model.outputPeak(b), model.outputValue(b)})
      if (level > meters::VisualizerModel::kNone) return true;
  }
  return false;
}

}  // namespace

// The first song plays and reports its rates, place and levels; the second, a media-server
// song, is opened and fails. Whatever meter the first song had, the screen left shows the second
// song's title with no output rate, 0:00 of nothing and no lit meter.
TEST_P(NowPlayingFailedStart, ShowsNothingOfTheSongBefore) {
  struct Case {
    const char* name;
    bool dop;  // the first song sent as DoP, shown on the rate meter; else PCM with a spectrum
  };
  const Case cases[] = {{"after a PCM song with a spectrum", false}, {"after a DoP song on the rate meter", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlayEngine& engine = *controller.engine;
    if (c.dop) {
      engine.playDsd64(1);
    } else {
      engine.formatType = 3;
      engine.rateHz = 96000;
      engine.bits = 24;
      engine.outputRateHz = 96000;
      engine.outputMode = 0;
    }
    album = {albumSong("Track 1"), mediaServerSong()};
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
    engine.announceSource();
    controltest::drainMainQueue();
    QWidget& root = show();

    engine.playing = true;
    engine.position = 83;
    controller.manager->audioPlayerDidChangePlaying(true);
    controller.manager->audioPlayerDidChangeSeekPosition(83);
    if (c.dop) {
      controller.manager->audioPlayerDidUpdateAnalyzeDSDData(platform::Array{});
      ASSERT_TRUE(rateMeter()->isVisibleTo(&root));
      ASSERT_GT(rateMeter()->model().inputSamplingRate(), 0);
    } else {
      const std::vector<float> loud(1025, -40.0f);
      controller.manager->audioPlayerDidUpdateAnalyzeData(loud, loud);
      ASSERT_TRUE(spectrum()->isVisibleTo(&root));
      ASSERT_TRUE(spectrumHoldsLevels(spectrum()->model()));
    }
    const QString playedRate = shown<QLabel>(root, "oOutputSamplingLbl")->text();
    ASSERT_TRUE(playedRate.contains(c.dop ? QStringLiteral("2.8") : QStringLiteral("96"))) << playedRate.toStdString();
    ASSERT_EQ(shown<QLabel>(root, "oCurrentPosLbl")->text(), QStringLiteral("1:23"));

    // The second song: the engine announces it as it begins the open, which then fails and
    // stops the engine.
    ASSERT_TRUE(controller->playAtIndex(1));
    ASSERT_TRUE(engine.pendingAsync);
    engine.delegate->audioPlayerWillChangeMusicURL(album[1]->assetURL());
    engine.completeAsync(false);
    engine.playing = false;
    controller.manager->audioPlayerDidChangePlaying(false);
    controltest::drainMainQueue();
    ui::settle();

    EXPECT_EQ(shown<TickerLabel>(root, "oSongTitleLbl")->text(), QStringLiteral("Tide Line"));
    for (const char* rateLabel : {"oOutputSamplingLbl", "oInputSamplingLbl"}) {
      const QString text = shown<QLabel>(root, rateLabel)->text();
      EXPECT_FALSE(text.contains(QStringLiteral("96")) || text.contains(QStringLiteral("2.8")) ||
                   text.contains(QStringLiteral("176")))
          << rateLabel << " still shows the song before's rate: " << text.toStdString();
    }
    EXPECT_EQ(shown<QLabel>(root, "oCurrentPosLbl")->text(), QStringLiteral("0:00"));
    EXPECT_EQ(shown<QLabel>(root, "oRemainDurationLbl")->text(), QStringLiteral("-0:00"));
    auto* slider = root.findChild<MusicPlaySlider*>();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 0);
    meters::RateMeterView& meter = *rateMeter();
    if (meter.isVisibleTo(&root)) {
      EXPECT_EQ(meter.model().inputSamplingRate(), 0) << "the rate meter lights the song before's input rate";
      EXPECT_EQ(meter.model().outputSamplingRate(), 0) << "the rate meter lights the song before's output rate";
      EXPECT_FALSE(meter.isTimerActive());
    }
    if (spectrum()->isVisibleTo(&root)) {
      EXPECT_FALSE(spectrumHoldsLevels(spectrum()->model())) << "the spectrum holds the song before's levels";
    }

    panel.reset();
    screen.reset();
    ui::settle();
    album.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(NowPlayingAndPanel, NowPlayingFailedStart, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Panel" : "NowPlaying"; });
