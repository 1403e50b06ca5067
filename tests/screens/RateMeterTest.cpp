// The rate meter and the playing mark: columns lit by rate, DoP counts, gauges, ramps, the
// report that shows or hides the meter; the playing mark's heights and fall.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QSet>
#include <cmath>

#include "playback/control/MusicPlayManager.h"
#include "screens/meters/GaugePainter.h"
#include "screens/meters/RateMeterModel.h"
#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"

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

// The colours painted in a band of rows of an image.
QSet<QRgb> coloursIn(const QImage& image, int fromY, int toY) {
  QSet<QRgb> colours;
  for (int y = std::max(0, fromY); y < std::min(image.height(), toY); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return colours;
}

// What the view paints, over black (without the window's background).
QImage rendered(QWidget& view) {
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Each gauge carries its scale: the rate meter's rates at the last column each lights, above the
// input rows and below the output rows; the gauge follows the DSD type and the output rate.
TEST(RateMeterGauge, ScaleChosenByModeAndOutputRate) {
  using Marks = std::vector<std::pair<int, const char*>>;
  struct Case {
    bool wide;
    int32_t dsdType;
    uint32_t rate;
    const char* gauge;
    Marks marks;
  };
  const Case cases[] = {
      {false, 2, 2822400, "gage_dsd", {{19, "2.8M"}, {27, "5.6M"}}},
      {true, 2, 5644800, "gage_dsd", {{39, "2.8M"}, {55, "5.6M"}}},
      {false, 2, 11289600, "gage_dsd_11_2", {{19, "2.8M"}, {27, "11.2M"}}},
      {false, 0, 44100, "gage_network", {{3, "8k"}, {9, "22.05k"}, {13, "44.1k"}, {17, "96k"}, {21, "192k"}, {27, "352.8k"}}},
      {true, 0, 44100, "gage_network", {{7, "8k"}, {19, "22.05k"}, {27, "44.1k"}, {35, "96k"}, {43, "192k"}, {55, "352.8k"}}},
      // The narrow meter's columns for outputs beyond 5.6 MHz.
      {false, 1, 11289600, "gage_network", {{7, "22.05k"}, {13, "48k"}, {18, "176.4k"}, {23, "352.8k"}, {27, "768k"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gauge << " at " << c.rate << (c.wide ? ", wide" : ""));
    RateMeterModel model(c.wide);
    model.setDSDType(c.dsdType);
    model.updateVisualizer(c.rate, c.rate);
    EXPECT_STREQ(model.gaugeImageName(), c.gauge);
    std::vector<std::pair<int, std::string>> painted, expected;
    for (const auto& mark : meters::rateGaugeMarks(model)) painted.emplace_back(mark.index, mark.label.toStdString());
    for (const auto& [index, label] : c.marks) expected.emplace_back(index, label);
    EXPECT_EQ(painted, expected);
  }
}

// What the gauges paint: a scale over the plain panel, above the rows of squares and in the
// spectrum's centre strip, and a different one for each gauge the rates choose.
TEST(RateMeterGauge, EachGaugePaintsItsOwnScale) {
  auto rateMeter = [](int32_t dsdType, uint32_t rate) {
    meters::RateMeterView view(false);
    view.resize(442, 260);  // u = 2
    view.model().setDSDType(dsdType);
    view.model().updateVisualizer(rate, rate);
    // Between the gauge's top and the input rows: the scale's line, ticks and labels.
    const int gaugeTop = (260 - 442 * 300 / 750) / 2;
    return rendered(view).copy(0, gaugeTop + 2, 442, 130 - 3 * 13 - 8 - (gaugeTop + 2));
  };
  const QImage dsd = rateMeter(2, 2822400), dsd11 = rateMeter(2, 11289600), network = rateMeter(0, 44100);
  for (const QImage* scale : {&dsd, &dsd11, &network}) EXPECT_GT(coloursIn(*scale, 0, scale->height()).size(), 3u);
  EXPECT_NE(dsd, dsd11);
  EXPECT_NE(dsd, network);
  EXPECT_NE(dsd11, network);

  auto spectrum = [](uint32_t outputRate) {
    meters::VisualizerView view(true);
    view.resize(750, 400);  // the gauge's own pixels: a 22-point centre strip
    view.model().setOutputSamplingRate(outputRate);
    return rendered(view).copy(0, 200 - 11, 750, 22);
  };
  const QImage normal = spectrum(48000), high = spectrum(768000);
  EXPECT_GT(coloursIn(normal, 0, normal.height()).size(), 3u) << "the centre strip carries no frequencies";
  EXPECT_NE(normal, high) << "\"gage\" and \"gage_768\" paint the same scale";
  meters::VisualizerModel model(true);
  EXPECT_STREQ(model.gaugeImageName(), "gage");
  model.setOutputSamplingRate(384001);
  EXPECT_STREQ(model.gaugeImageName(), "gage_768");
  const auto marks = meters::spectrumGaugeMarks(model);
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks.back().label, QStringLiteral("352.8k"));
  EXPECT_EQ(model.edges()[size_t(marks.back().index)], 352800.0f);
}

// The caption: the mode, then the path's two names with a filled arrow between them, spaced in
// the gauge's units (here one point each) and painted after the mode.
TEST(RateMeterView, CaptionLaysOutModePathAndArrow) {
  RateMeterModel model(true);
  model.setSourceType(1);
  model.updateVisualizer(44100, 44100);
  // A media server's 44.1 kHz song here lights 28 columns of the wide meter in both rows.
  EXPECT_EQ(model.getGridNum(44100), 28u);
  model.setDSDType(2);
  const meters::RateMeterCaption c = meters::rateMeterCaption(model, 750, 740, "Desk", "Air Disk");
  EXPECT_EQ(c.font.pixelSize(), 21);
  const QFontMetricsF metrics(c.font);
  EXPECT_EQ(c.mode, QStringLiteral("DoP"));
  EXPECT_EQ(c.from, QStringLiteral("NAS"));
  EXPECT_EQ(c.to, QStringLiteral("Desk"));
  EXPECT_DOUBLE_EQ(c.modeRect.left(), 0);
  EXPECT_NEAR(c.fromRect.left(), metrics.horizontalAdvance(QStringLiteral("DoP")) + 20, 1e-9);
  const double h = metrics.height(), a = std::ceil(0.525 * std::ceil(h));
  const double x2 = c.fromRect.right() + 10;
  ASSERT_EQ(c.arrow.size(), 3);
  EXPECT_EQ(c.arrow[0], QPointF(x2 + a, 0.55 * h)) << "the tip";
  EXPECT_EQ(c.arrow[1], QPointF(x2, 0.55 * h - a / 2));
  EXPECT_EQ(c.arrow[2], QPointF(x2, 0.55 * h + a / 2));
  EXPECT_NEAR(c.toRect.left(), x2 + a + 10, 1e-9);

  // Without a mode the path starts the caption; without a path only the mode shows.
  model.setDSDType(0);
  model.setSourceType(2);
  const auto bare = meters::rateMeterCaption(model, 750, 740, "Desk", "Air Disk");
  EXPECT_TRUE(bare.mode.isEmpty());
  EXPECT_DOUBLE_EQ(bare.fromRect.left(), 0);
  EXPECT_EQ(bare.to, QStringLiteral("DLNA"));
  model.setDSDType(1);
  model.setSourceType(0);
  const auto modeOnly = meters::rateMeterCaption(model, 750, 740, "Desk", "Air Disk");
  EXPECT_EQ(modeOnly.mode, QStringLiteral("PCM"));
  EXPECT_TRUE(modeOnly.from.isEmpty() && modeOnly.arrow.isEmpty());

  // A name longer than the room gives up its end; the caption stays inside it.
  model.setSourceType(4);
  const auto tight = meters::rateMeterCaption(model, 750, 300, "Desk", "A Wi-Fi Storage With A Very Long Name");
  EXPECT_TRUE(tight.from.endsWith(QChar(0x2026))) << tight.from.toStdString();
  EXPECT_EQ(tight.to, QStringLiteral("Desk"));
  EXPECT_LE(tight.size.width(), 300);
}

// The caption's path is painted after the mode: an arrow and the second name well right of
// where "DoP" ends.
TEST(RateMeterView, CaptionPaintsThePathAfterTheMode) {
  meters::RateMeterView view(false);
  view.resize(442, 260);
  view.model().setDSDType(2);
  view.model().setSourceType(2);  // "NAS" to "DLNA": no names needed
  view.model().updateVisualizer(2822400, 2822400);
  const QImage image = rendered(view);
  const int gaugeTop = (260 - 442 * 300 / 750) / 2;
  int rightmost = -1;
  for (int y = 0; y < gaugeTop; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)).lightness() > 60) rightmost = std::max(rightmost, x);
  QFont font;
  font.setPixelSize(9);
  const double modeEnds = 8 * 442 / 750.0 + QFontMetricsF(font).horizontalAdvance(QStringLiteral("DoP"));
  EXPECT_GT(rightmost, modeEnds + 40) << "the caption ends at " << rightmost;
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
  EXPECT_FALSE(view.isTimerActive()) << "hidden, the meter goes on animating";
  view.musicPlayManagerDidChangePlaying(true);
  EXPECT_FALSE(view.isTimerActive()) << "a hidden meter animates";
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

// The mark's bars and its resting lines are the one blue (0, 131, 255), and nothing else is drawn.
TEST(SongWaveform, BarsAndRestingLinesAreTheMarksBlue) {
  const QColor blue(0, 131, 255);
  meters::SongWaveformView view;
  view.setRandom([] { return 0u; });  // every bar full
  double clock = 0;
  view.setClock([&] { return clock; });
  view.resize(40, 20);
  view.show();
  for (const bool reported : {false, true}) {
    SCOPED_TRACE(reported ? "after a report" : "at rest");
    if (reported) {
      view.analizeDataUpdateNotification();
      view.fire();
    }
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 0) continue;
        ++painted;
        ASSERT_EQ(c.rgb(), blue.rgb()) << "at " << x << ", " << y << ": " << c.name().toStdString();
      }
    EXPECT_GT(painted, reported ? 40 : 4);
  }
}

}  // namespace
