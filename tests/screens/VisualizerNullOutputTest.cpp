// The visualiser over the real controller and engine on a machine without a sound card: a 96 kHz
// tone played through the null output lights its band in both the input and the output bars.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "fakes/FakeAudioRoute.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/OvAudioPlayerEngine.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "support/TestSupport.h"
#include "ui/kit/Settle.h"

using namespace std::chrono_literals;
using meters::BandTable;
using meters::VisualizerModel;

namespace {

TEST(VisualizerWithoutSoundCard, AToneLightsItsBandInBothSpectra) {
  constexpr uint32_t kRate = 96000;
  constexpr double kTone = 1000;
  std::filesystem::create_directories(platform::Paths::documents());
  testsupport::writeWav(platform::Paths::documents() / "tone.wav", kRate * 20, kRate, [](uint32_t i) {
    // Integer division gives samples 0 and 1 the same instant, then 2 and 3 the next, so both
    // channels carry the same sine; 96 such pairs make one cycle at 1000 Hz.
    return int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * kTone * double(i / 2) / kRate)));
  });
  // Declared before the manager, so the route handed to the player outlives it, even when an
  // assertion returns early.
  FakeAudioRoute devices;  // no ports: the null output
  ASSERT_EQ(devices.manager->deviceType(), OvDeviceTypeNone);
  MusicPlayManager::Environment environment;
  environment.engine = std::make_unique<OvAudioPlayerEngine>(std::make_unique<OvAudioPlayer>(
      OvAudioPlayer::SupportedRatesProvider{}, devices.route()));
  environment.renderer = std::make_unique<DetachedRendererPlayer>();
  environment.presets = std::make_shared<controltest::NullPresets>();
  environment.random = controltest::seededRandom(1);
  environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
  environment.renderers.research = [] {};
  auto manager = std::make_unique<MusicPlayManager>(std::move(environment));

  nowplayingtest::FakeEnvironment nowPlaying;

  auto row = std::make_shared<SongItemData>();
  row->path = "tone.wav";
  row->title = "Tone";
  MusicPlayManager::ItemList songs{std::make_shared<DocumentItem>(row)};
  ASSERT_TRUE(manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, songs, songs[0]));
  auto screen = std::make_unique<MusicViewController>(*manager);
  screen->resize(375, 667);
  screen->show();
  ui::settle();
  auto& view = *screen->findChild<meters::VisualizerView*>(QStringLiteral("oVisualizerView"));
  double clock = 100;
  view.setClock([&] { return clock; });

  const uint32_t band = BandTable::bandAtIndex(view.model().edges(), float(kTone));
  // A band with nothing to show is still laid out as a line of height 1, so only a greater height
  // counts as lit.
  auto lit = [](const VisualizerModel::Bar& bar) { return bar.inputValid && bar.input.height > 1; };
  auto litOutput = [](const VisualizerModel::Bar& bar) { return bar.outputValid && bar.output.height > 1; };
  // Checked only past the tone's first second: its onset splashes over every band.
  bool shown = false;
  platform::RunLoop::main().runUntil(
      [&] {
        // The view's own redraw step, on a clock that moves one frame each time.
        clock += meters::VisualizerView::kFrameMs / 1000.0;
        // Runs on every poll, even during the skipped first second, so the bars rise and fall as
        // they would on screen.
        view.fire();
        if (manager->selectedMediaItemCurrentPosition() < 1.0) return false;
        const auto bars = view.model().layout(view.width(), view.height(), meters::VisualizerView::kGaugePixelWidth,
                                              meters::VisualizerView::kGaugePixelHeight);
        // The size check must precede the indexing. Both spectra have to be lit in the same
        // layout, not one after the other.
        shown = !view.isHidden() && band < bars.size() && lit(bars[band]) && litOutput(bars[band]);
        return shown;
      },
      20000ms);
  EXPECT_TRUE(shown) << "input " << view.model().inputValue(band) << " at " << view.model().inputSamplingRate()
                     << " Hz, output " << view.model().outputValue(band) << " at "
                     << view.model().outputSamplingRate() << " Hz";
  EXPECT_EQ(view.model().inputSamplingRate(), kRate);
  EXPECT_GT(view.model().outputSamplingRate(), 0);
  // The screen was given the manager by reference and its view reads the local clock, so it goes
  // before either of them.
  screen.reset();
  manager->stop();
  manager.reset();
  ui::settle();
}

}  // namespace
