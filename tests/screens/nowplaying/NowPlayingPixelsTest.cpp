// What the now-playing controls put on screen, pixel by pixel: the thumbs are their ball
// images, the volume track never shows beside its thumb at either end, the played part of the
// seek bar and of the renderer's volume is one flat blue, and the tinted icons are made at the
// pixel ratio asked for (a ratio-1 picture scaled up on a HiDPI screen is blurry).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSlider>
#include <cmath>

#include "playback/control/ControllerTestSupport.h"
#include "screens/nowplaying/DLNAVolumeSlider.h"
#include "screens/nowplaying/MusicPlaySlider.h"
#include "screens/nowplaying/MusicViewParts.h"
#include "screens/nowplaying/VolumeView.h"
#include "ui/stores/ImageStore.h"

namespace {

const QColor kMinimumTrack(0, 0, 255), kMaximumTrack(0, 255, 0);

class PaintedSlider final : public QSlider {
 public:
  PaintedSlider() : QSlider(Qt::Horizontal) {
    setRange(0, 100);
    resize(200, 30);
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintVolumeSlider(*this, kMinimumTrack, kMaximumTrack); }
};

bool isTrack(const QColor& c) { return c == kMinimumTrack || c == kMaximumTrack; }

// A slider's ground alone, or with no track: what the thumb is drawn over.
class BareSlider final : public QSlider {
 public:
  explicit BareSlider(bool thumb) : QSlider(Qt::Horizontal), thumb_(thumb) {
    setRange(0, 100);
    resize(200, 30);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (thumb_) paintVolumeSlider(*this, Qt::transparent, Qt::transparent);
  }

 private:
  bool thumb_;
};

// The volume's thumb is the "volume_slider_ball" image, at either end and between.
TEST(NowPlayingPixels, TheVolumeThumbIsItsBallImage) {
  for (int value : {0, 50, 100}) {
    SCOPED_TRACE(testing::Message() << "value " << value);
    BareSlider painted(true), ground(false);
    painted.setValue(value);
    const QImage shown = painted.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage expected = ground.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int x = (painted.width() - 16) * value / 100, y = (painted.height() - 16) / 2;
    {
      QPainter painter(&expected);
      painter.drawPixmap(x, y, ui::ImageStore::named(QStringLiteral("volume_slider_ball"), {16, 16}));
    }
    EXPECT_EQ(shown, expected);
  }
}

// The seek bar's thumb is the "playing_slider_ball" image, wherever the song stands.
TEST(NowPlayingPixels, TheSeekThumbIsItsBallImage) {
  for (double seconds : {0.0, 40.0, 100.0}) {
    SCOPED_TRACE(testing::Message() << "at " << seconds << " s");
    MusicPlaySlider painted;
    painted.resize(200, painted.height());
    painted.setTrackGradientColor(Qt::transparent, Qt::transparent, Qt::transparent);
    painted.setMaximumSeconds(100);
    painted.setValueSeconds(seconds);
    BareSlider ground(false);
    ground.resize(painted.size());
    const QImage shown = painted.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage expected = ground.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int side = MusicPlaySlider::kThumbSide;
    const int x = int(std::lround(seconds / 100 * (painted.width() - side))), y = (painted.height() - side) / 2;
    {
      QPainter painter(&expected);
      painter.drawPixmap(x, y, ui::ImageStore::named(QStringLiteral("playing_slider_ball"), {side, side}));
    }
    EXPECT_EQ(shown, expected);
  }
}

TEST(NowPlayingPixels, TheVolumeThumbCoversTheTrackAtBothEnds) {
  for (int value : {0, 37, 100}) {
    SCOPED_TRACE(testing::Message() << "value " << value);
    PaintedSlider slider;
    slider.setValue(value);
    const QImage image = slider.grab().toImage();
    const int y = image.height() / 2;
    // Past the thumb's centre at either end of its run there is no track.
    for (int x : {0, 1, 6, image.width() - 7, image.width() - 2, image.width() - 1})
      EXPECT_FALSE(isTrack(image.pixelColor(x, y))) << "track shows at x " << x;
    // Between, the track runs in the two colours on either side of the thumb.
    int minimum = 0, maximum = 0;
    for (int x = 0; x < image.width(); ++x) {
      minimum += image.pixelColor(x, y) == kMinimumTrack;
      maximum += image.pixelColor(x, y) == kMaximumTrack;
    }
    EXPECT_EQ(minimum > 0, value > 0);
    EXPECT_EQ(maximum > 0, value < 100);
  }
}

// The played part of a track, read along its middle line from its left end up to the thumb:
// every pixel there, the first and the last alike.
std::vector<QColor> playedPixels(QWidget& slider, int thumbLeft) {
  const QImage image = slider.grab().toImage();
  std::vector<QColor> pixels;
  const int y = image.height() / 2;
  for (int x = 9; x < thumbLeft - 2; ++x) pixels.push_back(image.pixelColor(x, y));
  return pixels;
}

TEST(NowPlayingPixels, ThePlayedTrackAndTheRendererVolumeAreOneFlatBlue) {
  const QColor blue(0, 131, 255);
  MusicPlaySlider seek;
  seek.resize(300, 30);
  seek.setMaximumSeconds(100);
  seek.setValueSeconds(60);
  controltest::Controller controller;
  DLNAVolumeSlider volume(*controller.manager);
  volume.resize(300, 24);
  volume.setRange(0, 100);
  volume.setValue(60);
  const struct {
    const char* name;
    QWidget* slider;
  } cases[] = {{"seek bar", &seek}, {"renderer volume", &volume}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both thumbs stand a little past 60% of the way (their runs are the widths less a thumb).
    const auto pixels = playedPixels(*c.slider, 160);
    ASSERT_GT(pixels.size(), 100u);
    for (size_t i = 0; i < pixels.size(); ++i)
      ASSERT_EQ(pixels[i].rgb(), blue.rgb()) << "at x " << i + 9 << ": " << pixels[i].name().toStdString();
  }
}

TEST(NowPlayingPixels, TintedIconsAreMadeAtThePixelRatioAskedFor) {
  const QColor colour(200, 40, 60);
  for (double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "ratio " << ratio);
    const QPixmap pixmap = nowplaying::tinted(QStringLiteral("icon_volume_high"), 16, colour, ratio);
    EXPECT_EQ(pixmap.size(), QSize(16, 16) * ratio);
    EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() < 255) continue;
        ++opaque;
        EXPECT_EQ(c.rgb(), colour.rgb()) << x << "," << y;
      }
    EXPECT_GT(opaque, 0);
  }
}

}  // namespace
