// The rate meter and the playing mark: columns lit by rate, DoP counts, gauges, ramps, the
// report that shows or hides the meter; the playing mark's heights and fall.
#include <gtest/gtest.h>

#include "playback/control/MusicPlayManager.h"
#include "screens/meters/RateMeterModel.h"
#include "screens/meters/RateMeterView.h"

using meters::RateMeterModel;
using meters::Rgb;

namespace {

uint32_t litColumns(RateMeterModel& model, bool input) {
  uint32_t lit = 0;
  for (const auto& square : model.frame(221, 120))
    if (square.input == input && !(square.color == RateMeterModel::kNoBarColor)) ++lit;
  return lit / 3;  // three squares a column
}

TEST(RateMeter, ColumnsLitByRateAndMode) {
  struct Case {
    bool wide;
    int32_t dsdType;
    uint32_t input, output;
    uint32_t inputColumns, outputColumns;
    const char* gauge;
  };
  for (const Case& c : {
           Case{false, 2, 2822400, 2822400, 20, 20, "gage_dsd"},
           Case{false, 2, 5644800, 5644800, 28, 28, "gage_dsd"},
           Case{false, 2, 11289600, 11289600, 28, 28, "gage_dsd_11_2"},
           Case{true, 0, 44100, 44100, 28, 28, "gage_network"},
           Case{false, 0, 1000, 1000, 0, 0, "gage_network"},
           Case{false, 0, 44100, 96000, 14, 18, "gage_network"},
       }) {
    SCOPED_TRACE(testing::Message() << c.input << " / " << c.output << " type " << c.dsdType);
    RateMeterModel model(c.wide);
    model.setDSDType(c.dsdType);
    model.updateVisualizer(c.input, c.output);
    EXPECT_EQ(model.getGridNum(c.input), c.inputColumns);
    EXPECT_EQ(model.getGridNum(c.output), c.outputColumns);
    EXPECT_STREQ(model.gaugeImageName(), c.gauge);
    if (!c.wide) {
      EXPECT_EQ(litColumns(model, true), c.inputColumns);
      EXPECT_EQ(litColumns(model, false), c.outputColumns);
    }
  }
}

TEST(RateMeter, RampsAndOtherMakersConverters) {
  EXPECT_TRUE(RateMeterModel::gageColors(0).empty());
  EXPECT_EQ(RateMeterModel::gageColors(1), (std::vector<Rgb>{Rgb{24, 229, 255}}));
  const auto ramp = RateMeterModel::gageColors(4);  // up over the first half, down over the second
  ASSERT_EQ(ramp.size(), 4u);
  EXPECT_EQ(ramp[0], (Rgb{30, 81, 238}));
  EXPECT_EQ(ramp[2], (Rgb{24, 229, 255}));
  EXPECT_EQ(ramp[1], ramp[3]);
  for (const Rgb& grey : RateMeterModel::gageGrayColors(5)) EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b);

  RateMeterModel model(false);
  model.updateVisualizer(44100, 44100);
  model.setOtherDAC(true);
  for (const auto& s : model.frame(221, 120))
    if (!s.input && !(s.color == RateMeterModel::kNoBarColor)) {
      EXPECT_TRUE(s.color.r == s.color.g && s.color.g == s.color.b);
    }
  model.setOtherDAC(false);
  bool coloured = false;
  for (const auto& s : model.frame(221, 120)) coloured = coloured || (!s.input && s.color.b != s.color.r);
  EXPECT_TRUE(coloured);
  EXPECT_NEAR(model.currentTime(), 0.06, 1e-9);
}

TEST(RateMeter, CaptionNamesModeAndPath) {
  RateMeterModel model(false);
  EXPECT_EQ(model.modeText(), "");
  model.setDSDType(2);
  EXPECT_EQ(model.modeText(), "DoP");
  model.setSourceType(1);
  EXPECT_EQ(model.pathTexts("Desk", "Air Disk"), (std::vector<std::string>{"NAS", "Desk"}));
  model.setSourceType(5);
  EXPECT_EQ(model.pathTexts("Desk", "Air Disk"), (std::vector<std::string>{"Air Disk", "DLNA"}));
  model.setSourceType(0);
  EXPECT_TRUE(model.pathTexts("Desk", "Air Disk").empty());
}

TEST(RateMeterView, DSDReportsShowItAndSpectraHideIt) {
  meters::RateMeterView view(false);
  view.resize(221, 120);
  view.show();
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
              {{MusicPlayManagerAnalyzeDSDDataUserInfoKey, platform::Array{}},
               {MusicPlayManagerPlayingDoPUserInfoKey, true},
               {MusicPlayManagerPlayingDSDUserInfoKey, true},
               {MusicPlayManagerPlayingSamplingrateInfoKey, int64_t(2822400)},
               {MusicPlayManagerPlayingOutputSamplingrateInfoKey, int64_t(2822400)}});
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(view.model().DSDType(), 2);
  EXPECT_TRUE(view.isTimerActive());
  view.musicPlayManagerDidChangePlaying(false);
  EXPECT_FALSE(view.isTimerActive());
  view.musicPlayManagerDidChangePlaying(true);
  EXPECT_TRUE(view.isTimerActive());
  center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
              {{MusicPlayManagerAnalyzeDataUserInfoKey, platform::Data(16)},
               {MusicPlayManagerAnalyzeOutputDataUserInfoKey, platform::Data(16)}});
  EXPECT_TRUE(view.isHidden());
  view.model().setUnused(true);
  center.post(MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr,
              {{MusicPlayManagerAnalyzeDSDDataUserInfoKey, platform::Array{}}});
  EXPECT_TRUE(view.isHidden());
}

TEST(SongWaveform, HeightsBetween31And100PercentAndFallBetweenUpdates) {
  meters::SongWaveformView view;
  uint32_t next = 0;
  const uint32_t draws[] = {0, 0x7fffffffu, 0x40000000u, 12345};
  view.setRandom([&] { return draws[next++ % 4]; });
  double clock = 0;
  view.setClock([&] { return clock; });
  view.analizeDataUpdateNotification();  // hidden: nothing
  EXPECT_FALSE(view.isTimerActive());
  view.resize(40, 20);
  view.show();
  view.analizeDataUpdateNotification();
  EXPECT_TRUE(view.isTimerActive());
  view.fire();
  EXPECT_EQ(view.model().value(0), -30.0f);
  EXPECT_EQ(view.model().value(1), -99.0f);
  EXPECT_EQ(view.model().value(2), -65.0f);
  for (int band = 0; band < 4; ++band) {
    const double fraction = meters::VisualizerModel::levelFraction(view.model().value(band));
    EXPECT_GE(fraction, 0.31);
    EXPECT_LE(fraction, 1.0);
  }
  clock += 0.3;
  view.fire();
  EXPECT_LT(view.model().value(0), -30.0f);
  clock += 1;
  view.fire();
  EXPECT_FALSE(view.isTimerActive());
}

}  // namespace
