// The spectrum visualiser: a pure tone analysed by the engine's own analyser lights the band
// of its frequency; Nyquist limits, table choice, falloff over elapsed time, colours; the view
// driven by the controller's analysis notifications with a hand-moved clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/graph/SpectrumAnalyzer.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/meters/VisualizerModel.h"
#include "screens/meters/VisualizerView.h"

using meters::BandTable;
using meters::VisualizerModel;

namespace {

// The analyser's levels of a sine at `hz` of the given peak amplitude.
std::vector<float> toneSpectrum(double hz, uint32_t rate, double amplitude = 1.0) {
  SpectrumAnalyzer analyzer(2048);
  std::vector<float> samples(analyzer.historySize());
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  const float* channels[] = {samples.data()};
  analyzer.push(channels, uint32_t(samples.size()), 1);
  EXPECT_TRUE(analyzer.compute());
  uint32_t count = 0;
  const float* bins = analyzer.bins(count);
  return {bins, bins + count};
}

uint32_t loudestBand(const VisualizerModel& model) {
  uint32_t best = 0;
  for (uint32_t band = 1; band < model.bandNum(); ++band)
    if (model.inputPeak(band) > model.inputPeak(best)) best = band;
  return best;
}

TEST(Visualizer, APureToneLightsTheBandOfItsFrequency) {
  struct Case {
    double hz;
    uint32_t rate;
    bool wide;
  };
  for (const Case& c : {Case{1000, 44100, false}, Case{1000, 44100, true}, Case{5000, 96000, false},
                        Case{10000, 48000, true}, Case{150, 44100, false}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << (c.wide ? " wide" : ""));
    VisualizerModel model(c.wide);
    // At −40 dB, so that no band reaches the ceiling where bands would tie.
    const auto spectrum = toneSpectrum(c.hz, c.rate, 0.01);
    model.updateVisualizer(spectrum, c.rate, spectrum, c.rate);
    EXPECT_EQ(loudestBand(model), BandTable::bandAtIndex(model.edges(), float(c.hz)));
    // Clearly up, however many quiet bins share its band.
    EXPECT_GE(model.inputPeak(loudestBand(model)), VisualizerModel::kFloorDb + 40);
  }
}

// A band holds the mean power of its bins: one loud bin among silent or near-silent ones shows at
// its own level less the band's width (5·ln of the bin count, levels being 10·ln of an amplitude).
TEST(Visualizer, AToneAmongQuietBinsShowsAtItsLevelLessTheBandWidth) {
  struct Case {
    float quiet;  // the level of every other bin
    float tone;
  };
  for (const Case& c : {Case{-INFINITY, -60}, Case{-300, -60}, Case{-170, -100}, Case{-40, -40}}) {
    SCOPED_TRACE(testing::Message() << c.tone << " among " << c.quiet);
    VisualizerModel model(false);
    std::vector<float> spectrum(1025, c.quiet);
    const uint32_t toneBin = 23;  // 990 Hz at 44.1 kHz
    spectrum[toneBin] = c.tone;
    model.updateVisualizer(spectrum, 44100, spectrum, 44100);
    const uint32_t band = BandTable::bandAtIndex(model.edges(), BandTable::binFrequency(toneBin, 1025, 44100));
    uint32_t bins = 0;
    for (uint32_t k = 0; k < 1025; ++k)
      bins += BandTable::bandAtIndex(model.edges(), BandTable::binFrequency(k, 1025, 44100)) == band;
    ASSERT_GT(bins, 5u);
    const double quietPower = std::isfinite(c.quiet) ? std::exp(c.quiet / 5.0) : 0.0;
    const double expected = 5.0 * std::log((std::exp(c.tone / 5.0) + (bins - 1) * quietPower) / bins);
    EXPECT_NEAR(model.inputPeak(band), expected, 1e-3);
    EXPECT_NEAR(model.outputPeak(band), expected, 1e-3);
    EXPECT_GE(model.inputPeak(band), VisualizerModel::kFloorDb);
  }
}

TEST(Visualizer, BinsSpanZeroToHalfTheRate) {
  EXPECT_EQ(BandTable::binFrequency(0, 1025, 44100), 0.0f);
  EXPECT_EQ(BandTable::binFrequency(1024, 1025, 44100), 22050.0f);
  EXPECT_EQ(BandTable::binFrequency(512, 1025, 48000), 12000.0f);
  BandTable table;
  const float edges[] = {0, 100, 1000};
  table.updateIndexTableIfNeeds(edges, 11, 2000);  // bins 0, 100, ..., 1000 Hz
  EXPECT_EQ(table.bandFFTIndexTable(), (std::vector<uint32_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(BandTable::bandAtIndex(edges, -5), 0u);
  EXPECT_EQ(BandTable::bandAtIndex(edges, 5000), 2u);
}

// Every bin at `db`.
std::vector<float> flat(size_t bins, float db) { return std::vector<float>(bins, db); }

TEST(Visualizer, BandsAboveEachNyquistAreLinesAndGreyFromTheOutputs) {
  VisualizerModel model(false);
  model.setOtherDAC(false);
  model.updateVisualizer(flat(1025, -40), 44100, flat(1025, -40), 48000);
  model.advance(0);
  const auto bars = model.layout(375, 200, 750, 300);
  for (uint32_t band = 0; band < model.bandNum(); ++band) {
    const float edge = model.edges()[band];
    SCOPED_TRACE(edge);
    EXPECT_EQ(bars[band].inputValid, edge < 22050);
    EXPECT_EQ(bars[band].outputValid, edge < 24000);
    if (!bars[band].inputValid) {
      EXPECT_EQ(bars[band].input.height, 1);
    }
    if (edge >= 24000) {
      EXPECT_EQ(bars[band].inputColor, VisualizerModel::kInvalidColor);
    }
    if (bars[band].inputValid) {
      EXPECT_EQ(bars[band].inputColor, model.barColor(band));
    }
    if (bars[band].outputValid) {
      EXPECT_EQ(bars[band].outputColor, model.barColor(band));
    }
  }
  // Another maker's converter: output bars grey, input bars keep their colours.
  model.setOtherDAC(true);
  const auto grey = model.layout(375, 200, 750, 300);
  EXPECT_EQ(grey[5].outputColor, VisualizerModel::kInvalidColor);
  EXPECT_EQ(grey[5].inputColor, model.barColor(5));
}

TEST(Visualizer, HighRateTablesBeyond384kHz) {
  struct Case {
    uint32_t input, output;
    bool high;
  };
  for (const Case& c : {Case{44100, 384000, false}, Case{44100, 384001, true}, Case{705600, 44100, true}}) {
    VisualizerModel model(true);
    model.updateVisualizer(flat(64, -50), c.input, flat(64, -50), c.output);
    EXPECT_EQ(model.useHighBandTable(), c.high) << c.input << " " << c.output;
    EXPECT_EQ(model.edges()[1], c.high ? 80.0f : 40.0f);
    EXPECT_EQ(model.bandNum(), 90u);
  }
}

TEST(Visualizer, BarsFallToTheFloorIn0_75SecondsAndJumpToNewPeaks) {
  VisualizerModel model(false);
  model.updateVisualizer(flat(1025, -20), 44100, flat(1025, -20), 44100);
  EXPECT_TRUE(model.advance(0));
  EXPECT_EQ(model.inputValue(3), -30.0f);  // clamped: a full bar
  EXPECT_DOUBLE_EQ(VisualizerModel::levelFraction(model.inputValue(3)), 1.0);
  model.advance(0.375);
  EXPECT_NEAR(model.inputValue(3), -80.0f, 1e-3);
  EXPECT_TRUE(model.advance(0.375 - 1e-6));
  EXPECT_FALSE(model.advance(0.01));  // below the floor: nothing shows, the timer may rest
  model.updateVisualizer(flat(1025, -60), 44100, flat(1025, -60), 44100);
  model.advance(0.1);
  EXPECT_EQ(model.inputValue(3), -60.0f);

  // A spectrum too short to reach a band leaves it without a level.
  VisualizerModel sparse(false);
  sparse.updateVisualizer(flat(3, -40), 44100, flat(3, -40), 44100);
  EXPECT_EQ(sparse.inputPeak(5), VisualizerModel::kNone);
  // Silence (−infinity) counts at the floor, never as a level.
  sparse.updateVisualizer(flat(1025, -INFINITY), 44100, flat(1025, -INFINITY), 44100);
  EXPECT_FALSE(sparse.advance(0.1));
}

TEST(Visualizer, UnusedIgnoresUpdates) {
  VisualizerModel model(false);
  model.setUnused(true);
  model.updateVisualizer(flat(1025, -40), 44100, flat(1025, -40), 44100);
  EXPECT_EQ(model.inputPeak(3), VisualizerModel::kNone);
}

platform::Data bytesOf(const std::vector<float>& floats) {
  platform::Data data(floats.size() * sizeof(float));
  std::memcpy(data.data(), floats.data(), data.size());
  return data;
}

TEST(VisualizerView, FollowsTheControllersFeedAndRestsWhenNothingMoves) {
  meters::VisualizerView view(false);
  double clock = 100;
  view.setClock([&] { return clock; });
  view.resize(375, 160);
  view.show();
  const auto tone = flat(1025, -20);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
              {{MusicPlayManagerAnalyzeDataUserInfoKey, bytesOf(tone)},
               {MusicPlayManagerAnalyzeOutputDataUserInfoKey, bytesOf(tone)},
               {MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(44100)},
               {MusicPlayManagerPlayingOutputSamplingrateInfoKey, int64_t(44100)}});
  EXPECT_TRUE(view.isTimerActive());
  view.fire();
  const uint32_t band = BandTable::bandAtIndex(view.model().edges(), 1000);
  EXPECT_EQ(view.model().inputValue(band), -30.0f);
  clock += 0.5;
  view.fire();
  EXPECT_TRUE(view.isTimerActive());
  clock += 0.5;  // past the fall time: every bar is down
  view.fire();
  EXPECT_FALSE(view.isTimerActive());
  QImage image(view.size(), QImage::Format_ARGB32);
  view.render(&image);

  // A report without a spectrum hides the view; the next spectrum shows it again.
  center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
              {{MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(2822400)}});
  EXPECT_TRUE(view.isHidden());
  center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
              {{MusicPlayManagerAnalyzeDataUserInfoKey, bytesOf(tone)},
               {MusicPlayManagerAnalyzeOutputDataUserInfoKey, bytesOf(tone)},
               {MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(44100)},
               {MusicPlayManagerPlayingOutputSamplingrateInfoKey, int64_t(44100)}});
  EXPECT_FALSE(view.isHidden());
}

// A view hidden while its bars stand (a paused song) shows empty lines when it comes back, not
// the old bars frozen.
TEST(VisualizerView, HidingDropsTheBarsItShowed) {
  meters::VisualizerView view(false);
  double clock = 100;
  view.setClock([&] { return clock; });
  view.resize(375, 160);
  view.show();
  const auto tone = flat(1025, -20);
  platform::NotificationCenter::defaultCenter().post(
      MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
      {{MusicPlayManagerAnalyzeDataUserInfoKey, bytesOf(tone)},
       {MusicPlayManagerAnalyzeOutputDataUserInfoKey, bytesOf(tone)},
       {MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(44100)},
       {MusicPlayManagerPlayingOutputSamplingrateInfoKey, int64_t(44100)}});
  view.fire();
  const uint32_t band = BandTable::bandAtIndex(view.model().edges(), 1000);
  ASSERT_EQ(view.model().inputValue(band), -30.0f);
  view.hide();
  view.show();
  EXPECT_FALSE(view.isTimerActive());
  for (uint32_t b = 0; b < view.model().edges().size(); ++b) {
    EXPECT_EQ(view.model().inputPeak(b), -200.0f) << b;
    EXPECT_EQ(view.model().inputValue(b), -200.0f) << b;
    EXPECT_EQ(view.model().outputPeak(b), -200.0f) << b;
    EXPECT_EQ(view.model().outputValue(b), -200.0f) << b;
  }
}

}  // namespace
