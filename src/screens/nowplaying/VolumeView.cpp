/*
 * Draws a slim slider and ties its position to the engine's output volume. A change of value goes
 * through setEngineVolume; an accepted level is stored in one value shared by the whole process,
 * and a refused one makes update() put the handle back at the stored level. Another open view
 * follows a change only when its own update() is called.
 */
#include "screens/nowplaying/VolumeView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "playback/control/MusicPlayManager.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"

namespace {

constexpr int kTrackHeight = 5;
constexpr int kThumbSide = 16;

double& rememberedVolume() {
  static double volume = 1.0;
  return volume;
}

}  // namespace

void paintVolumeSlider(QSlider& slider, const QColor& minimumTrack, const QColor& maximumTrack) {
  QPainter painter(&slider);
  painter.setRenderHint(QPainter::Antialiasing);
  const int y = int(std::lround((slider.height() - kTrackHeight) / 2.0));
  const int span = std::max(1, slider.width() - kThumbSide);
  const double fraction = slider.maximum() > slider.minimum()
                              ? double(slider.sliderPosition() - slider.minimum()) / (slider.maximum() - slider.minimum())
                              : 0.0;
  // At width 116 the span is 100, so a quarter gives x = 25: the minimum part covers 8 to 33, the
  // maximum part 33 to 108, and the thumb, drawn from 25 to 41, is centred on the join.
  const int x = int(std::lround(fraction * span));
  // The track runs between the thumb's end positions, so the thumb covers its ends.
  const int half = kThumbSide / 2;
  painter.fillRect(QRect(half, y, x, kTrackHeight), minimumTrack);
  painter.fillRect(QRect(x + half, y, span - x, kTrackHeight), maximumTrack);
  // The thumb is the "volume_slider_ball" image, dimmed while the slider is off.
  if (!slider.isEnabled()) painter.setOpacity(0.4);
  painter.drawPixmap(x, (slider.height() - kThumbSide) / 2,
                     ui::ImageStore::named(QStringLiteral("volume_slider_ball"), {kThumbSide, kThumbSide},
                                           painter.device()->devicePixelRatioF()));
}

VolumeView::VolumeView(MusicPlayManager& manager, QWidget* parent) : QSlider(Qt::Horizontal, parent), manager_(manager) {
  setObjectName(QStringLiteral("oVolumeSlider"));
  setRange(0, kMaximum);
  setFixedHeight(kThumbSide + 8);
  update();
  connect(this, &QSlider::valueChanged, this, [this](int value) {
    if (!setEngineVolume(double(value) / kMaximum)) update();
  });
}

double VolumeView::engineVolume() { return rememberedVolume(); }

bool VolumeView::setEngineVolume(double volume) {
  // NaN would pass through clamp unchanged, so a value that is not finite becomes 0 first.
  volume = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
  if (!manager_.setMasterVolume(volume)) return false;
  rememberedVolume() = volume;
  return true;
}

void VolumeView::update() {
  // Without the blocker setValue would emit valueChanged and send the shown level back to the
  // engine.
  const QSignalBlocker blocker(this);
  setValue(int(std::lround(rememberedVolume() * kMaximum)));
  QWidget::update();
}

void VolumeView::paintEvent(QPaintEvent*) {
  paintVolumeSlider(*this, ui::ColorStore::named(QStringLiteral("VolumeSliderTint")),
                    ui::ColorStore::named(QStringLiteral("VolumeSliderMaximumTint")));
}

